// Class md5ctl: the object, its class factory and the module's lock count.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "platform/com/registrar.h"
#include "sumkit/sumkit.h"

namespace sumkit {

// Size of the one read buffer of a digest call.
inline constexpr std::size_t kReadBlock = 65536;

// The member's work: digest of the file *filename into a new BSTR in *Md5Return.
// S_OK with 32 lowercase hex digits; S_FALSE with "ERROR" when the name is null, empty, holds a zero
// unit or cannot become a file name, when it names no regular file (a pipe, device or folder gets
// "ERROR" at once, without reading), or when the file cannot be opened or read to its end;
// E_POINTER for a null Md5Return; E_OUTOFMEMORY when the result cannot be allocated.
HRESULT digestFile(BSTR* filename, BSTR* Md5Return);

// The reading part: the whole stream in kReadBlock pieces into 32 hex digits.
enum class StreamDigest { Done, ReadError, OutOfMemory };
StreamDigest digestStream(std::FILE* f, std::string* hex);

// Objects plus class-factory references plus LockServer locks.
long moduleLockCount();

// The class factory of md5ctl (one static instance; references lock the module).
HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT canUnloadNow();

// The registration entries written for the class and removed again.
std::span<const platform::com::ScriptKey> registrationScript();

}  // namespace sumkit
