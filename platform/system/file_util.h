#pragma once
// File helpers every deliverable shares: outputs written beside their target and renamed into
// place, private temporary folders, and tree removal that never follows links.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <sys/types.h>

namespace platform::system {

namespace fs = std::filesystem;

// An output file that appears under its final name only when commit() succeeds. Until then the
// bytes go to a hidden temporary in the same folder; destroying an uncommitted file removes it,
// so a failure or cancel leaves any earlier file under the target name as it was.
class AtomicFile {
public:
    explicit AtomicFile(fs::path target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    // The system's error number of the failure error() describes; 0 when none set one.
    int errorCode() const { return errorCode_; }
    const fs::path& target() const { return target_; }
    // A writer that works by name may fill or even replace the temporary; commit() renames
    // whatever is under this name then.
    const fs::path& tempPath() const { return temp_; }
    int fd() const { return fd_; }

    // Writes all bytes or fails (error() says why).
    bool write(std::span<const uint8_t> bytes);
    bool write(const void* data, size_t size);
    // Writes at an absolute offset (for patching reserved headers).
    bool writeAt(uint64_t offset, const void* data, size_t size);
    uint64_t size() const { return written_; }

    // Appends the whole content of the regular file `source` (copied in the kernel where it can).
    bool copyFrom(const fs::path& source);

    // Whether commit() first flushes the bytes to the disk. Scratch copies in the work folder,
    // which a crash may lose anyway, skip it.
    enum class Flush { ToDisk, Skip };
    // Flushes, closes and renames over the target. The temporary keeps the target's permission
    // bits when a target already exists.
    bool commit(Flush flush = Flush::ToDisk);
    // The same, but only when no file of the target's name exists (checked and renamed in one
    // step); otherwise it fails with EEXIST and the temporary stays for discard().
    bool commitWithoutReplacing();
    // Instead of what was written, puts a second link to `source`'s file (a symlink is followed)
    // over the target, in one rename. Fails where links are refused (another file system); the
    // target is then as it was and this file is spent.
    bool commitLinkTo(const fs::path& source);
    // Drops the temporary.
    void discard();

private:
    bool fail(const std::string& what);
    bool flushAndClose(Flush flush = Flush::ToDisk);

    fs::path target_;
    fs::path temp_;
    int fd_ = -1;
    uint64_t written_ = 0;
    bool committed_ = false;
    std::string error_;
    int errorCode_ = 0;
};

// The process's file creation mask, read without changing it: other threads may be creating files
// at any moment, and a mask set to 0 even briefly would give theirs mode 0666 or 0777.
mode_t currentUmask();

// Writes `bytes` to `target` through an AtomicFile.
bool writeFileAtomic(const fs::path& target, std::span<const uint8_t> bytes, std::string* error = nullptr);

// Reads a whole regular file, refusing files larger than maxBytes (and at once a pipe, device or
// folder: openInputFile).
std::optional<std::string> readFile(const fs::path& path, uint64_t maxBytes = UINT64_MAX, std::string* error = nullptr);
// The first maxBytes of a regular file (all of a shorter one), refusing what readFile refuses.
std::optional<std::string> readFileHead(const fs::path& path, uint64_t maxBytes, std::string* error = nullptr);

// Creates `dir` (and missing parents) and makes sure it is a real folder owned by this user with
// mode 0700. Refuses a symlink or a folder owned by someone else.
bool ensurePrivateDir(const fs::path& dir, std::string* error = nullptr);

// The user's private temporary folder for `app`: <system temp>/<app>-<uid>, mode 0700, owner
// checked. The system temp is $TMPDIR when set, else /tmp.
std::optional<fs::path> privateTempRoot(const std::string& app, std::string* error = nullptr);

// The user's private folder for `app`'s run-time files (instance locks and sockets):
// $XDG_RUNTIME_DIR/<app> when that variable names an absolute folder owned by this user and closed
// to others; otherwise privateTempRoot(app). Each login session (and each test run with its own
// XDG_RUNTIME_DIR) thus has its own instance.
std::optional<fs::path> privateRuntimeDir(const std::string& app, std::string* error = nullptr);

// Removes a file or a whole tree without following symlinks (a link is removed, never its target).
bool removeTreeNoFollow(const fs::path& path, std::string* error = nullptr);

// Removes the temporaries that AtomicFile left in `dir` for targets accepted by `isTarget` after
// its writer died: only regular files of this user named exactly ".<kept>.tmp" + 6 letters or
// digits, and only when no writer holds them (an open AtomicFile keeps its temporary locked).
// `isTarget` is given <kept>: the target's file name, or for a long one the beginning its
// temporary carries (temporaryStem in temp_name.h). Returns how many were removed.
int removeStaleTemporaries(const fs::path& dir, const std::function<bool(const std::string& target)>& isTarget);

// Reads up to n bytes at `offset`, going on after short reads and interruptions; how many came
// (fewer at the end of the file or on an error).
size_t readSomeAt(int fd, uint64_t offset, void* out, size_t n);
// Exactly n bytes at `offset`, or false.
inline bool readExactAt(int fd, uint64_t offset, void* out, size_t n) { return readSomeAt(fd, offset, out, n) == n; }

// Moves a file, falling back to copy and delete across file systems.
bool moveFile(const fs::path& from, const fs::path& to, std::string* error = nullptr);

// A fresh, unused name "<prefix>XXXXXX<suffix>" in `dir`; the file is created empty so that no one
// else takes the name.
std::optional<fs::path> reserveUniqueName(const fs::path& dir, const std::string& prefix, const std::string& suffix,
                                          std::string* error = nullptr);

// The system's text for an error number, in the words our messages use where it matters: EFBIG
// (a write past the process's file size limit) is "file size limit reached".
std::string systemErrorText(int code);

// Makes a write past the file size limit fail with EFBIG, reported by the writer, instead of
// ending the program without a word (SIGXFSZ). For programs, at their start; children get the
// default handling back (process.h).
void ignoreFileSizeSignal();

}  // namespace platform::system
