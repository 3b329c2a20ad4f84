/*
 * Writes files through a temporary in the same folder that is renamed over the target, reads whole
 * files or their first bytes under a size limit, prepares per-user private folders, and removes
 * trees and leftovers. AtomicFile creates a locked ".name.tmpXXXXXX" temporary that carries the
 * target's permissions, takes writes or a copy, then commit flushes, closes and renames it; the
 * destructor discards it unless it was committed. removeStaleTemporaries looks for that same name
 * pattern and deletes a temporary only when no writer still holds its lock. Failures are kept as
 * text built from errno, and EFBIG gets its own wording.
 */
#include "platform/system/file_util.h"

#include "platform/system/input_file.h"
#include "platform/system/temp_name.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::system {

namespace {
// A null `error` means the caller wants no text.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}
// Reads errno when called, so it has to come straight after the failing call, before anything else
// can change errno.
std::string errnoText(const std::string& what) { return what + ": " + systemErrorText(errno); }

// Taken while the program loads, before any thread runs: setting the mask and back is safe only
// then. Serves where /proc cannot be read.
const mode_t kUmaskAtLoad = [] {
    // No call reads the mask without setting it: setting 0 returns the old mask, which the next
    // line puts back.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}();
}  // namespace

// Falls back to the mask taken at load when /proc cannot be opened, has no Umask line, or holds a
// value that does not parse or is above 0777.
mode_t currentUmask() {
    // The kernel shows the mask without touching it ("Umask:\t0022").
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Umask:", 6) != 0) continue;
            char* end = nullptr;
            // Octal, and strtoul skips the tab: "\t0022" gives 18, which is 022.
            const unsigned long m = std::strtoul(line + 6, &end, 8);
            std::fclose(f);
            // `end` still at line + 6 means no digits were read.
            if (end != line + 6 && m <= 0777) return mode_t(m);
            return kUmaskAtLoad;
        }
        std::fclose(f);
    }
    return kUmaskAtLoad;
}

// On failure fd_ stays negative and error_ keeps the reason, which the later calls report.
AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    fs::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    // A long target name is cut in the temporary's so that the temporary is a legal name too.
    std::string name(1, '.');
    // For target "dir/a.txt" the pattern is "dir/.a.txt.tmpXXXXXX"; the leading dot, ".tmp" and
    // the six random characters are exactly what removeStaleTemporaries matches.
    name += temporaryStem(target_.filename().string(), fileNameLimit(dir.string()));
    name += ".tmpXXXXXX";
    std::string pattern = (dir / name).string();
    // mkostemp rewrites the X's in place, so it needs a writable, NUL-terminated copy; afterwards
    // buf holds the real name.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // Not inherited by child processes: a child that outlives us must not keep the lock.
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        errorCode_ = errno;
        error_ = errnoText("cannot create a temporary file in " + dir.string());
        return;
    }
    // Held while the file is written, so a sweep for leftovers knows it is still in use.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    temp_ = fs::path(buf.data());
    // An existing target's mode, setuid, setgid and sticky bits included, is copied; otherwise the
    // mode a plain create would get, e.g. 0666 under umask 022 gives 0644, in place of mkostemp's
    // 0600.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
    else ::fchmod(fd_, 0666 & ~currentUmask());
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

// Records errno first, so it must be called straight after the failing call.
bool AtomicFile::fail(const std::string& what) {
    errorCode_ = errno;
    error_ = errnoText(what);
    return false;
}

// Loops over short writes and retries on EINTR; written_ counts every byte written, including
// those before a failure partway through.
bool AtomicFile::write(const void* data, size_t size) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "file is not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write to " + temp_.string());
        }
        p += n;
        size -= size_t(n);
        written_ += uint64_t(n);
    }
    return true;
}

bool AtomicFile::write(std::span<const uint8_t> bytes) { return write(bytes.data(), bytes.size()); }

// pwrite leaves the file offset where it is and does not add to written_, so it can patch bytes
// already written without moving later appends; it sets no error text when the file is not open.
bool AtomicFile::writeAt(uint64_t offset, const void* data, size_t size) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write to " + temp_.string());
        }
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Appends the source at the temporary's current offset.
bool AtomicFile::copyFrom(const fs::path& source) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "file is not open";
        return false;
    }
    const int in = openInputFile(source.c_str(), &error_);
    if (in < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    // In the kernel first; where the file systems cannot, through a buffer from where it stopped.
    for (;;) {
        // Null offsets use and advance both files' own offsets, so the buffered fallback below
        // picks up where the kernel copy stopped; each call moves at most 1 GiB, and 0 means the
        // source has ended.
        const ssize_t n = ::copy_file_range(in, nullptr, fd_, nullptr, size_t(1) << 30, 0);
        if (n > 0) {
            written_ += uint64_t(n);
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these files; any other error is a real
        // failure.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail("copy " + source.string());
        break;
    }
    // Goes through write(), which also adds to written_.
    std::vector<char> buf(size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("read " + source.string());
        }
        if (!write(buf.data(), size_t(n))) return false;
    }
}

// fd_ is cleared before close so that discard never closes it again; temp_ is kept, so discard can
// still remove the file.
bool AtomicFile::flushAndClose(Flush flush) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "file is not open";
        return false;
    }
    // With ToDisk the data reaches the disk before the rename makes the target name point at it.
    if (flush == Flush::ToDisk && ::fsync(fd_) != 0) return fail("flush " + temp_.string());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("close " + temp_.string());
    return true;
}

// rename replaces the target in one step; on failure the temporary stays until discard or the
// destructor removes it.
bool AtomicFile::commit(Flush flush) {
    if (!flushAndClose(flush)) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("rename to " + target_.string());
    committed_ = true;
    return true;
}

// RENAME_NOREPLACE makes the rename fail with EEXIST when the target already exists.
bool AtomicFile::commitWithoutReplacing() {
    if (!flushAndClose()) return false;
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return fail("rename to " + target_.string());
        // A file system without the flag: a hard link is refused just as well when the name exists.
        if (::link(temp_.c_str(), target_.c_str()) != 0) return fail("rename to " + target_.string());
        ::unlink(temp_.c_str());
    }
    committed_ = true;
    return true;
}

// The target ends up as a hard link to `source`; anything written to the temporary is dropped.
bool AtomicFile::commitLinkTo(const fs::path& source) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "file is not open";
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    // The name stays ours: the link takes it the moment the empty temporary leaves it.
    ::unlink(temp_.c_str());
    // AT_SYMLINK_FOLLOW links to what a symlink `source` points to, not to the link itself.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // The name has already been unlinked and may belong to someone else by now, so discard
        // must not unlink it.
        temp_.clear();
        return fail("link " + source.string());
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("rename to " + target_.string());
    committed_ = true;
    return true;
}

// A second call does nothing more.
void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // After a commit the temporary's name no longer refers to our file.
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
    temp_.clear();
}

bool writeFileAtomic(const fs::path& target, std::span<const uint8_t> bytes, std::string* error) {
    AtomicFile f(target);
    if (!f.write(bytes) || !f.commit()) {
        setError(error, f.error());
        return false;
    }
    return true;
}

namespace {

// A larger file is refused, or its first maxBytes read when `head` is set.
std::optional<std::string> readRegular(const fs::path& path, uint64_t maxBytes, bool head, std::string* error) {
    // `path` is opened through openInputFile, which also supplies the error text when that fails.
    const int fd = openInputFile(path.c_str(), error);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setError(error, errnoText("cannot read " + path.string()));
        return std::nullopt;
    }
    // With `head` a larger file is cut short: a 10-byte file with maxBytes 4 gives its first 4
    // bytes.
    if (uint64_t(st.st_size) > maxBytes && !head) {
        setError(error, path.string() + " is too large");
        return std::nullopt;
    }
    std::string out(size_t(std::min<uint64_t>(uint64_t(st.st_size), maxBytes)), '\0');
    // A short read, such as from a file that shrank after fstat, counts as a failure.
    if (readSomeAt(fd, 0, out.data(), out.size()) != out.size()) {
        setError(error, "cannot read " + path.string());
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::string> readFile(const fs::path& path, uint64_t maxBytes, std::string* error) {
    return readRegular(path, maxBytes, false, error);
}

std::optional<std::string> readFileHead(const fs::path& path, uint64_t maxBytes, std::string* error) {
    return readRegular(path, maxBytes, true, error);
}

bool ensurePrivateDir(const fs::path& dir, std::string* error) {
    std::error_code ec;
    // Parent errors are ignored here; the mkdir below reports any failure.
    if (dir.has_parent_path() && !fs::exists(dir.parent_path(), ec)) fs::create_directories(dir.parent_path(), ec);
    // The umask can only narrow 0700; EEXIST falls through to the checks on whatever stands there.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, errnoText("cannot create " + dir.string()));
        return false;
    }
    struct stat st {};
    // lstat, so a symlink is seen as a link and never followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        setError(error, errnoText("cannot inspect " + dir.string()));
        return false;
    }
    // Someone else may have put the name there first: what stands there is named, and why it is
    // not ours to use.
    if (S_ISLNK(st.st_mode)) {
        setError(error, dir.string() + " is not a private folder: it is a link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, dir.string() + " is not a private folder: it is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(error, dir.string() + " is not a private folder: it belongs to another user");
        return false;
    }
    // Any mode other than exactly 0700 is reset, whether wider or narrower.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        setError(error, errnoText("cannot make " + dir.string() + " private"));
        return false;
    }
    return true;
}

std::optional<fs::path> privateTempRoot(const std::string& app, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    // One folder per effective user, e.g. app "x" with uid 1000 gives "/tmp/x-1000".
    fs::path dir = base / (app + "-" + std::to_string(::geteuid()));
    if (!ensurePrivateDir(dir, error)) return std::nullopt;
    return dir;
}

std::optional<fs::path> privateRuntimeDir(const std::string& app, std::string* error) {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is taken.
    if (env && *env == '/') {
        // Never create the runtime folder itself: the session owns it. One that is not ours or
        // open to others is ignored, as the base directory rules ask.
        struct stat st {};
        // The folder must be a real directory, owned by us, with no group or other permission bits
        // set.
        if (::lstat(env, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
            fs::path dir = fs::path(env) / app;
            if (!ensurePrivateDir(dir, error)) return std::nullopt;
            return dir;
        }
    }
    return privateTempRoot(app, error);
}

// A path that is already missing counts as success; a link is removed as a link, never through it.
bool removeTreeNoFollow(const fs::path& path, std::string* error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        // directory_iterator does not follow symlinks into their targets when we lstat each entry.
        std::vector<fs::path> entries;
        // The names are collected first so that deletions do not disturb the listing.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec) {
            setError(error, "cannot list " + path.string() + ": " + ec.message());
            return false;
        }
        bool ok = true;
        // Removal goes on past failed entries; `error` holds the last message.
        for (const auto& e : entries) ok = removeTreeNoFollow(e, error) && ok;
        // Fails when any entry could not be removed.
        if (::rmdir(path.c_str()) != 0) {
            setError(error, errnoText("cannot remove " + path.string()));
            return false;
        }
        return ok;
    }
    if (::unlink(path.c_str()) != 0) {
        setError(error, errnoText("cannot remove " + path.string()));
        return false;
    }
    return true;
}

// Returns fewer than n bytes at end of file or on an error other than EINTR; callers compare the
// count with n. The file offset is left unchanged.
size_t readSomeAt(int fd, uint64_t offset, void* out, size_t n) {
    size_t got = 0;
    char* p = static_cast<char*>(out);
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

// Across file systems (EXDEV) the file is copied through an AtomicFile and the source removed
// afterwards; a failure to remove the source is ignored, so it can remain.
bool moveFile(const fs::path& from, const fs::path& to, std::string* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        setError(error, errnoText("cannot move " + from.string()));
        return false;
    }
    AtomicFile copy(to);
    if (!copy.copyFrom(from) || !copy.commit()) {
        setError(error, "cannot move " + from.string() + " to " + to.string() + ": " + copy.error());
        return false;
    }
    std::error_code ec;
    fs::remove(from, ec);
    return true;
}

int removeStaleTemporaries(const fs::path& dir, const std::function<bool(const std::string& target)>& isTarget) {
    static const std::string kMark = ".tmp";
    constexpr size_t kRandom = 6;
    int removed = 0;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    const uid_t me = ::geteuid();
    for (const std::string& name : names) {
        // At least a dot, one character of target name, ".tmp" and six random characters, 12 in
        // all.
        if (name.size() < 1 + 1 + kMark.size() + kRandom || name.front() != '.') continue;
        // For ".a.txt.tmpAb3dE9" (16 characters) mark is 16 - 6 - 4 = 6, and the target name is
        // "a.txt".
        size_t mark = name.size() - kRandom - kMark.size();
        if (name.compare(mark, kMark.size(), kMark) != 0) continue;
        bool random = true;
        for (size_t i = mark + kMark.size(); i < name.size(); ++i) {
            char c = name[i];
            random &= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }
        // isTarget decides which targets' temporaries may be swept.
        if (!random || !isTarget(name.substr(1, mark - 1))) continue;
        fs::path path = dir / name;
        struct stat st {};
        // Only regular files owned by the effective user are candidates.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        // O_NOFOLLOW refuses a link swapped in after the lstat, and O_NONBLOCK keeps the open from
        // blocking.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        // Still the same file, and no writer holds it.
        bool stale = ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
                     ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

// mkstemps creates an empty file under a unique name; closing it leaves the file in place, so the
// name stays reserved.
std::optional<fs::path> reserveUniqueName(const fs::path& dir, const std::string& prefix, const std::string& suffix,
                                          std::string* error) {
    std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // The suffix length tells mkstemps where the X's end.
    int fd = ::mkstemps(buf.data(), int(suffix.size()));
    if (fd < 0) {
        setError(error, errnoText("cannot reserve a name in " + dir.string()));
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(buf.data());
}

std::string systemErrorText(int code) {
    // EFBIG is what write() returns when SIGXFSZ is ignored and the file size limit is hit.
    if (code == EFBIG) return "file size limit reached";
    return std::strerror(code);
}

// The default action of SIGXFSZ ends the process; ignored, an oversized write fails with EFBIG and
// is reported like any other error.
void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform::system
