#pragma once
// The main window's ways out of the preview: its movie full screen and the AVI export dialog,
// which starts the converter. A child object of the window.

#include "albix/ui/export_starter.h"
#include "platform/swf/model/sound_shape.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace albix::startup {
struct AlbumState;
}
namespace platform::forms {
class Skin;
}

namespace albix::ui {

class CommonDialog;
class ControlPlacer;
class PreviewSlot;

// No signals or slots of its own: a QObject only so that the window owns it.
class ExportCommands : public QObject, public ExportStarter {
public:
    // What the exports use of the window.
    struct Services {
        albix::startup::AlbumState& album;  // the movie's title, the program and work folders
        PreviewSlot& preview;
        ControlPlacer& placer;  // the surface the dialogs belong to, its screen and twips
        CommonDialog& open;
        platform::forms::Skin* skin;  // the dialogs' skin
    };

    // `mp3` decodes the MP3 event sounds of the movies the full-screen player plays.
    ExportCommands(Services services, platform::swf::Mp3Decoder mp3);

    // CommandFull: the preview's movie full screen, modally; afterwards the preview stands on the
    // frame the player reached.
    void openFullScreen() override;
    // CommandAvi: the AVI export dialog, modally.
    void openAviExport() override;
    // Starts the converter detached with an argument vector; false when it could not be started.
    // Tests record the calls instead.
    using ConverterStarter = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
    void setConverterStarter(ConverterStarter start) { startConverter = std::move(start); }
    // The converter's absolute path; unset, the `ConverterProgram` setting (by default beside the program).
    void setConverterProgram(std::function<std::string()> program) { converterProgram = std::move(program); }

private:
    Services s_;
    platform::swf::Mp3Decoder mp3_;
    ConverterStarter startConverter;
    std::function<std::string()> converterProgram;
};

}  // namespace albix::ui
