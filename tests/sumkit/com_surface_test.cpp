// The component as a COM client sees it: loaded with dlopen, reached only through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "sumkit/sumkit.h"
#include "test_support.h"

using namespace platform::com;
using sumkit::Imd5ctl;

namespace {

// Opens the component with dlopen and resolves its exported entry points once. If the open fails,
// every pointer stays null, so the fixture checks h before any call. RTLD_LOCAL keeps the
// library's symbols out of the global scope, so the test can reach it only through dlsym.
struct Library {
    void* h = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    BSTR (*sysAllocString)(const OLECHAR*) = nullptr;
    BSTR (*sysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
    UINT (*sysStringLen)(BSTR) = nullptr;
    void (*sysFreeString)(BSTR) = nullptr;
    Library() {
        // RTLD_NOW resolves all of the library's symbols here, so a missing dependency fails the
        // load rather than a later call.
        h = ::dlopen(SUMKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) return;
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
        sysAllocString = reinterpret_cast<decltype(sysAllocString)>(::dlsym(h, "SysAllocString"));
        sysAllocStringLen = reinterpret_cast<decltype(sysAllocStringLen)>(::dlsym(h, "SysAllocStringLen"));
        sysStringLen = reinterpret_cast<decltype(sysStringLen)>(::dlsym(h, "SysStringLen"));
        sysFreeString = reinterpret_cast<decltype(sysFreeString)>(::dlsym(h, "SysFreeString"));
    }
    ~Library() {
        if (h) ::dlclose(h);
    }
    // Creates an object as a client would: it gets the class factory, asks it for Imd5ctl and
    // releases the factory, so only the returned object keeps the library loaded. The result of
    // CreateInstance is not checked here; callers assert that the pointer is not null.
    Imd5ctl* create() {
        IClassFactory* f = nullptr;
        if (getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)) != S_OK)
            return nullptr;
        Imd5ctl* obj = nullptr;
        f->CreateInstance(nullptr, sumkit::IID_Imd5ctl, reinterpret_cast<void**>(&obj));
        f->Release();
        return obj;
    }
};

class ComSurface : public ::testing::Test {
protected:
    // Stops the test early if the library did not load or any of the eight exports is missing,
    // including the two registration exports that these tests never call. Requiring S_OK from
    // canUnloadNow at the start means each test begins with no live objects or locks, so the
    // TearDown check counts only what that test left behind.
    void SetUp() override {
        ASSERT_NE(lib.h, nullptr) << ::dlerror();
        for (void* p : {reinterpret_cast<void*>(lib.getClassObject), reinterpret_cast<void*>(lib.canUnloadNow),
                        reinterpret_cast<void*>(lib.sysAllocString), reinterpret_cast<void*>(lib.sysFreeString),
                        reinterpret_cast<void*>(lib.sysAllocStringLen), reinterpret_cast<void*>(lib.sysStringLen),
                        ::dlsym(lib.h, "DllRegisterServer"), ::dlsym(lib.h, "DllUnregisterServer")})
            ASSERT_NE(p, nullptr);
        ASSERT_EQ(lib.canUnloadNow(), S_OK);
    }
    // Every test must release all the factories, objects and server locks it took; anything still
    // held makes canUnloadNow answer S_FALSE.
    void TearDown() override { EXPECT_EQ(lib.canUnloadNow(), S_OK) << "something was left referenced"; }
    Library lib;
};

// An outer object for aggregation: counts its own references.
struct Outer final : IUnknown {
    // Refuses every interface, so when the inner object passes a QueryInterface on to this outer
    // one, the caller gets E_NOINTERFACE. The Aggregation test relies on this.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, since the test keeps the object on its stack.
    ULONG Release() override { return --refs; }
    // Starts at 1 for the test's own reference.
    std::atomic<ULONG> refs{1};
};

}  // namespace

// Strings made by the library's exports and by the client's platform::com helpers must share one
// layout, so each side's length and free functions work on the other's strings.
TEST_F(ComSurface, ExportsAreTheOnlyEntryPoints) {
    EXPECT_EQ(::dlsym(lib.h, "_ZN6sumkit10digestFileEPPDsS1_"), nullptr);  // internals stay hidden
    BSTR s = lib.sysAllocString(u"abc");
    EXPECT_EQ(lib.sysStringLen(s), 3u);
    EXPECT_EQ(stringLen(s), 3u);  // same layout on both sides
    lib.sysFreeString(s);
    // A null source with length 2 reserves two units plus a terminator; index 2 is that terminator
    // and must be zero.
    BSTR t = lib.sysAllocStringLen(nullptr, 2);
    EXPECT_EQ(t[2], 0);
    freeString(t);  // the client's free works on the library's string
    EXPECT_EQ(lib.sysStringLen(nullptr), 0u);
}

TEST_F(ComSurface, ClassObjectAndInterfacesByIid) {
    // A non-null sentinel, so the test can tell that each refusal writes null rather than leaving
    // the old value.
    void* p = reinterpret_cast<void*>(1);
    // An interface id passed where a class id belongs names no class.
    EXPECT_EQ(lib.getClassObject(sumkit::IID_Imd5ctl, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    // A null output pointer is refused before the class id is looked at any further.
    EXPECT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IDispatch, &p), E_NOINTERFACE);

    IClassFactory* f = nullptr;
    ASSERT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);  // a held factory keeps the library

    IUnknown* unk = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    // A type library id is not an interface id, so the request is refused and the output cleared.
    EXPECT_EQ(f->CreateInstance(nullptr, sumkit::LIBID_SUMKITLib, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    f->Release();
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);  // the object keeps it too

    IDispatch* disp = nullptr;
    Imd5ctl* md5 = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    ASSERT_EQ(unk->QueryInterface(sumkit::IID_Imd5ctl, reinterpret_cast<void**>(&md5)), S_OK);
    EXPECT_EQ(static_cast<IDispatch*>(md5), disp);  // dual: one vtable
    IUnknown* unk2 = nullptr;
    ASSERT_EQ(md5->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk2)), S_OK);
    EXPECT_EQ(unk2, unk);  // identity
    EXPECT_EQ(md5->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(md5->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    // Four references now: unk, disp, md5, unk2.
    EXPECT_EQ(md5->AddRef(), 5u);
    // Worked count: four references plus the AddRef make 5, and each Release drops one: 4, 3, 2,
    // 1. Releasing unk takes it to 0, and only then does canUnloadNow return S_OK.
    EXPECT_EQ(md5->Release(), 4u);
    EXPECT_EQ(unk2->Release(), 3u);
    EXPECT_EQ(disp->Release(), 2u);
    EXPECT_EQ(md5->Release(), 1u);
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);
    EXPECT_EQ(unk->Release(), 0u);
    EXPECT_EQ(lib.canUnloadNow(), S_OK);
}

// A server lock outlives the factory that took it: after LockServer(1) and Release the library
// still cannot unload. A fresh factory then removes the lock with LockServer(0), so TearDown sees
// S_OK, which shows the lock is counted by the library rather than by one factory.
TEST_F(ComSurface, LockServerHoldsTheLibrary) {
    IClassFactory* f = nullptr;
    ASSERT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    f->LockServer(1);
    f->Release();
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);
    ASSERT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    f->LockServer(0);
    f->Release();
}

// Aggregation rules: with an outer object, only IUnknown may be asked for. Interfaces got from the
// inner object count their references on the outer object and pass QueryInterface on to it.
TEST_F(ComSurface, Aggregation) {
    IClassFactory* f = nullptr;
    ASSERT_EQ(lib.getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // Asking for anything but IUnknown while aggregated is refused, and the output is cleared.
    EXPECT_EQ(f->CreateInstance(&outer, sumkit::IID_Imd5ctl, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    IUnknown* inner = nullptr;
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    f->Release();
    Imd5ctl* md5 = nullptr;
    ASSERT_EQ(inner->QueryInterface(sumkit::IID_Imd5ctl, reinterpret_cast<void**>(&md5)), S_OK);
    // outer.refs starts at 1, and the QueryInterface for Imd5ctl added one on the outer object
    // rather than on the inner one: 1 + 1 = 2.
    EXPECT_EQ(outer.refs.load(), 2u);  // the interface's references belong to the outer object
    EXPECT_EQ(md5->QueryInterface(IID_IUnknown, &p), E_NOINTERFACE);  // asks the outer object
    md5->Release();
    // Releasing the interface takes the outer count back to 1, while the inner object stays alive.
    EXPECT_EQ(outer.refs.load(), 1u);
    // The inner object still keeps the library loaded until its own count reaches 0 on the next
    // line.
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
}

TEST_F(ComSurface, VtableSlotsInComOrder) {
    Imd5ctl* md5 = lib.create();
    ASSERT_NE(md5, nullptr);
    test_support::TempDir dir("slots");
    auto file = sumkit_test::writeFile(dir.path() / "abc", "abc");
    // A C client calls slot 7 (after IUnknown's 3 and IDispatch's 4) with the object as first argument.
    void** vtbl = *reinterpret_cast<void***>(md5);
    using GetFilename = HRESULT (*)(void*, BSTR*, BSTR*);
    using GetTypeInfoCount = HRESULT (*)(void*, UINT*);
    using Release = ULONG (*)(void*);
    // Preset to 9, so the check proves the call wrote the count.
    UINT count = 9;
    // Slot 3 is the first IDispatch method, GetTypeInfoCount, after IUnknown's slots 0 to 2.
    EXPECT_EQ(reinterpret_cast<GetTypeInfoCount>(vtbl[3])(md5, &count), S_OK);
    EXPECT_EQ(count, 1u);
    Bstr name(file.string());
    BSTR in = name.get();
    BSTR out = nullptr;
    // The object pointer goes in the place of `this`, then the [in] name by BSTR pointer and the
    // address for the result.
    EXPECT_EQ(reinterpret_cast<GetFilename>(vtbl[7])(md5, &in, &out), S_OK);
    EXPECT_EQ(Bstr(out).utf8(), "900150983cd24fb0d6963f7d28e17f72");
    // Slot 2 is Release; this was the only reference, so the count reaches 0 and the object is
    // freed.
    EXPECT_EQ(reinterpret_cast<Release>(vtbl[2])(md5), 0u);
}

TEST_F(ComSurface, EarlyBoundResults) {
    Imd5ctl* md5 = lib.create();
    ASSERT_NE(md5, nullptr);
    Bstr missing(std::string("/nonexistent/file"));
    BSTR in = missing.get();
    Bstr out;
    // A missing file still succeeds with S_FALSE and the text "ERROR" rather than a failure code;
    // only a null result pointer is an error.
    EXPECT_EQ(md5->get_filename(&in, out.out()), S_FALSE);
    EXPECT_EQ(out.utf8(), "ERROR");
    EXPECT_EQ(md5->get_filename(&in, nullptr), E_POINTER);
    md5->Release();
}

// The first name is the member and matches case-insensitively. Later names are its parameters:
// "FILENAME" as the second name gets 0, its position. An unknown name gives DISP_E_UNKNOWNNAME and
// DISPID_UNKNOWN in its slot, while known names in the same call still get their ids.
TEST_F(ComSurface, GetIDsOfNames) {
    Imd5ctl* md5 = lib.create();
    ASSERT_NE(md5, nullptr);
    struct Case {
        std::vector<std::u16string> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"FILENAME"}, S_OK, {1}},
        {{u"filename"}, S_OK, {1}},
        {{u"FileName", u"FILENAME"}, S_OK, {1, 0}},
        {{u"file"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"filenames"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"filename", u"Md5Return"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
    };
    for (const auto& c : cases) {
        std::vector<OLECHAR*> ptrs;
        for (const auto& n : c.names) ptrs.push_back(const_cast<OLECHAR*>(n.c_str()));
        // Filled with 77, so every slot the call leaves unwritten shows up in the comparison.
        std::vector<DISPID> ids(c.names.size(), 77);
        EXPECT_EQ(md5->GetIDsOfNames(IID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()), 0, ids.data()), c.hr);
        EXPECT_EQ(ids, c.ids);
    }
    OLECHAR* one[] = {const_cast<OLECHAR*>(u"filename")};
    DISPID id;
    // The interface id must be IID_NULL; any other id is refused.
    EXPECT_EQ(md5->GetIDsOfNames(IID_IDispatch, one, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    // Asking with zero names is refused as an invalid argument.
    EXPECT_EQ(md5->GetIDsOfNames(IID_NULL, one, 0, 0, &id), E_INVALIDARG);
    // A non-null sentinel; the index is out of range, and the output must be cleared to null.
    ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(md5->GetTypeInfo(1, 0, &ti), DISP_E_BADINDEX);  // one type information only
    EXPECT_EQ(ti, nullptr);
    md5->Release();
}

// The single argument is accepted three ways: a BSTR by value, a BSTR by reference, and a VARIANT
// by reference that holds a BSTR. Each is tried with PROPERTYGET alone and with PROPERTYGET
// combined with METHOD.
TEST_F(ComSurface, InvokeByValueAndByReference) {
    Imd5ctl* md5 = lib.create();
    ASSERT_NE(md5, nullptr);
    test_support::TempDir dir("invoke");
    auto file = sumkit_test::writeFile(dir.path() / "abc", "abc");
    Bstr name(file.string());
    BSTR nameRef = name.get();
    VARIANT inner;
    variantInit(&inner);
    inner.vt = VT_BSTR;
    inner.bstrVal = name.get();

    VARIANT byValue, byRef, byVariantRef;
    variantInit(&byValue);
    byValue.vt = VT_BSTR;
    byValue.bstrVal = name.get();
    variantInit(&byRef);
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &nameRef;
    variantInit(&byVariantRef);
    byVariantRef.vt = VT_VARIANT | VT_BYREF;
    byVariantRef.pvarVal = &inner;

    for (VARIANT* arg : {&byValue, &byRef, &byVariantRef}) {
        for (WORD flags : {DISPATCH_PROPERTYGET, static_cast<WORD>(DISPATCH_PROPERTYGET | DISPATCH_METHOD)}) {
            // Field order is arguments, named-argument ids, argument count, named-argument count.
            DISPPARAMS params{arg, nullptr, 1, 0};
            VARIANT result;
            variantInit(&result);
            ASSERT_EQ(md5->Invoke(1, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK);
            ASSERT_EQ(result.vt, VT_BSTR);
            EXPECT_EQ(Bstr(result.bstrVal).utf8(), "900150983cd24fb0d6963f7d28e17f72");
        }
    }
    // The argument named by its parameter id.
    DISPID named = 0;
    // Id 0 is the parameter's position, the same id GetIDsOfNames gave the parameter name above.
    DISPPARAMS namedParams{&byValue, &named, 1, 1};
    VARIANT result;
    variantInit(&result);
    EXPECT_EQ(md5->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &namedParams, &result, nullptr, nullptr), S_OK);
    variantClear(&result);
    // No result wanted: nothing leaks.
    DISPPARAMS params{&byValue, nullptr, 1, 0};
    EXPECT_EQ(md5->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr), S_OK);

    // A missing file comes back as "ERROR" with success.
    Bstr missing((dir.path() / "none").string());
    VARIANT m;
    variantInit(&m);
    m.vt = VT_BSTR;
    m.bstrVal = missing.get();
    DISPPARAMS mp{&m, nullptr, 1, 0};
    EXPECT_EQ(md5->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &mp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(Bstr(result.bstrVal).utf8(), "ERROR");
    md5->Release();
}

// Each malformed call must fail with its own DISP_E code and leave the result VT_EMPTY.
TEST_F(ComSurface, InvokeRefusals) {
    Imd5ctl* md5 = lib.create();
    ASSERT_NE(md5, nullptr);
    Bstr name(std::string("/etc/hostname"));
    VARIANT args[2];
    variantInit(&args[0]);
    variantInit(&args[1]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = name.get();
    // Copies the same BSTR into a second slot, used only to pass two arguments.
    args[1] = args[0];
    VARIANT number;
    variantInit(&number);
    number.vt = VT_I4;
    number.lVal = 5;
    // Id 3 names no parameter of the member.
    DISPID wrongName = 3;

    struct Case {
        const char* what;
        DISPID member;
        REFIID riid;
        WORD flags;
        DISPPARAMS params;
        HRESULT hr;
    };
    const Case cases[] = {
        {"unknown member", 2, IID_NULL, DISPATCH_PROPERTYGET, {args, nullptr, 1, 0}, DISP_E_MEMBERNOTFOUND},
        {"property put", 1, IID_NULL, DISPATCH_PROPERTYPUT, {args, nullptr, 1, 0}, DISP_E_MEMBERNOTFOUND},
        {"no argument", 1, IID_NULL, DISPATCH_PROPERTYGET, {nullptr, nullptr, 0, 0}, DISP_E_PARAMNOTOPTIONAL},
        {"two arguments", 1, IID_NULL, DISPATCH_PROPERTYGET, {args, nullptr, 2, 0}, DISP_E_BADPARAMCOUNT},
        {"number", 1, IID_NULL, DISPATCH_PROPERTYGET, {&number, nullptr, 1, 0}, DISP_E_TYPEMISMATCH},
        {"bad named arg", 1, IID_NULL, DISPATCH_PROPERTYGET, {args, &wrongName, 1, 1}, DISP_E_PARAMNOTFOUND},
        {"interface id", 1, IID_IDispatch, DISPATCH_PROPERTYGET, {args, nullptr, 1, 0}, DISP_E_UNKNOWNINTERFACE},
    };
    // Each case is taken by copy, because Invoke takes a non-const DISPPARAMS pointer.
    for (auto c : cases) {
        VARIANT result;
        variantInit(&result);
        // Preset to 99; only the type mismatch case checks it and expects index 0, the single
        // argument.
        UINT argErr = 99;
        EXPECT_EQ(md5->Invoke(c.member, c.riid, 0, c.flags, &c.params, &result, nullptr, &argErr), c.hr) << c.what;
        EXPECT_EQ(result.vt, VT_EMPTY) << c.what;
        if (c.hr == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argErr, 0u);
        }
    }
    // Without DISPPARAMS there is no argument to read, so the call is refused outright.
    EXPECT_EQ(md5->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    md5->Release();
}
