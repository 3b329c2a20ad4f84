#pragma once
// The main window's ways out of the preview: its movie full screen and the AVI export dialog,
// which starts the converter. A child object of the window.

#include "platform/swf/model/sound_shape.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace albix::ui {

class Frmmain;

// No signals or slots of its own: a QObject only so that the window owns it.
class ExportCommands : public QObject {
public:
    // `mp3` decodes the MP3 event sounds of the movies the full-screen player plays.
    ExportCommands(Frmmain& window, platform::swf::Mp3Decoder mp3);

    // CommandFull: the preview's movie full screen, modally; afterwards the preview stands on the
    // frame the player reached.
    void openFullScreen();
    // CommandAvi: the AVI export dialog, modally.
    void openAviExport();
    // Starts the converter detached with an argument vector; false when it could not be started.
    // Tests record the calls instead.
    using ConverterStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
    void setConverterStarter(ConverterStarter start) { startConverter = std::move(start); }
    // The converter's absolute path; unset, the `ConverterProgram` setting (by default beside the program).
    void setConverterProgram(std::function<std::string()> program) { converterProgram = std::move(program); }

private:
    Frmmain& w_;
    platform::swf::Mp3Decoder mp3_;
    ConverterStarter startConverter;
    std::function<std::string()> converterProgram;
};

}  // namespace albix::ui
