// The exports of libsumkit.so; sumkit.map keeps everything else local.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/registrar.h"
#include "sumkit/md5ctl.h"

using namespace platform::com;

namespace {
// This library's path as it was loaded (the link a client names, not the file it resolves to:
// registering through the version link keeps working after an update replaces the file it
// points at), made absolute; "." elements left out.
std::string ownPath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::string given = info.dli_fname;
    if (given.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        given = std::string(cwd) + "/" + given;
    }
    std::string out;
    for (size_t pos = 0; pos < given.size();) {
        size_t end = given.find('/', pos);
        if (end == std::string::npos) end = given.size();
        std::string_view part(given.data() + pos, end - pos);
        if (!part.empty() && part != ".") (out += '/') += part;
        pos = end + 1;
    }
    return out;
}
}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) { return allocString(psz); }
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) { return allocStringLen(strIn, ui); }
UINT SysStringLen(BSTR pbstr) { return stringLen(pbstr); }
void SysFreeString(BSTR bstrString) { freeString(bstrString); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return sumkit::getClassObject(rclsid, riid, ppv);
}
HRESULT DllCanUnloadNow() { return sumkit::canUnloadNow(); }

HRESULT DllRegisterServer() {
    std::string self = ownPath();
    if (self.empty() || self.front() != '/') return SELFREG_E_CLASS;
    HRESULT hr = registerScript(registryPath(), sumkit::registrationScript(), self);
    return failed(hr) ? SELFREG_E_CLASS : S_OK;
}

HRESULT DllUnregisterServer() {
    HRESULT hr = unregisterScript(registryPath(), sumkit::registrationScript());
    return failed(hr) ? SELFREG_E_CLASS : S_OK;
}

}  // extern "C"
