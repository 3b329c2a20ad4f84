// com-register [-u] LIBRARY: loads an in-process server library and calls its DllRegisterServer
// (or, with -u, DllUnregisterServer). The registry file is the one the library itself uses
// ($SUMKIT_REGISTRY or the user's setting). Exit status 0 on success.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/com_base.h"
#include "platform/com/registry_file.h"

using namespace platform::com;

int main(int argc, char** argv) {
    bool unregister = false;
    int i = 1;
    if (i < argc && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)) {
        std::printf("usage: com-register [-u] LIBRARY\n"
                    "Registers (or with -u unregisters) an in-process server library in the registry file\n"
                    "%s (override with SUMKIT_REGISTRY).\n",
                    registryPath().c_str());
        return 0;
    }
    if (i < argc && std::strcmp(argv[i], "-u") == 0) {
        unregister = true;
        ++i;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "com-register: name one library (see --help)\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::path lib = std::filesystem::absolute(argv[i], ec);
    if (ec) lib = argv[i];
    // A path, never a bare name: the loader must not go searching for it.
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        std::fprintf(stderr, "com-register: cannot load %s: %s\n", lib.c_str(), e ? e : "");
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(h, entry));
    if (!fn) {
        std::fprintf(stderr, "com-register: %s has no %s\n", lib.c_str(), entry);
        ::dlclose(h);
        return 1;
    }
    HRESULT hr = fn();
    ::dlclose(h);
    if (failed(hr)) {
        std::fprintf(stderr, "com-register: %s failed (0x%08X)\n", entry, static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
