// A registry file in place of the system registry: the keys under HKEY_CLASSES_ROOT that
// in-process servers register, kept as text so that users and tests can read it.
//
//   ; comment
//   [CLSID\{...}\InprocServer32]
//   @="/usr/lib/libsumkit.so"
//   "ThreadingModel"="Apartment"
//
// Key paths use "\" between their parts (registry notation, not file paths) and compare without
// regard to case. Values are quoted with \\, \", \n, \r, \t and \xHH escapes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::com {

class RegistryFile {
public:
    struct Key {
        std::string path;                                         // as first written
        std::optional<std::string> defaultValue;                  // "@"
        std::vector<std::pair<std::string, std::string>> values;  // named values, in order
    };

    // Parses the text form; empty optional (and *error) when it is malformed.
    static std::optional<RegistryFile> parse(std::string_view text, std::string* error = nullptr);
    std::string serialize() const;

    // Creates the key and its missing parents.
    Key& ensureKey(std::string_view path);
    const Key* find(std::string_view path) const;
    bool exists(std::string_view path) const { return find(path) != nullptr; }
    void setDefault(std::string_view path, std::string_view value);
    void setValue(std::string_view path, std::string_view name, std::string_view value);
    std::optional<std::string> value(std::string_view path, std::string_view name) const;  // "" names the default
    bool hasSubkeys(std::string_view path) const;
    // Removes one key (its values go with it) / the key and everything below it.
    void removeKey(std::string_view path);
    void removeTree(std::string_view path);

    std::vector<std::string> keyPaths() const;  // sorted, case-folded order
    std::size_t size() const { return keys_.size(); }
    bool operator==(const RegistryFile& o) const { return serialize() == o.serialize(); }

    // A valid key path: non-empty parts, printable characters, no "]".
    static bool validPath(std::string_view path);

private:
    static std::string fold(std::string_view path);
    std::map<std::string, Key> keys_;  // by folded path
};

// Where the registry file lives: $SUMKIT_REGISTRY when set; else the setting RegistryFile in
// $XDG_CONFIG_HOME/sumkit/sumkit.ini; else $XDG_CONFIG_HOME/sumkit/registry.reg
// ($XDG_CONFIG_HOME defaults to ~/.config).
std::filesystem::path registryPath();

// Reads a registry file; a missing file is an empty registry. Files over 16 MiB are refused.
std::optional<RegistryFile> loadRegistryFile(const std::filesystem::path& path, std::string* error = nullptr);
// Writes it to a temporary beside it and renames it into place.
bool saveRegistryFile(const std::filesystem::path& path, const RegistryFile& reg, std::string* error = nullptr);

// Serialises changes to one registry file between processes (an advisory lock on "<file>.lock").
class RegistryLock {
public:
    explicit RegistryLock(const std::filesystem::path& registry);
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform::com
