// A type library built from a plain description compiled into the component: the interfaces with
// their members (names, dispatch ids, parameters, result, help strings) and the classes, handed
// out as ITypeLib and ITypeInfo, and the IDispatch work driven by it (names to dispatch ids, and
// Invoke with the arguments checked and converted by the description).
#pragma once

#include <string>
#include <vector>

#include "platform/com/type_info.h"

namespace platform::com {

struct ParamInfo {
    std::string name;
    VARTYPE type;  // VT_BSTR, or VT_BSTR | VT_BYREF for a pointer to one
    USHORT flags;  // PARAMFLAG_*; an [out, retval] parameter becomes the result of a dispatch call
};

struct MemberInfo {
    std::string name;
    DISPID id;
    INVOKEKIND kind;
    std::vector<ParamInfo> params;
    std::string help;
    // Calls the member on an object of the interface with one pointer per parameter, in order.
    HRESULT (*call)(void* object, void** args);
};

struct InterfaceInfo {
    std::string name;
    IID iid;
    std::string help;
    WORD flags;      // TYPEFLAG_*
    UINT firstSlot;  // vtable slot of the first member (7 after IDispatch)
    std::vector<MemberInfo> members;
};

struct ClassInfo {
    std::string name;
    CLSID clsid;
    std::string help;
    UINT defaultInterface;  // index into LibraryInfo::interfaces
};

struct LibraryInfo {
    std::string name;
    GUID libid;
    WORD major, minor;
    std::string help;
    std::vector<InterfaceInfo> interfaces;
    std::vector<ClassInfo> classes;
    // References handed out keep the component's module loaded.
    void (*lock)();
    void (*unlock)();
};

// The library for a description that lives as long as the module. Type information comes first
// for the interfaces, then for the classes. Every reference taken locks the module.
class TypeLibrary {
public:
    explicit TypeLibrary(const LibraryInfo& info);
    ~TypeLibrary();
    TypeLibrary(const TypeLibrary&) = delete;
    TypeLibrary& operator=(const TypeLibrary&) = delete;

    // AddRef'd.
    ITypeLib* library();
    ITypeInfo* interfaceInfo(UINT index);

    // IDispatch::GetIDsOfNames and Invoke of an object of interface `index`, by its description.
    HRESULT idsOfNames(UINT index, OLECHAR** names, UINT count, DISPID* ids);
    HRESULT invoke(UINT index, void* object, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform::com
