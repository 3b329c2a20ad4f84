// User settings: one INI file in the user's config folder ($XDG_CONFIG_HOME/albix/albix.ini),
// shared by the programs of the system. Only typed reading and writing here: each program names
// its own keys and defaults (the album program's in albix/startup).
// The interface is Qt-free so plain code can include it; the implementation uses QSettings.
#pragma once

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

    // A program setting: the stored name or path, `defaultProgram` when it is absent or empty.
    std::string getProgram(std::string_view key, std::string_view defaultProgram) const;
    // The program to run for it: a value with a folder as it is, a bare name looked up on PATH;
    // empty when a bare name is not found.
    std::string programOnPath(std::string_view key, std::string_view defaultProgram) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::system
