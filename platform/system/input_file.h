#pragma once
// Opening outside input (movies, music, lists, registry files, digest inputs) so that a name that
// leads to a named pipe, a device or a folder is refused at once instead of blocking in open() or
// reading for ever. Plain C++ over the C library, so the Windows build of the decoder can use it.

#include <string>

namespace platform::system {

// Opens `path` for reading and returns its descriptor (close-on-exec, blocking reads), or -1 with
// *error naming the file and the reason (errno is kept from the failing call; EINVAL for a file
// that is not a regular one). The open itself never waits for a writer.
int openInputFile(const char* path, std::string* error = nullptr);

// Whether `path` names something other than a regular file (a pipe, a device, a folder; a link is
// followed). Outputs renamed over such a name would destroy it, so writers refuse it.
bool namesSpecialFile(const char* path);

// Whether `path` names a regular file (a link is followed); false for an empty name, a missing
// one, or a pipe, device or folder.
bool regularFileExists(const std::string& path);

// Whether `a` and `b` name one file however they are spelt: the same device and inode once links
// are followed. A name that leads to nothing is no file, so it is never the same as another.
// Writers compare each output with every input before they write.
bool sameFile(const char* a, const char* b);

}  // namespace platform::system
