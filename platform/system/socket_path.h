#pragma once
// Local socket addresses are limited to 107 bytes; a private folder under a deep $XDG_RUNTIME_DIR
// or $TMPDIR can be longer. A SocketPath names the socket `name` in `folder` by a path that fits:
// the plain path when it does, else the folder reached through this process's descriptor of it
// (/proc/self/fd/N/name), which is the same file and so cannot clash with another folder's
// socket. The descriptor stays open as long as the SocketPath lives.

#include <filesystem>
#include <string>

namespace platform::system {

class SocketPath {
public:
    // The longest path a local socket address holds.
    static constexpr size_t kMaxLength = 107;

    SocketPath() = default;
    SocketPath(const std::filesystem::path& folder, const std::string& name);
    ~SocketPath();
    SocketPath(const SocketPath&) = delete;
    SocketPath& operator=(const SocketPath&) = delete;
    SocketPath(SocketPath&& other) noexcept;
    SocketPath& operator=(SocketPath&& other) noexcept;

    // The path to bind or connect to; empty (with error()) when none fits.
    const std::string& path() const { return path_; }
    // The socket's real place, for messages.
    const std::string& realPath() const { return real_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string real_;
    std::string error_;
    int folderFd_ = -1;
};

}  // namespace platform::system
