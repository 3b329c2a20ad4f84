// The album program's settings over the user's settings file: the named values with their
// defaults; the typed get/set of the generic reader stay available for the rest.
#pragma once

#include "albix/startup/setting_keys.h"
#include "platform/system/qt/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace albix::startup::gui {

class AlbumSettings : public platform::system::Settings {
public:
    using Settings::Settings;

    // `DataKey` as stored (or the default), not yet checked: pass it through
    // albix::startup::dataKeyProblem before use. Never log or show it.
    std::string dataKey() const;
    void setDataKey(std::string_view key);

    // `LameProgram`: the configured program (default "lame").
    std::string lameProgram() const;
    void setLameProgram(std::string_view program);
    // The program to run: a configured path as it is, a bare name resolved on PATH. Empty when
    // a bare name is not found.
    std::string lameProgramPath() const;

    // `MaxImagePixels`: photos with more pixels are refused before decoding (decompression bombs).
    std::uint64_t maxImagePixels() const;
    // `MaxLongValueBytes`: the largest long value read from a template data file.
    std::uint64_t maxLongValueBytes() const;
    // `ProjectorProgram`: the projector written at the head of self-running albums (default
    // "projector"). A bare name is taken from `appFolder`; the result is the path to read.
    std::string projectorProgram() const;
    void setProjectorProgram(std::string_view program);
    std::string projectorProgramPath(const std::string& appFolder) const;
    // `ConverterProgram`: the SWF-to-AVI converter the AVI export starts (default "reelcast").
    // The result is absolute: a value that is not is taken from `appFolder`; never looked up on PATH.
    std::string converterProgram() const;
    void setConverterProgram(std::string_view program);
    std::string converterProgramPath(const std::string& appFolder) const;
};

}  // namespace albix::startup::gui
