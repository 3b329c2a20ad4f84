// User settings: one INI file in the user's config folder ($XDG_CONFIG_HOME/albix/albix.ini).
// The interface is Qt-free so plain code can include it; the implementation uses QSettings.
// Later areas add their values as named getters here, built on the typed get/set below.
#pragma once

#include "platform/system/setting_defaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

class Settings {
public:
    // The user's settings file.
    Settings();
    // A given INI file (tests, tools).
    explicit Settings(const std::string& iniPath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    std::string fileName() const;

    // Typed access with defaults. A stored value that does not convert gives the default.
    std::string getText(std::string_view key, std::string_view defaultValue) const;
    std::int64_t getInteger(std::string_view key, std::int64_t defaultValue) const;
    double getDouble(std::string_view key, double defaultValue) const;
    bool getBool(std::string_view key, bool defaultValue) const;
    bool contains(std::string_view key) const;

    void setText(std::string_view key, std::string_view value);
    void setInteger(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);
    void setBool(std::string_view key, bool value);
    void remove(std::string_view key);
    // Writes pending changes; false when the file could not be written.
    bool sync();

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::system
