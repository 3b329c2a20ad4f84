#include "sumkit/md5ctl.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <unistd.h>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/type_library.h"
#include "platform/system/input_file.h"
#include "sumkit/md5.h"

namespace sumkit {

namespace {

std::atomic<long> gLocks{0};
void lockModule() { gLocks.fetch_add(1, std::memory_order_relaxed); }
void unlockModule() { gLocks.fetch_sub(1, std::memory_order_acq_rel); }

HRESULT storeText(BSTR* out, const char* text, HRESULT okCode) {
    *out = allocFromUtf8(text);
    return *out ? okCode : E_OUTOFMEMORY;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

HRESULT callFilename(void* object, void** args) {
    return static_cast<Imd5ctl*>(object)->get_filename(static_cast<BSTR*>(args[0]), static_cast<BSTR*>(args[1]));
}

// The type library the component carries: what late-bound clients read, and what drives IDispatch.
TypeLibrary& typeLibrary() {
    static const LibraryInfo info{
        "SUMKITLib",
        LIBID_SUMKITLib,
        1,
        0,
        "Sumkit 1.0 Type Library",
        {{"Imd5ctl",
          IID_Imd5ctl,
          "Imd5ctl Interface",
          WORD(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE),
          7,
          {{"filename",
            DISPID_filename,
            INVOKE_PROPERTYGET,
            {{"filename", VARTYPE(VT_BSTR | VT_BYREF), PARAMFLAG_FIN},
             {"Md5Return", VARTYPE(VT_BSTR | VT_BYREF), USHORT(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)}},
            "filename to verify",
            callFilename}}}},
        {{"md5ctl", CLSID_md5ctl, "md5ctl Class", 0}},
        lockModule,
        unlockModule,
    };
    static TypeLibrary library(info);
    return library;
}

class Cmd5ctl final : public Imd5ctl {
public:
    static HRESULT create(IUnknown* outer, REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An aggregating outer object may only ask for the inner IUnknown.
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        auto* obj = new (std::nothrow) Cmd5ctl(outer);
        if (!obj) return E_OUTOFMEMORY;
        obj->inner_.AddRef();
        HRESULT hr = obj->inner_.QueryInterface(riid, ppv);
        obj->inner_.Release();  // deletes the object when the query failed
        return hr;
    }

    // IUnknown, delegating to the controlling unknown.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return controlling_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return controlling_->AddRef(); }
    ULONG Release() override { return controlling_->Release(); }

    // IDispatch, driven by the type library.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *ppTInfo = typeLibrary().interfaceInfo(0);
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return typeLibrary().idsOfNames(0, names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return typeLibrary().invoke(0, static_cast<Imd5ctl*>(this), member, flags, params, result, excep, argErr);
    }
    HRESULT get_filename(BSTR* filename, BSTR* Md5Return) override { return digestFile(filename, Md5Return); }

private:
    // The object's own IUnknown, which never delegates: it owns the reference count.
    struct Inner final : IUnknown {
        explicit Inner(Cmd5ctl* o) : self(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            if (riid == IID_IDispatch || riid == IID_Imd5ctl) {
                *ppv = static_cast<Imd5ctl*>(self);
                self->AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            ULONG n = --refs;
            if (n == 0) delete self;
            return n;
        }
        Cmd5ctl* self;
        std::atomic<ULONG> refs{0};
    };

    explicit Cmd5ctl(IUnknown* outer) : inner_(this), controlling_(outer ? outer : &inner_) { lockModule(); }
    ~Cmd5ctl() { unlockModule(); }

    Inner inner_;
    IUnknown* controlling_;
};

// One class factory for the life of the library. References held outside lock the module, so a
// client holding the factory keeps the library loaded.
class Md5ctlFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        lockModule();
        return ++refs_ + 1;
    }
    ULONG Release() override {
        ULONG n = --refs_;
        unlockModule();
        return n + 1;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return Cmd5ctl::create(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) lockModule();
        else unlockModule();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{0};
};

Md5ctlFactory gFactory;

}  // namespace

HRESULT digestFile(BSTR* filename, BSTR* Md5Return) {
    if (!Md5Return) return E_POINTER;
    *Md5Return = nullptr;
    if (!filename || !*filename) return storeText(Md5Return, "ERROR", S_FALSE);
    std::u16string_view units = view(*filename);
    // An embedded zero would silently name another file.
    if (units.empty() || units.find(u'\0') != std::u16string_view::npos) return storeText(Md5Return, "ERROR", S_FALSE);
    auto path = utf16ToUtf8(units);
    if (!path) return storeText(Md5Return, "ERROR", S_FALSE);

    // Only a regular file has a digest: a pipe would keep the call waiting for a writer and a
    // device may never end, so both get "ERROR" at once, like a file that cannot be opened.
    const int fd = platform::system::openInputFile(path->c_str());
    if (fd < 0) return storeText(Md5Return, "ERROR", S_FALSE);
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        return storeText(Md5Return, "ERROR", S_FALSE);
    }
    std::string hex;
    switch (digestStream(f.get(), &hex)) {
    case StreamDigest::Done: break;
    case StreamDigest::ReadError: return storeText(Md5Return, "ERROR", S_FALSE);
    case StreamDigest::OutOfMemory: return E_OUTOFMEMORY;
    }
    f.reset();
    return storeText(Md5Return, hex.c_str(), S_OK);
}

StreamDigest digestStream(std::FILE* f, std::string* hex) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadBlock]);
    if (!buffer) return StreamDigest::OutOfMemory;
    // Reads go straight into our buffer; the stream's own buffer would only add a copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    Md5 md5;
    while (true) {
        std::size_t n = std::fread(buffer.get(), 1, kReadBlock, f);
        if (n > 0) md5.update(buffer.get(), n);
        if (n < kReadBlock) {
            // A short read is the end only when no error stands: a digest of part of a file
            // (or of a folder, which cannot be read) is no digest.
            if (std::ferror(f) || !std::feof(f)) return StreamDigest::ReadError;
            break;
        }
    }
    *hex = toHex(md5.finish());
    return StreamDigest::Done;
}

long moduleLockCount() { return gLocks.load(std::memory_order_acquire); }

HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_md5ctl) return CLASS_E_CLASSNOTAVAILABLE;
    return gFactory.QueryInterface(riid, ppv);
}

HRESULT canUnloadNow() { return moduleLockCount() == 0 ? S_OK : S_FALSE; }

std::span<const platform::com::ScriptKey> registrationScript() {
    using platform::com::Removal;
    using platform::com::ScriptKey;
    static const std::string clsid = platform::com::formatGuid(CLSID_md5ctl);
    static const std::string libid = platform::com::formatGuid(LIBID_SUMKITLib);
    static const std::string classKey = "CLSID\\" + clsid;
    static const std::string libKey = "TypeLib\\" + libid;
    static const std::string interfaceKey = "Interface\\" + platform::com::formatGuid(IID_Imd5ctl);
    // Calls of a dual interface across apartments go through the automation marshaler.
    static const std::string kDispatchMarshaler = "{00020424-0000-0000-C000-000000000046}";
    static const ScriptKey script[] = {
        {"Sumkit.md5ctl.1", "md5ctl Class", {}, Removal::Remove},
        {"Sumkit.md5ctl.1\\CLSID", clsid, {}, Removal::Remove},
        {"Sumkit.md5ctl", "md5ctl Class", {}, Removal::Remove},
        {"Sumkit.md5ctl\\CLSID", clsid, {}, Removal::Remove},
        {"Sumkit.md5ctl\\CurVer", "Sumkit.md5ctl.1", {}, Removal::Remove},
        {"CLSID", std::nullopt, {}, Removal::NoRemove},
        {classKey, "md5ctl Class", {}, Removal::ForceRemove},
        {classKey + "\\ProgID", "Sumkit.md5ctl.1", {}, Removal::Remove},
        {classKey + "\\VersionIndependentProgID", "Sumkit.md5ctl", {}, Removal::Remove},
        {classKey + "\\Programmable", std::nullopt, {}, Removal::Remove},
        {classKey + "\\InprocServer32",
         std::string(platform::com::kModulePlaceholder),
         {{"ThreadingModel", "Apartment"}},
         Removal::Remove},
        {classKey + "\\TypeLib", libid, {}, Removal::Remove},
        // The type library, carried by this same file, and the interface it describes.
        {"TypeLib", std::nullopt, {}, Removal::NoRemove},
        {libKey, std::nullopt, {}, Removal::Remove},
        {libKey + "\\1.0", "Sumkit 1.0 Type Library", {}, Removal::ForceRemove},
        {libKey + "\\1.0\\FLAGS", "0", {}, Removal::Remove},
        {libKey + "\\1.0\\0", std::nullopt, {}, Removal::Remove},
        {libKey + "\\1.0\\0\\linux", std::string(platform::com::kModulePlaceholder), {}, Removal::Remove},
        {"Interface", std::nullopt, {}, Removal::NoRemove},
        {interfaceKey, "Imd5ctl", {}, Removal::ForceRemove},
        {interfaceKey + "\\ProxyStubClsid32", kDispatchMarshaler, {}, Removal::Remove},
        {interfaceKey + "\\TypeLib", libid, {{"Version", "1.0"}}, Removal::Remove},
    };
    return script;
}

}  // namespace sumkit
