// The exports of libsumkit.so; sumkit.map keeps everything else local.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/registrar.h"
#include "sumkit/md5ctl.h"

using namespace platform::com;

namespace {
// The full path of this library, as the loader mapped it.
std::string ownPath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) || !info.dli_fname) return {};
    char buf[PATH_MAX];
    if (::realpath(info.dli_fname, buf)) return buf;
    return info.dli_fname;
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
