// Registration scripts: the keys an in-process server adds to the registry file and removes again.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_base.h"
#include "platform/com/registry_file.h"

namespace platform::com {

// What unregistering does with a key: Remove deletes it once no subkey is left below it,
// ForceRemove deletes it with everything below (and clears it before registering), NoRemove keeps it.
enum class Removal { Remove, ForceRemove, NoRemove };

struct ScriptKey {
    std::string path;  // "\"-separated, parents listed before children
    std::optional<std::string> defaultValue;
    std::vector<std::pair<std::string, std::string>> values;
    Removal removal = Removal::Remove;
};

// The placeholder for the server library's own path in script values.
inline constexpr std::string_view kModulePlaceholder = "%MODULE%";

void applyRegister(RegistryFile& reg, std::span<const ScriptKey> script, std::string_view modulePath);
void applyUnregister(RegistryFile& reg, std::span<const ScriptKey> script);

// Load, change and write back the registry file at `path` under its lock. A registry file that does
// not parse is left as it is (REGDB_E_READREGDB); a failed write gives REGDB_E_WRITEREGDB.
HRESULT registerScript(const std::filesystem::path& path, std::span<const ScriptKey> script,
                       std::string_view modulePath, std::string* error = nullptr);
HRESULT unregisterScript(const std::filesystem::path& path, std::span<const ScriptKey> script,
                         std::string* error = nullptr);

}  // namespace platform::com
