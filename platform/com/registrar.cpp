/*
 * Applies a registration script to a registry file. Registering walks the keys in order, creating
 * each with its values and putting the library path in for kModulePlaceholder; unregistering walks
 * them backwards and deletes by each key's Removal. The entry points do this under the file's
 * lock, changing a loaded copy and writing back only on a change.
 */
#include "platform/com/registrar.h"

namespace platform::com {

namespace {
std::string substitute(std::string_view value, std::string_view modulePath) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        // The search resumes in the source value, so inserted module text is never rescanned.
        // Example: "%MODULE%,1" with "/lib/a.so" gives "/lib/a.so,1".
        std::size_t p = value.find(kModulePlaceholder, pos);
        if (p == std::string_view::npos) break;
        out.append(value.substr(pos, p - pos));
        out.append(modulePath);
        pos = p + kModulePlaceholder.size();
    }
    out.append(value.substr(pos));
    return out;
}
}  // namespace

void applyRegister(RegistryFile& reg, std::span<const ScriptKey> script, std::string_view modulePath) {
    for (const auto& k : script) {
        // Clears whatever the key held before, so stale subkeys and values from an earlier
        // registration go.
        if (k.removal == Removal::ForceRemove) reg.removeTree(k.path);
        reg.ensureKey(k.path);
        if (k.defaultValue) reg.setDefault(k.path, substitute(*k.defaultValue, modulePath));
        for (const auto& [n, v] : k.values) reg.setValue(k.path, n, substitute(v, modulePath));
    }
}

void applyUnregister(RegistryFile& reg, std::span<const ScriptKey> script) {
    // Children first, so a parent is empty of our subkeys by the time it is looked at.
    for (auto it = script.rbegin(); it != script.rend(); ++it) {
        switch (it->removal) {
        case Removal::NoRemove: break;
        case Removal::ForceRemove: reg.removeTree(it->path); break;
        case Removal::Remove:
            // A key that still has subkeys, including ones others added, is kept.
            if (reg.exists(it->path) && !reg.hasSubkeys(it->path)) reg.removeKey(it->path);
            break;
        }
    }
}

namespace {
HRESULT change(const std::filesystem::path& path, std::string* error, auto&& apply) {
    // The lock is held across load, change and save, so two changes that both take it cannot
    // interleave and lose one.
    RegistryLock lock(path);
    if (!lock.locked()) {
        if (error) *error = "cannot lock " + path.string();
        return REGDB_E_WRITEREGDB;
    }
    std::string err;
    auto reg = loadRegistryFile(path, &err);
    if (!reg) {
        if (error) *error = err;
        return REGDB_E_READREGDB;
    }
    RegistryFile before = *reg;
    apply(*reg);
    if (*reg == before) return S_OK;  // nothing to write (e.g. unregistering twice)
    if (!saveRegistryFile(path, *reg, &err)) {
        if (error) *error = err;
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}
}  // namespace

HRESULT registerScript(const std::filesystem::path& path, std::span<const ScriptKey> script,
                       std::string_view modulePath, std::string* error) {
    return change(path, error, [&](RegistryFile& r) { applyRegister(r, script, modulePath); });
}

HRESULT unregisterScript(const std::filesystem::path& path, std::span<const ScriptKey> script, std::string* error) {
    return change(path, error, [&](RegistryFile& r) { applyUnregister(r, script); });
}

}  // namespace platform::com
