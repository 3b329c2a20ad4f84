/*
 * Resolves a class name to a loaded server library and an object from it. classIdOf turns a ProgID
 * or braced id into a CLSID, libraryOf looks up its InprocServer32 path, load opens that library
 * once and caches its entry points by path, and createInstance gets the class factory and asks it
 * for the instance. Many failures also leave a message in error_ for lastError.
 */
#include "platform/com/inproc_client.h"

#include <dlfcn.h>

#include "platform/com/guid.h"

namespace platform::com {

InprocServers::InprocServers(std::filesystem::path registry) : registry_(std::move(registry)) {}

InprocServers::~InprocServers() { freeUnusedLibraries(); }

std::optional<RegistryFile> InprocServers::read() const {
    std::string err;
    auto reg = loadRegistryFile(registry_, &err);
    // The registry file is reread on every lookup, so registrations made since the previous call
    // are seen.
    if (!reg) error_ = err;
    return reg;
}

HRESULT InprocServers::classIdOf(std::string_view name, CLSID* out) const {
    if (!out) return E_POINTER;
    // A leading brace means a class id, which must parse in full; no registry lookup happens then.
    if (!name.empty() && name.front() == '{') {
        auto g = parseGuid(name);
        if (!g) return CO_E_CLASSSTRING;
        *out = *g;
        return S_OK;
    }
    // The name is joined with "\CLSID" into a key path, so it must be a single key name without
    // backslashes.
    if (!RegistryFile::validPath(name) || name.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
    auto reg = read();
    if (!reg) return REGDB_E_READREGDB;
    std::string progId(name);
    // Follows at most four CurVer links, so a cycle of ProgIDs ends in CO_E_CLASSSTRING.
    for (int depth = 0; depth < 4; ++depth) {
        if (auto id = reg->value(progId + "\\CLSID", "")) {
            auto g = parseGuid(*id);
            if (!g) return CO_E_CLASSSTRING;
            *out = *g;
            return S_OK;
        }
        auto cur = reg->value(progId + "\\CurVer", "");
        if (!cur || !RegistryFile::validPath(*cur)) break;
        progId = *cur;
    }
    error_ = "no class registered as " + std::string(name) + " (register its library with com-register)";
    return CO_E_CLASSSTRING;
}

HRESULT InprocServers::libraryOf(REFCLSID clsid, std::string* path) const {
    auto reg = read();
    if (!reg) return REGDB_E_READREGDB;
    auto p = reg->value("CLSID\\" + formatGuid(clsid) + "\\InprocServer32", "");
    if (!p || p->empty()) {
        error_ = "class " + formatGuid(clsid) + " is not registered (register its library with com-register)";
        return REGDB_E_CLASSNOTREG;
    }
    *path = *p;
    return S_OK;
}

HRESULT InprocServers::load(const std::string& path, Loaded** out) {
    // A path already opened reuses its cached entry, so a library is not opened again while it
    // stays in loaded_.
    if (auto it = loaded_.find(path); it != loaded_.end()) {
        *out = &it->second;
        return S_OK;
    }
    // Only full paths: a bare name would send the loader searching.
    if (path.empty() || path.front() != '/') {
        error_ = "registered library is not a full path: " + path;
        return CO_E_DLLNOTFOUND;
    }
    // RTLD_NOW resolves every symbol at load, so missing symbols fail here rather than on first
    // call.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        error_ = e ? e : "cannot load library";
        return CO_E_DLLNOTFOUND;
    }
    Loaded l;
    l.handle = h;
    l.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
    l.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    // DllCanUnloadNow is optional; a library without it stays loaded.
    if (!l.getClassObject) {
        ::dlclose(h);
        error_ = "library has no DllGetClassObject: " + path;
        return CO_E_ERRORINDLL;
    }
    *out = &loaded_.emplace(path, l).first->second;
    return S_OK;
}

HRESULT InprocServers::getClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::string path;
    if (HRESULT hr = libraryOf(clsid, &path); failed(hr)) return hr;
    Loaded* l = nullptr;
    if (HRESULT hr = load(path, &l); failed(hr)) return hr;
    return l->getClassObject(clsid, riid, ppv);
}

HRESULT InprocServers::createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (failed(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory reference is released whether or not CreateInstance succeeded.
    factory->Release();
    return hr;
}

HRESULT InprocServers::createInstance(std::string_view name, IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CLSID clsid;
    if (HRESULT hr = classIdOf(name, &clsid); failed(hr)) return hr;
    return createInstance(clsid, outer, riid, ppv);
}

void InprocServers::freeUnusedLibraries() {
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            ::dlclose(it->second.handle);
            it = loaded_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::com
