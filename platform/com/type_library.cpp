/*
 * Serves a component's type description, held in a LibraryInfo, to COM clients as one ITypeLib
 * plus one ITypeInfo per interface and per class, and carries out dispatch name lookup and calls
 * for its interfaces. Impl owns a single Lib and a vector of Info objects built once: interfaces
 * first, then classes. Every index, HREFTYPE and GetContainingTypeLib position relies on that
 * order. Reference counts free nothing; AddRef and Release only lock and unlock the module through
 * LibraryInfo, and all objects are deleted with the TypeLibrary. Dispatch calls take text only:
 * each visible parameter receives a BSTR, and an [out, retval] parameter becomes the VARIANT
 * result.
 */
#include "platform/com/type_library.h"

#include <cstdlib>
#include <new>

#include "platform/com/bstr.h"

namespace platform::com {

namespace {

// Folds only ASCII A-Z on both sides and walks s one unit per character of ascii. A null s never
// matches. A match needs s to end exactly there, so "Sum" matches "sum" but not "summary".
bool sameNameNoCase(const OLECHAR* s, const std::string& ascii) {
    if (!s) return false;
    for (char a : ascii) {
        char16_t c = *s++;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        char16_t want = static_cast<unsigned char>(a);
        if (want >= u'A' && want <= u'Z') want = static_cast<char16_t>(want - u'A' + u'a');
        if (c != want) return false;
    }
    return *s == 0;
}

// Stores a new BSTR where asked; false when memory ran out.
bool put(BSTR* out, const std::string& text) {
    // A null destination means the caller did not ask for this string, so it counts as success. A
    // BSTR stored here is owned by the caller.
    if (!out) return true;
    *out = allocFromUtf8(text);
    return *out != nullptr;
}

// Parameters flagged [retval] are hidden from parameter lists, names and ids. Invoke fills them
// itself and returns them as the result.
bool isResult(const ParamInfo& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

// Gives pointers into m.params in declaration order. They stay valid only while the LibraryInfo is
// unchanged.
std::vector<const ParamInfo*> visibleParams(const MemberInfo& m) {
    std::vector<const ParamInfo*> v;
    for (const auto& p : m.params)
        if (!isResult(p)) v.push_back(&p);
    return v;
}

// Returns the first [retval] parameter, or null when the member returns nothing.
const ParamInfo* resultParam(const MemberInfo& m) {
    for (const auto& p : m.params)
        if (isResult(p)) return &p;
    return nullptr;
}

bool kindAccepts(INVOKEKIND kind, WORD flags) {
    // A property read may be called as a method too, as script hosts do.
    return (flags & WORD(kind)) != 0 || (kind == INVOKE_PROPERTYGET && (flags & DISPATCH_METHOD) != 0);
}

}  // namespace

// Builds the COM-facing objects over a LibraryInfo held by reference. That LibraryInfo must
// outlive the TypeLibrary.
struct TypeLibrary::Impl {
    const LibraryInfo& info;

    // IUnknown of the library's objects: they live as long as the library, and each reference
    // locks the module that holds it.
    template <class Interface, const IID& kIid> class Owned : public Interface {
    public:
        explicit Owned(Impl& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown || riid == kIid) {
                *ppv = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // The returned count is a constant, not a real count. Objects are freed only by ~Impl,
        // never by Release.
        ULONG AddRef() override {
            owner_.info.lock();
            return 2;
        }
        ULONG Release() override {
            owner_.info.unlock();
            return 1;
        }

    protected:
        Impl& owner_;
    };

    class Info final : public Owned<ITypeInfo, IID_ITypeInfo> {
    public:
        // isClass picks which LibraryInfo vector index reads. The same index counts from 0 in both
        // interfaces and classes.
        Info(Impl& owner, bool isClass, UINT index) : Owned(owner), isClass_(isClass), index_(index) {}
        // Allocated with nothrow new, so it must go back through ReleaseTypeAttr, which deletes
        // it. Example of the vtable size: firstSlot 7 with 3 members and 8-byte pointers gives
        // cbSizeVft (7+3)*8 = 80.
        HRESULT GetTypeAttr(TYPEATTR** out) override {
            if (!out) return E_POINTER;
            auto* a = new (std::nothrow) TYPEATTR{};
            if (!a) return E_OUTOFMEMORY;
            a->memidConstructor = MEMBERID_NIL;
            a->memidDestructor = MEMBERID_NIL;
            a->cbSizeInstance = sizeof(void*);
            a->cbAlignment = alignof(void*);
            a->wMajorVerNum = owner_.info.major;
            a->wMinorVerNum = owner_.info.minor;
            if (isClass_) {
                const ClassInfo& c = owner_.info.classes[index_];
                a->guid = c.clsid;
                a->typekind = TKIND_COCLASS;
                a->cImplTypes = 1;
                a->wTypeFlags = TYPEFLAG_FCANCREATE;
            } else {
                const InterfaceInfo& i = iface();
                a->guid = i.iid;
                a->typekind = TKIND_DISPATCH;
                a->cFuncs = WORD(i.members.size());
                a->cbSizeVft = WORD((i.firstSlot + i.members.size()) * sizeof(void*));
                a->wTypeFlags = i.flags;
            }
            *out = a;
            return S_OK;
        }
        HRESULT GetTypeComp(ITypeComp** out) override {
            if (out) *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            // Classes describe no functions. index counts members in declaration order.
            if (isClass_ || index >= iface().members.size()) return TYPE_E_ELEMENTNOTFOUND;
            const MemberInfo& m = iface().members[index];
            const auto params = visibleParams(m);
            // One block: the description, its parameters, then what pointer parameters point to.
            const size_t n = params.size() + 1;
            // calloc zeroes every field left unset. The layout is FUNCDESC, n ELEMDESCs, then n
            // TYPEDESCs. Example: 2 visible parameters give n = 3. elems[2] stays unused because
            // the result's ELEMDESC lives inside FUNCDESC, while pointees[2] serves the result.
            void* block = std::calloc(1, sizeof(FUNCDESC) + n * (sizeof(ELEMDESC) + sizeof(TYPEDESC)));
            if (!block) return E_OUTOFMEMORY;
            auto* f = static_cast<FUNCDESC*>(block);
            auto* elems = reinterpret_cast<ELEMDESC*>(f + 1);
            auto* pointees = reinterpret_cast<TYPEDESC*>(elems + n);
            // A by-reference type becomes VT_PTR aimed at a TYPEDESC inside the same block, so the
            // pointer stays valid until ReleaseFuncDesc. Example: VT_BSTR|VT_BYREF reads as VT_PTR
            // to VT_BSTR.
            auto describe = [&](ELEMDESC& e, TYPEDESC& pointee, VARTYPE vt) {
                if (vt & VT_BYREF) {
                    pointee.vt = VARTYPE(vt & ~VT_BYREF);
                    e.tdesc.vt = VT_PTR;
                    e.tdesc.lptdesc = &pointee;
                } else {
                    e.tdesc.vt = vt;
                }
            };
            f->memid = m.id;
            f->funckind = FUNC_DISPATCH;
            f->invkind = m.kind;
            f->callconv = CC_STDCALL;
            f->cParams = SHORT(params.size());
            // Example: firstSlot 7, member index 2, 8-byte pointers give oVft (7+2)*8 = 72.
            f->oVft = SHORT((iface().firstSlot + index) * sizeof(void*));
            f->lprgelemdescParam = params.empty() ? nullptr : elems;
            for (size_t k = 0; k < params.size(); ++k) {
                describe(elems[k], pointees[k], params[k]->type);
                elems[k].paramdesc.wParamFlags = params[k]->flags;
            }
            // The dispatch view returns what the [out, retval] parameter receives.
            const ParamInfo* r = resultParam(m);
            // Clearing VT_BYREF first means the result is never reported as a pointer. A member
            // with no [retval] parameter reports VT_EMPTY.
            describe(f->elemdescFunc, pointees[n - 1], r ? VARTYPE(r->type & ~VT_BYREF) : VT_EMPTY);
            *out = f;
            return S_OK;
        }
        HRESULT GetVarDesc(UINT, VARDESC** out) override {
            if (out) *out = nullptr;
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // names[0] gets the member name and the following entries get the visible parameter names.
        // Output stops at max entries.
        HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
            if (!names || !count) return E_POINTER;
            *count = 0;
            const MemberInfo* m = member(memid);
            if (!m) return TYPE_E_ELEMENTNOTFOUND;
            std::vector<std::string> all{m->name};
            for (const ParamInfo* p : visibleParams(*m)) all.push_back(p->name);
            for (UINT k = 0; k < max && k < all.size(); ++k) {
                if (!put(&names[k], all[k])) {
                    for (UINT j = 0; j < k; ++j) freeString(names[j]);
                    return E_OUTOFMEMORY;
                }
                *count = k + 1;
            }
            return S_OK;
        }
        // defaultInterface serves as the HREFTYPE: an index into infos, which GetRefTypeInfo
        // accepts. Only index 0 exists because a class lists one implemented type.
        HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* out) override {
            if (!out) return E_POINTER;
            if (!isClass_ || index != 0) return TYPE_E_ELEMENTNOTFOUND;
            *out = owner_.info.classes[index_].defaultInterface;
            return S_OK;
        }
        HRESULT GetImplTypeFlags(UINT index, INT* out) override {
            if (!out) return E_POINTER;
            if (!isClass_ || index != 0) return TYPE_E_ELEMENTNOTFOUND;
            *out = IMPLTYPEFLAG_FDEFAULT;
            return S_OK;
        }
        HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
            if (isClass_) return DISP_E_UNKNOWNNAME;
            return owner_.idsOfNames(iface(), names, count, ids);
        }
        HRESULT Invoke(void* object, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                       UINT* argErr) override {
            if (isClass_) return DISP_E_MEMBERNOTFOUND;
            return owner_.invoke(iface(), object, memid, flags, params, result, excep, argErr);
        }
        // MEMBERID_NIL describes the type itself; any other id must name a member. The help
        // context is always 0 and the help file is always null.
        HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
            if (context) *context = 0;
            if (file) *file = nullptr;
            const std::string* n = nullptr;
            const std::string* h = nullptr;
            if (memid == MEMBERID_NIL) {
                n = isClass_ ? &owner_.info.classes[index_].name : &iface().name;
                h = isClass_ ? &owner_.info.classes[index_].help : &iface().help;
            } else if (const MemberInfo* m = member(memid)) {
                n = &m->name;
                h = &m->help;
            } else {
                return TYPE_E_ELEMENTNOTFOUND;
            }
            if (!put(name, *n)) return E_OUTOFMEMORY;
            // When the second string fails, the first is freed again, so a failure leaves the
            // caller owning nothing.
            if (!put(doc, *h)) {
                if (name) freeString(*name);
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_ELEMENTNOTFOUND; }
        HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            // Only the class's own default interface resolves. Any other HREFTYPE is refused even
            // when it is in range.
            if (!isClass_ || ref >= owner_.infos.size() || ref != owner_.info.classes[index_].defaultInterface)
                return TYPE_E_ELEMENTNOTFOUND;
            *out = owner_.infos[ref];
            (*out)->AddRef();
            return S_OK;
        }
        HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** out) override {
            if (out) *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT CreateInstance(IUnknown*, REFIID, void** out) override {
            if (out) *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetMops(MEMBERID, BSTR* out) override {
            if (out) *out = nullptr;
            return S_OK;
        }
        // Classes follow interfaces in the library. Example: with 2 interfaces, class 0 reports
        // index 2.
        HRESULT GetContainingTypeLib(ITypeLib** out, UINT* index) override {
            if (!out) return E_POINTER;
            *out = &owner_.lib;
            (*out)->AddRef();
            if (index) *index = isClass_ ? UINT(owner_.info.interfaces.size()) + index_ : index_;
            return S_OK;
        }
        void ReleaseTypeAttr(TYPEATTR* a) override { delete a; }
        // Must pair with the calloc in GetFuncDesc. The block, its parameters and its pointees are
        // freed together.
        void ReleaseFuncDesc(FUNCDESC* f) override { std::free(f); }
        // Nothing to free, because GetVarDesc never allocates.
        void ReleaseVarDesc(VARDESC*) override {}

    private:
        const InterfaceInfo& iface() const { return owner_.info.interfaces[index_]; }
        // Linear scan that takes the first member with this id. It returns null for classes, which
        // have no members.
        const MemberInfo* member(MEMBERID id) const {
            if (isClass_) return nullptr;
            for (const auto& m : iface().members)
                if (m.id == id) return &m;
            return nullptr;
        }
        bool isClass_;
        UINT index_;
    };

    class Lib final : public Owned<ITypeLib, IID_ITypeLib> {
    public:
        explicit Lib(Impl& owner) : Owned(owner) {}
        UINT GetTypeInfoCount() override { return UINT(owner_.infos.size()); }
        HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (index >= owner_.infos.size()) return TYPE_E_ELEMENTNOTFOUND;
            *out = owner_.infos[index];
            (*out)->AddRef();
            return S_OK;
        }
        // Follows the infos order: indices below the interface count are interfaces, and the rest
        // are classes.
        HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
            if (!kind) return E_POINTER;
            if (index >= owner_.infos.size()) return TYPE_E_ELEMENTNOTFOUND;
            *kind = index < owner_.info.interfaces.size() ? TKIND_DISPATCH : TKIND_COCLASS;
            return S_OK;
        }
        // Scans interface IIDs, then class CLSIDs, and returns the first match with a new
        // reference.
        HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            const size_t ni = owner_.info.interfaces.size();
            for (size_t k = 0; k < owner_.infos.size(); ++k) {
                const GUID& g = k < ni ? owner_.info.interfaces[k].iid : owner_.info.classes[k - ni].clsid;
                if (g == guid) return GetTypeInfo(UINT(k), out);
            }
            return TYPE_E_ELEMENTNOTFOUND;
        }
        HRESULT GetLibAttr(TLIBATTR** out) override {
            if (!out) return E_POINTER;
            auto* a = new (std::nothrow) TLIBATTR{};
            if (!a) return E_OUTOFMEMORY;
            a->guid = owner_.info.libid;
            // Chosen from pointer width only: 8-byte pointers report 64-bit, anything else 32-bit.
            a->syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
            a->wMajorVerNum = owner_.info.major;
            a->wMinorVerNum = owner_.info.minor;
            *out = a;
            return S_OK;
        }
        HRESULT GetTypeComp(ITypeComp** out) override {
            if (out) *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
            // Index -1 describes the library itself. Other indices are passed on to that type's
            // own GetDocumentation with MEMBERID_NIL.
            if (index == -1) {
                if (context) *context = 0;
                if (file) *file = nullptr;
                if (!put(name, owner_.info.name)) return E_OUTOFMEMORY;
                if (!put(doc, owner_.info.help)) {
                    if (name) freeString(*name);
                    return E_OUTOFMEMORY;
                }
                return S_OK;
            }
            if (index < 0 || size_t(index) >= owner_.infos.size()) return TYPE_E_ELEMENTNOTFOUND;
            return owner_.infos[size_t(index)]->GetDocumentation(MEMBERID_NIL, name, doc, context, file);
        }
        // The hash argument is ignored. Names are compared case-insensitively against interfaces,
        // members, every parameter including [retval] ones, and classes; found ends up 1 on any
        // match.
        HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
            if (!found) return E_POINTER;
            *found = 0;
            for (const auto& i : owner_.info.interfaces) {
                *found |= sameNameNoCase(name, i.name);
                for (const auto& m : i.members) {
                    *found |= sameNameNoCase(name, m.name);
                    for (const auto& p : m.params) *found |= sameNameNoCase(name, p.name);
                }
            }
            for (const auto& c : owner_.info.classes) *found |= sameNameNoCase(name, c.name);
            return S_OK;
        }
        HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* count) override {
            if (count) *count = 0;
            return E_NOTIMPL;
        }
        void ReleaseTLibAttr(TLIBATTR* a) override { delete a; }
    };

    // The push order (interfaces, then classes) defines the index space that Lib, GetRefTypeInfo
    // and GetContainingTypeLib compute with.
    explicit Impl(const LibraryInfo& i) : info(i), lib(*this) {
        for (UINT k = 0; k < info.interfaces.size(); ++k) infos.push_back(new Info(*this, false, k));
        for (UINT k = 0; k < info.classes.size(); ++k) infos.push_back(new Info(*this, true, k));
    }
    // Deletes the Info objects even if clients still hold them. Module locking is what keeps a
    // client's reference from outliving this.
    ~Impl() {
        for (Info* i : infos) delete i;
    }

    HRESULT idsOfNames(const InterfaceInfo& iface, OLECHAR** names, UINT count, DISPID* ids) const;
    HRESULT invoke(const InterfaceInfo& iface, void* object, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) const;

    Lib lib;
    std::vector<Info*> infos;
};

// An unknown member still fills every id, with DISPID_UNKNOWN, and returns DISP_E_UNKNOWNNAME.
// With duplicate names the last one listed wins, because the loop does not stop at a match.
HRESULT TypeLibrary::Impl::idsOfNames(const InterfaceInfo& iface, OLECHAR** names, UINT count, DISPID* ids) const {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    const MemberInfo* m = nullptr;
    for (const auto& candidate : iface.members)
        if (sameNameNoCase(names[0], candidate.name)) m = &candidate;
    HRESULT hr = S_OK;
    ids[0] = m ? m->id : DISPID_UNKNOWN;
    if (!m) hr = DISP_E_UNKNOWNNAME;
    // Further names are the member's parameters, numbered from 0 (the result is not one).
    const auto params = m ? visibleParams(*m) : std::vector<const ParamInfo*>{};
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        for (size_t k = 0; k < params.size(); ++k)
            if (sameNameNoCase(names[i], params[k]->name)) ids[i] = DISPID(k);
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeLibrary::Impl::invoke(const InterfaceInfo& iface, void* object, DISPID memberId, WORD flags,
                                  DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) const {
    const MemberInfo* m = nullptr;
    for (const auto& candidate : iface.members)
        if (candidate.id == memberId && kindAccepts(candidate.kind, flags)) m = &candidate;
    if (!m || !m->call) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    const auto visible = visibleParams(*m);
    const UINT n = UINT(visible.size());
    // No parameter is optional: every visible one needs exactly one argument.
    if (params->cArgs < n) return DISP_E_PARAMNOTOPTIONAL;
    if (params->cArgs > n || params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    // Which argument goes to which parameter: named ones by their id, the rest in reverse order.
    std::vector<UINT> argOf(n, UINT(-1));
    for (UINT i = 0; i < params->cNamedArgs; ++i) {
        DISPID id = params->rgdispidNamedArgs ? params->rgdispidNamedArgs[i] : DISPID_UNKNOWN;
        if (id < 0 || UINT(id) >= n || argOf[UINT(id)] != UINT(-1)) return DISP_E_PARAMNOTFOUND;
        argOf[UINT(id)] = i;
    }
    // rgvarg holds arguments reversed, with named ones first. Positional arguments are therefore
    // taken from its end into the free slots left to right. Example: n 3, cArgs 3, one named arg
    // with id 0 gives argOf {0, 2, 1}.
    for (UINT j = 0, k = 0; j < params->cArgs - params->cNamedArgs; ++j, ++k) {
        while (k < n && argOf[k] != UINT(-1)) ++k;
        if (k >= n) return DISP_E_BADPARAMCOUNT;
        argOf[k] = params->cArgs - 1 - j;
    }
    std::vector<BSTR> values(m->params.size(), nullptr);
    std::vector<void*> args(m->params.size(), nullptr);
    BSTR out = nullptr;
    bool hasResult = false;
    // p walks every parameter while k walks visible ones only, so argOf lines up with
    // visibleParams. args holds a BSTR for each input, a BSTR* for each by-reference or [retval]
    // parameter.
    for (size_t p = 0, k = 0; p < m->params.size(); ++p) {
        const ParamInfo& param = m->params[p];
        if (isResult(param)) {
            args[p] = &out;
            hasResult = true;
            continue;
        }
        const UINT at = argOf[k++];
        VARIANT* v = &params->rgvarg[at];
        // One level of VARIANT indirection is followed before the type is checked.
        if (v->vt == (VT_VARIANT | VT_BYREF)) {
            if (!v->pvarVal) return E_INVALIDARG;
            v = v->pvarVal;
        }
        BSTR* ref = nullptr;
        if (v->vt == VT_BSTR) values[p] = v->bstrVal;
        else if (v->vt == (VT_BSTR | VT_BYREF)) ref = v->pbstrVal;
        else if (v->vt == VT_EMPTY) values[p] = nullptr;  // coerces to the empty text
        else {
            // argErr reports the position in rgvarg, not the parameter number.
            if (argErr) *argErr = at;
            return DISP_E_TYPEMISMATCH;
        }
        if (ref) values[p] = *ref;
        // A by-reference parameter writes back to the caller's BSTR only when the argument itself
        // came by reference. Otherwise it points at the local copy in values.
        if (param.type == (VT_BSTR | VT_BYREF)) args[p] = ref ? ref : &values[p];
        else args[p] = values[p];
    }
    HRESULT hr = m->call(object, args.data());
    // A failing call yields DISP_E_EXCEPTION, with the component's HRESULT in scode. Any partial
    // result is freed.
    if (failed(hr)) {
        freeString(out);
        if (excep) {
            std::memset(excep, 0, sizeof *excep);
            excep->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }
    if (result) {
        variantInit(result);
        // The result VARIANT takes ownership of out. Without a [retval] parameter it stays
        // VT_EMPTY.
        if (hasResult) {
            result->vt = VT_BSTR;
            result->bstrVal = out;
        }
    } else {
        freeString(out);
    }
    return S_OK;
}

TypeLibrary::TypeLibrary(const LibraryInfo& info) : impl_(new Impl(info)) {}
TypeLibrary::~TypeLibrary() { delete impl_; }

// The caller gets a reference that locks the module and must Release it.
ITypeLib* TypeLibrary::library() {
    impl_->lib.AddRef();
    return &impl_->lib;
}

// Only interface indices are valid here. Class entries are reachable through library() alone.
ITypeInfo* TypeLibrary::interfaceInfo(UINT index) {
    if (index >= impl_->info.interfaces.size()) return nullptr;
    impl_->infos[index]->AddRef();
    return impl_->infos[index];
}

HRESULT TypeLibrary::idsOfNames(UINT index, OLECHAR** names, UINT count, DISPID* ids) {
    if (index >= impl_->info.interfaces.size()) return DISP_E_UNKNOWNNAME;
    return impl_->idsOfNames(impl_->info.interfaces[index], names, count, ids);
}

HRESULT TypeLibrary::invoke(UINT index, void* object, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excep, UINT* argErr) {
    if (index >= impl_->info.interfaces.size()) return DISP_E_MEMBERNOTFOUND;
    return impl_->invoke(impl_->info.interfaces[index], object, member, flags, params, result, excep, argErr);
}

}  // namespace platform::com
