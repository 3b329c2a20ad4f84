/*
 * Gives a socket in a folder a name short enough to bind or connect to: the plain path when it
 * fits kMaxLength, else a name through /proc/self/fd for a descriptor of the folder. The object
 * owns that descriptor. The destructor and move-assignment close it, and a move hands it over so
 * only one object closes it. When no name fits, path_ stays empty and error_ says why.
 */
#include "platform/system/socket_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::system {

SocketPath::SocketPath(const std::filesystem::path& folder, const std::string& name) {
    real_ = (folder / name).string();
    // A path of exactly kMaxLength bytes still fits; only longer ones need a descriptor.
    if (real_.size() <= kMaxLength) {
        path_ = real_;
        return;
    }
    // O_NOFOLLOW refuses a folder whose last component is a symbolic link. O_PATH opens the folder
    // only so it can be named, with no read access.
    folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folderFd_ < 0) {
        error_ = "cannot open " + folder.string() + ": " + std::strerror(errno);
        return;
    }
    std::string viaFd = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + name;
    // The access check refuses the short form when /proc/self/fd does not show this descriptor.
    if (viaFd.size() > kMaxLength || ::access(("/proc/self/fd/" + std::to_string(folderFd_)).c_str(), F_OK) != 0) {
        error_ = "the socket path " + real_ + " is longer than " + std::to_string(kMaxLength) +
                 " bytes and no shorter name for it can be made";
        ::close(folderFd_);
        // Reset so the destructor does not close the descriptor a second time.
        folderFd_ = -1;
        return;
    }
    path_ = viaFd;
}

SocketPath::~SocketPath() {
    if (folderFd_ >= 0) ::close(folderFd_);
}

SocketPath::SocketPath(SocketPath&& other) noexcept
    : path_(std::move(other.path_)), real_(std::move(other.real_)), error_(std::move(other.error_)),
      folderFd_(other.folderFd_) {
    // The source is left without a descriptor, so its destructor cannot close the one now held
    // here.
    other.folderFd_ = -1;
}

SocketPath& SocketPath::operator=(SocketPath&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other's is taken, or it would stay open.
        if (folderFd_ >= 0) ::close(folderFd_);
        path_ = std::move(other.path_);
        real_ = std::move(other.real_);
        error_ = std::move(other.error_);
        folderFd_ = other.folderFd_;
        other.folderFd_ = -1;
    }
    return *this;
}

}  // namespace platform::system
