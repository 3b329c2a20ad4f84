// What a client of the digest component needs: identities, the Imd5ctl interface and the exports
// of libsumkit.so. Clients create the object through the registry file (platform/com/inproc_client.h)
// and need nothing else.
#pragma once

#include "platform/com/com_base.h"

namespace sumkit {

using namespace platform::com;

// {BA81C07E-375D-4065-ABD4-6EE3E162EAA1}, version 1.0, "Sumkit 1.0 Type Library"
inline constexpr GUID LIBID_SUMKITLib = {0xBA81C07E, 0x375D, 0x4065, {0xAB, 0xD4, 0x6E, 0xE3, 0xE1, 0x62, 0xEA, 0xA1}};
// {78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}, "md5ctl Class"
inline constexpr CLSID CLSID_md5ctl = {0x78B0C1AD, 0x4D32, 0x4477, {0xA4, 0xCF, 0xCF, 0x5A, 0x66, 0xE9, 0x4A, 0xA8}};
// {21D357F4-64F8-46BE-9E52-A48F515FCCE8}, "Imd5ctl Interface", dual
inline constexpr IID IID_Imd5ctl = {0x21D357F4, 0x64F8, 0x46BE, {0x9E, 0x52, 0xA4, 0x8F, 0x51, 0x5F, 0xCC, 0xE8}};

inline constexpr const char* kProgId = "Sumkit.md5ctl.1";
inline constexpr const char* kVersionIndependentProgId = "Sumkit.md5ctl";
inline constexpr DISPID DISPID_filename = 1;

// Dual interface: the IDispatch slots, then the property read `filename` (dispatch id 1,
// "filename to verify"): [in] BSTR* filename, [out, retval] BSTR* Md5Return.
class Imd5ctl : public IDispatch {
public:
    virtual HRESULT get_filename(BSTR* filename, BSTR* Md5Return) = 0;
};

}  // namespace sumkit

extern "C" {
platform::com::BSTR SysAllocString(const platform::com::OLECHAR* psz);
platform::com::BSTR SysAllocStringLen(const platform::com::OLECHAR* strIn, platform::com::UINT ui);
platform::com::UINT SysStringLen(platform::com::BSTR pbstr);
void SysFreeString(platform::com::BSTR bstrString);
platform::com::HRESULT DllGetClassObject(platform::com::REFCLSID rclsid, platform::com::REFIID riid, void** ppv);
platform::com::HRESULT DllCanUnloadNow();
platform::com::HRESULT DllRegisterServer();
platform::com::HRESULT DllUnregisterServer();
}
