/*
 * Gives each running process a folder of its own under a shared root, named prefix, process
 * number, a dash and six random characters, and keeps it locked through an open descriptor of the
 * folder held with flock. The descriptors live in a map guarded by gLocksMutex: makeProcessFolder
 * adds one and removeProcessFolder closes it, which releases the lock. removeStaleProcessFolders
 * parses names with isProcessFolderName, skips numbers still in use and removes a folder only when
 * it can take the lock itself. recordOutput and recordedOutputs keep a NUL-separated list of
 * output paths inside a folder, rewritten whole on each change.
 */
#include "platform/system/process_folder.h"

#include "platform/system/file_util.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::system {

namespace {
// Length of the tail mkdtemp fills in place of the six Xs in makeProcessFolder;
// isProcessFolderName requires exactly this many characters after the dash.
constexpr size_t kRandom = 6;

// The locks this process holds, by folder; each is an open descriptor of the folder itself.
std::mutex gLocksMutex;
// A function-local static, built on first use; read and changed only with gLocksMutex held.
std::map<std::string, int>& heldLocks() {
    static std::map<std::string, int> locks;
    return locks;
}

bool isRandomChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
}  // namespace

bool isProcessFolderName(const std::string& name, const std::string& prefix, long* pid) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t dash = name.find('-', prefix.size());
    // At least one and at most nine digits, so the number stays below one billion and cannot
    // overflow a long. For prefix "app-", "app-1234-aB3xYz" has its dash at 8 and length 8 + 1 + 6
    // = 15.
    if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 9) return false;
    if (name.size() != dash + 1 + kRandom) return false;
    long number = 0;
    for (size_t i = prefix.size(); i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + (name[i] - '0');
    }
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!isRandomChar(name[i])) return false;
    // *pid is written only when the whole name matches.
    if (pid) *pid = number;
    return true;
}

std::optional<fs::path> makeProcessFolder(const fs::path& root, const std::string& prefix, std::string* error) {
    std::string pattern = (root / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp rewrites its argument in place, so it needs a writable NUL-ended copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        if (error) *error = "cannot create a folder in " + root.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    fs::path dir(buf.data());
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this process executes.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that cannot be locked is removed again, so no unlocked folder with this process's
    // number is left behind.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = "cannot lock " + dir.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::rmdir(dir.c_str());
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(gLocksMutex);
    // The descriptor stays open; the lock lasts until it is closed.
    heldLocks()[dir.string()] = fd;
    return dir;
}

int removeStaleProcessFolders(const fs::path& root, const std::string& prefix,
                              const std::function<void(const fs::path&)>& beforeRemoval) {
    std::error_code ec;
    std::vector<std::string> names;
    // Names are gathered first so that removals do not disturb the listing; an error while listing
    // ends it with the names read so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    const uid_t me = ::geteuid();
    int removed = 0;
    for (const std::string& name : names) {
        long pid = 0;
        if (!isProcessFolderName(name, prefix, &pid)) continue;
        // A number that runs again (reused, or in another process namespace) keeps its folder.
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const fs::path path = root / name;
        struct stat st {};
        // lstat, so a link named like a process folder is skipped rather than followed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Comparing device and inode of the opened folder with the lstat result skips it if the
        // name was replaced between the two calls.
        struct stat held {};
        // Still the same folder, and no running instance holds it.
        const bool stale = ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && beforeRemoval) beforeRemoval(path);
        // The count includes only removals that succeed; the descriptor, and the lock taken on it,
        // are closed after the removal.
        if (stale && removeTreeNoFollow(path)) ++removed;
        ::close(fd);
    }
    return removed;
}

namespace {
// The outputs a process notes, one absolute path after another, each ended by a NUL byte (a file
// name may hold any other byte).
constexpr const char* kOutputRecord = "outputs";
// 1 MiB bound on the record, used both when reading and when writing it.
constexpr uint64_t kMaxOutputRecordBytes = 1 << 20;
}  // namespace

std::vector<fs::path> recordedOutputs(const fs::path& folder) {
    std::vector<fs::path> out;
    const fs::path record = folder / kOutputRecord;
    struct stat st {};
    if (::lstat(record.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return out;
    auto bytes = readFile(record, kMaxOutputRecordBytes);
    if (!bytes) return out;
    size_t from = 0;
    // Entries are split on NUL; empty ones are dropped and bytes after the last NUL are ignored,
    // so "a\0\0b\0c" gives a and b.
    for (size_t nul; (nul = bytes->find('\0', from)) != std::string::npos; from = nul + 1)
        if (nul > from) out.emplace_back(bytes->substr(from, nul - from));
    return out;
}

// Reads the current list, returns true at once when the absolute path is already there, otherwise
// rebuilds the full text with the new path last and replaces the file through writeFileAtomic. The
// comparison is by path, not by file.
bool recordOutput(const fs::path& folder, const fs::path& output, std::string* error) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    if (ec || absolute.empty()) {
        if (error) *error = "no absolute path for " + output.string();
        return false;
    }
    std::string bytes;
    for (const fs::path& p : recordedOutputs(folder)) {
        if (p == absolute) return true;
        bytes += p.string();
        bytes += '\0';
    }
    bytes += absolute.string();
    bytes += '\0';
    // Kept within the same limit recordedOutputs reads with.
    if (bytes.size() > kMaxOutputRecordBytes) {
        if (error) *error = "too many outputs noted in " + folder.string();
        return false;
    }
    return writeFileAtomic(folder / kOutputRecord,
                           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                           error);
}

bool removeProcessFolder(const fs::path& dir, std::string* error) {
    // The folder is removed first and its descriptor closed afterwards, whether or not removal
    // succeeded; the map key must match the path string makeProcessFolder returned, and a folder
    // not in the map is only removed.
    const bool ok = removeTreeNoFollow(dir, error);
    std::lock_guard<std::mutex> lock(gLocksMutex);
    auto it = heldLocks().find(dir.string());
    if (it != heldLocks().end()) {
        ::close(it->second);
        heldLocks().erase(it);
    }
    return ok;
}

}  // namespace platform::system
