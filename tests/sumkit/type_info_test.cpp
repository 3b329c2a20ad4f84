// A late-bound client that knows nothing of the interface: it reads the member, its parameter and
// its result from the type information, then calls through Invoke with what it found.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/type_info.h"
#include "sumkit/sumkit.h"
#include "test_support.h"

using namespace platform::com;

namespace {

struct Loaded {
    void* h = ::dlopen(SUMKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Loaded() {
        if (h) ::dlclose(h);
    }
    HRESULT canUnloadNow() { return reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"))(); }
    IDispatch* create() {
        auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
        IClassFactory* f = nullptr;
        if (!get || get(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&f)) != S_OK) return nullptr;
        IDispatch* d = nullptr;
        f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d));
        f->Release();
        return d;
    }
};

std::string text(BSTR s) { return Bstr(s).utf8().value_or("<bad>"); }

}  // namespace

TEST(TypeInfo, LateBoundClientFindsTheMemberAndCallsIt) {
    Loaded lib;
    ASSERT_NE(lib.h, nullptr) << ::dlerror();
    IDispatch* obj = lib.create();
    ASSERT_NE(obj, nullptr);
    UINT count = 0;
    ASSERT_EQ(obj->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ITypeInfo* ti = nullptr;
    ASSERT_EQ(obj->GetTypeInfo(0, 0, &ti), S_OK);
    ASSERT_NE(ti, nullptr);

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == sumkit::IID_Imd5ctl);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
    EXPECT_EQ(attr->cbSizeVft, 8 * sizeof(void*));  // IUnknown, IDispatch, then the member
    ASSERT_EQ(attr->cFuncs, 1);
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(text(name), "Imd5ctl");
    EXPECT_EQ(text(doc), "Imd5ctl Interface");
    ti->ReleaseTypeAttr(attr);

    // The member as the client lists it: names, dispatch id, parameter and result types, help.
    FUNCDESC* f = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(ti->GetFuncDesc(1, nullptr), E_POINTER);
    const MEMBERID id = f->memid;
    const INVOKEKIND kind = f->invkind;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(kind, INVOKE_PROPERTYGET);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->oVft, SHORT(7 * sizeof(void*)));
    ASSERT_EQ(f->cParams, 1);
    EXPECT_EQ(f->cParamsOpt, 0);
    const ELEMDESC& p = f->lprgelemdescParam[0];
    ASSERT_EQ(p.tdesc.vt, VT_PTR);
    EXPECT_EQ(p.tdesc.lptdesc->vt, VT_BSTR);
    EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FIN);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_BSTR);  // what the [out, retval] receives
    const VARTYPE argType = VARTYPE(p.tdesc.lptdesc->vt | VT_BYREF);
    ti->ReleaseFuncDesc(f);
    BSTR names[4] = {};
    UINT got = 0;
    ASSERT_EQ(ti->GetNames(id, names, 4, &got), S_OK);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(text(names[0]), "filename");
    EXPECT_EQ(text(names[1]), "filename");
    ASSERT_EQ(ti->GetDocumentation(id, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(text(name), "filename");
    EXPECT_EQ(text(doc), "filename to verify");
    MEMBERID byName[2] = {};
    OLECHAR* asked[] = {const_cast<OLECHAR*>(u"FileName"), const_cast<OLECHAR*>(u"filename")};
    EXPECT_EQ(ti->GetIDsOfNames(asked, 2, byName), S_OK);
    EXPECT_EQ(byName[0], id);
    EXPECT_EQ(byName[1], 0);

    // The call with the id, the kind and the parameter type found above.
    test_support::TempDir dir("typeinfo");
    auto abc = sumkit_test::writeFile(dir.path() / "abc", "abc");
    Bstr path(abc.string());
    BSTR ref = path.get();
    VARIANT arg;
    variantInit(&arg);
    arg.vt = argType;
    arg.pbstrVal = &ref;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    variantInit(&result);
    ASSERT_EQ(obj->Invoke(id, IID_NULL, 0, WORD(kind), &params, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(text(result.bstrVal), "900150983cd24fb0d6963f7d28e17f72");
    // The same through the type information, on the object.
    variantInit(&result);
    ASSERT_EQ(ti->Invoke(obj, id, WORD(kind), &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(text(result.bstrVal), "900150983cd24fb0d6963f7d28e17f72");

    // The library that holds it: name, version, help string, LIBID, and the class.
    ITypeLib* tl = nullptr;
    UINT index = 9;
    ASSERT_EQ(ti->GetContainingTypeLib(&tl, &index), S_OK);
    EXPECT_EQ(index, 0u);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(tl->GetLibAttr(&la), S_OK);
    EXPECT_TRUE(la->guid == sumkit::LIBID_SUMKITLib);
    EXPECT_EQ(la->wMajorVerNum, 1);
    EXPECT_EQ(la->wMinorVerNum, 0);
    tl->ReleaseTLibAttr(la);
    ASSERT_EQ(tl->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(text(name), "SUMKITLib");
    EXPECT_EQ(text(doc), "Sumkit 1.0 Type Library");
    EXPECT_EQ(tl->GetTypeInfoCount(), 2u);
    ITypeInfo* cls = nullptr;
    ASSERT_EQ(tl->GetTypeInfoOfGuid(sumkit::CLSID_md5ctl, &cls), S_OK);
    ASSERT_EQ(cls->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(text(name), "md5ctl");
    EXPECT_EQ(text(doc), "md5ctl Class");
    HREFTYPE href = 0;
    ASSERT_EQ(cls->GetRefTypeOfImplType(0, &href), S_OK);
    ITypeInfo* def = nullptr;
    ASSERT_EQ(cls->GetRefTypeInfo(href, &def), S_OK);
    EXPECT_EQ(def, ti);  // the class's default interface is the one described above
    def->Release();
    cls->Release();
    BOOL known = 0;
    EXPECT_EQ(tl->IsName(const_cast<OLECHAR*>(u"Md5Return"), 0, &known), S_OK);
    EXPECT_TRUE(known);
    tl->Release();

    // Type information held outside keeps the library loaded.
    obj->Release();
    EXPECT_EQ(lib.canUnloadNow(), S_FALSE);
    ti->Release();
    EXPECT_EQ(lib.canUnloadNow(), S_OK);
}
