/*
 * Opens outside input and answers questions about names, with each function written once for
 * Windows and once for POSIX under the _WIN32 switch. openInputFile opens first and then checks
 * the open descriptor, so the check and the later reads concern one file. The other three
 * functions ask by name through stat, which follows links. Every function returns -1 or false for
 * a null path instead of passing it to the C library.
 */
#include "platform/system/input_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform::system {

namespace {
// Writes nothing when the caller passed no string, so every function here accepts a null error
// pointer.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}
}  // namespace

#ifdef _WIN32

int openInputFile(const char* path, std::string* error) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // _O_NOINHERIT keeps the descriptor out of child processes, as O_CLOEXEC does in the POSIX
    // version.
    const int fd = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        setError(error, std::string("cannot open ") + path + ": " + std::strerror(errno));
        return -1;
    }
    struct _stat64 st {};
    // The type is read from the open descriptor, not the name, so a name swapped after the check
    // cannot turn what is read into something else.
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        setError(error, std::string(path) + " is not a regular file");
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool namesSpecialFile(const char* path) {
    struct _stat64 st {};
    return path && ::_stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG;
}

bool regularFileExists(const std::string& path) {
    struct _stat64 st {};
    return ::_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool sameFile(const char* a, const char* b) {
    // No inode numbers here: the full paths, compared as the file system does (any letter case).
    char fa[_MAX_PATH], fb[_MAX_PATH];
    struct _stat64 sa {
    }, sb{};
    // Both names must exist first: _fullpath builds a path for a missing name too, and two missing
    // names would otherwise compare equal.
    if (!a || !b || ::_stat64(a, &sa) != 0 || ::_stat64(b, &sb) != 0) return false;
    if (!::_fullpath(fa, a, _MAX_PATH) || !::_fullpath(fb, b, _MAX_PATH)) return false;
    return ::_stricmp(fa, fb) == 0;
}

#else

int openInputFile(const char* path, std::string* error) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // Without O_NONBLOCK a pipe blocks here until someone opens it for writing; a device's open
    // may wait for a carrier. Whatever it is, it is looked at before anything is read.
    int fd;
    // An open interrupted by a signal is retried; any other failure is reported at once.
    do fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno is saved before strerror and the string building, which may change it, and
        // restored so the caller sees the open's own error.
        const int e = errno;
        setError(error, std::string("cannot open ") + path + ": " + std::strerror(e));
        errno = e;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, std::string(path) + " is not a regular file");
        errno = EINVAL;
        return -1;
    }
    // The descriptor is now known to be a regular file, so O_NONBLOCK is cleared to give callers
    // blocking reads. A failure here closes the descriptor rather than returning it half set up.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        setError(error, std::string("cannot open ") + path + ": " + std::strerror(e));
        errno = e;
        return -1;
    }
    return fd;
}

bool namesSpecialFile(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

bool regularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    if (!a || !b || ::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    // The device and the inode number are both compared, because inode numbers repeat across file
    // systems.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

#endif

}  // namespace platform::system
