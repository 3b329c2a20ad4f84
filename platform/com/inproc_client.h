// Client side of in-process servers: ProgID or class id to the registered library, loaded, its
// class object, an instance. Libraries stay loaded until freeUnusedLibraries() finds them idle.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com_base.h"
#include "platform/com/registry_file.h"

namespace platform::com {

class InprocServers {
public:
    explicit InprocServers(std::filesystem::path registry = registryPath());
    ~InprocServers();  // unloads only the libraries that say they can be unloaded
    InprocServers(const InprocServers&) = delete;
    InprocServers& operator=(const InprocServers&) = delete;

    // "Sumkit.md5ctl" (following CurVer when it has no CLSID of its own) or a braced class id.
    HRESULT classIdOf(std::string_view progIdOrClsid, CLSID* out) const;
    // The registered library of a class (CLSID\{...}\InprocServer32).
    HRESULT libraryOf(REFCLSID clsid, std::string* path) const;
    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    HRESULT createInstance(std::string_view progIdOrClsid, IUnknown* outer, REFIID riid, void** ppv);
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);
    // Asks every loaded library whether it can go, and unloads those that can.
    void freeUnusedLibraries();

    const std::string& lastError() const { return error_; }

private:
    struct Loaded {
        void* handle = nullptr;
        DllGetClassObjectFn getClassObject = nullptr;
        DllCanUnloadNowFn canUnloadNow = nullptr;
    };
    HRESULT load(const std::string& path, Loaded** out);
    std::optional<RegistryFile> read() const;

    std::filesystem::path registry_;
    std::map<std::string, Loaded> loaded_;
    mutable std::string error_;
};

}  // namespace platform::com
