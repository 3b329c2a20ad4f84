// Conversion driver: buffered input, frame loop, WAV output through a temporary file.
#include "sonify/convert.h"

#include "platform/avi/riff_format.h"
#include "platform/mpeg_audio/tags.h"
#include "platform/system/input_file.h"
#include "platform/system/temp_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "sonify/sonify.h"

namespace sonify {

// The library is the WAV side of the decoder core.
using namespace platform::mpeg_audio;

namespace {

constexpr size_t kBufferBytes = 60000;
constexpr size_t kWriteThreshold = 55000;
constexpr int kRefillThreshold = 2500;

#ifdef _WIN32
using ssize_type = int;
int openNew(const char* p) { return _open(p, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE); }
ssize_type readSome(int fd, void* b, size_t n) { return _read(fd, b, unsigned(n)); }
ssize_type writeSome(int fd, const void* b, size_t n) { return _write(fd, b, unsigned(n)); }
int closeFd(int fd) { return _close(fd); }
int64_t seekTo(int fd, int64_t off, int whence) { return _lseeki64(fd, off, whence); }
int processId() { return _getpid(); }
bool replaceFile(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }
#else
using ssize_type = ssize_t;
int openNew(const char* p) { return ::open(p, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666); }
ssize_type readSome(int fd, void* b, size_t n) { return ::read(fd, b, n); }
ssize_type writeSome(int fd, const void* b, size_t n) { return ::write(fd, b, n); }
int closeFd(int fd) { return ::close(fd); }
int64_t seekTo(int fd, int64_t off, int whence) { return ::lseek(fd, off_t(off), whence); }
int processId() { return int(::getpid()); }
bool replaceFile(const char* from, const char* to) { return ::rename(from, to) == 0; }
#endif

// Why the last write of this thread failed, handed to the caller in errno.
thread_local int lastWriteError = 0;

#ifndef _WIN32
// A write past the file size limit would end the host with SIGXFSZ. The host's signal handling is
// not ours to change: the signal is held back for this thread while it writes and taken away again
// when the write raised it, so the write fails with EFBIG instead.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld() {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &signal_, &saved_);
        sigset_t pending;
        ::sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGXFSZ) == 1;
    }
    ~FileSizeSignalHeld() {
        const int keep = errno;
        sigset_t pending;
        if (!pendingBefore_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
            const timespec now{0, 0};
            while (::sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {}
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        errno = keep;
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t signal_{};
    sigset_t saved_{};
    bool pendingBefore_ = false;
};
#endif

// Writes everything or reports failure; counts only what was stored.
bool writeAll(int fd, const uint8_t* data, size_t size) {
#ifndef _WIN32
    FileSizeSignalHeld held;
#endif
    while (size > 0) {
        ssize_type n = writeSome(fd, data, std::min<size_t>(size, 1u << 30));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            lastWriteError = errno;
            return false;
        }
        if (n == 0) {
            lastWriteError = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The per-call input state.
struct Input {
    int fd = -1;
    ReadFn read = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    size_t pos = 0;
    int64_t unread = 0;
    int threshold = kRefillThreshold;
    bool eof = false;
    bool failed = false;

    // false after a read error.
    bool refill() {
        if (unread < 0) unread = 0;
        if (unread >= threshold || eof) return true;
        std::memmove(buffer.get(), buffer.get() + pos, size_t(unread));
        pos = 0;
        while (size_t(unread) < kBufferBytes) {
            ssize_type n = read ? ssize_type(read(fd, buffer.get() + unread, kBufferBytes - size_t(unread)))
                                : readSome(fd, buffer.get() + unread, kBufferBytes - size_t(unread));
            if (n < 0) {
                if (errno == EINTR) continue;
                threshold = 0;
                failed = true;
                std::fputs("\n FILE_READ_ERROR\n", stdout);
                std::fflush(stdout);
                return false;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            unread += n;
        }
        return true;
    }
    // Passes over `n` bytes (a tag may be far larger than the buffer); false when the input ends
    // or fails first.
    bool skip(uint64_t n) {
        while (true) {
            const uint64_t here = std::min<uint64_t>(n, uint64_t(std::max<int64_t>(unread, 0)));
            pos += size_t(here);
            unread -= int64_t(here);
            n -= here;
            if (n == 0) return refill();
            if (eof || !refill()) return false;
        }
    }
    ~Input() {
        if (fd >= 0) closeFd(fd);
    }
};

// The temporary output that replaces the target only when complete. Where the file system allows,
// it is an unnamed file that gets a name only once it is whole, so a process killed mid-way
// leaves nothing behind; otherwise it is "<target>.part-<pid>-<n>", and such files left by a
// process that no longer runs are removed by the next conversion to the same target.
struct Output {
    std::string target;
    std::string temp;  // named temporary, once there is one
    int fd = -1;
    bool committed = false;

    bool create(const std::string& path) {
        target = path;
        removeStaleParts();
#if defined(O_TMPFILE)
        fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return keepTargetMode();
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = partName(attempt);
            fd = openNew(name.c_str());
            if (fd >= 0) {
                temp = name;
                return keepTargetMode();
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Flushes the bytes to the disk, then puts the file in place of the target.
    bool commit() {
        if (!flushToDisk(fd)) return false;
        if (temp.empty() && !nameUnnamed()) return false;
        int rc = closeFd(fd);
        fd = -1;
        if (rc != 0 || !replaceFile(temp.c_str(), target.c_str())) return false;
        committed = true;
        syncFolder();
        return true;
    }

    ~Output() {
        if (fd >= 0) closeFd(fd);
        if (!committed && !temp.empty()) std::remove(temp.c_str());
    }

private:
    // A long target's part name carries only the beginning of its name, so it fits too.
    std::string partPrefix() const {
        const size_t slash = target.find_last_of('/');
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        return platform::system::temporaryStem(name, platform::system::fileNameLimit(folderOf(target))) + ".part-";
    }
    std::string partName(int attempt) const {
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        return folder + partPrefix() + std::to_string(processId()) + "-" + std::to_string(attempt);
    }
    static std::string folderOf(const std::string& path) {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }
#ifdef _WIN32
    static bool flushToDisk(int f) { return _commit(f) == 0; }
    bool keepTargetMode() { return true; }
    bool nameUnnamed() { return false; }
    void syncFolder() {}
    void removeStaleParts() {}
#else
    // The file that is replaced keeps its permissions (a private 600 file stays private).
    bool keepTargetMode() {
        struct stat st;
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
        return true;
    }
    static bool flushToDisk(int f) {
        while (::fsync(f) != 0)
            if (errno != EINTR) return false;
        return true;
    }
    // Links the unnamed file under a fresh part name beside the target.
    bool nameUnnamed() {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = partName(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    // The rename is durable only once the folder is flushed; failing that, the data still is.
    void syncFolder() {
        int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        (void)::fsync(dir);
        ::close(dir);
    }
    // Part files of this target whose process has ended, owned by this user.
    void removeStaleParts() {
        std::string folder = folderOf(target);
        const std::string prefix = partPrefix();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            char* end = nullptr;
            long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
            if (pid <= 0 || !end || *end != '-') continue;
            if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
        ::closedir(dir);
    }
#endif
};

// Bytes that may follow the last frame without the stream being damaged: a tag block.
bool isTrailingTag(const uint8_t* p, size_t n) {
    auto starts = [&](const char* t) {
        size_t len = std::strlen(t);
        return n >= len && std::memcmp(p, t, len) == 0;
    };
    return starts("TAG") || starts("APETAGEX") || starts("LYRICSBEGIN") || starts("ID3");
}

}  // namespace

std::string streamSummary(const MpegHeader& h, int bitrate) {
    static const char* const kLayer[4] = {"", "III", "II", "I"};
    static const char* const kMode[4] = {"STEREO", "JOINT", "DUAL", "MONO"};
    int rate = kRateHz[h.id][h.rateIndex];
    if (h.sync == 2) rate /= 2;
    char text[200];
    int n = std::snprintf(text, sizeof text, "\n Layer %s   %s  %d   %dKb ", kLayer[h.layerCode & 3], kMode[h.mode & 3],
                          rate, bitrate / 1000);
    std::string s(text, size_t(std::max(n, 0)));
    if (h.mode == 1 && h.layerCode != 1) {
        n = std::snprintf(text, sizeof text, "  %d stereo bands ", 4 * (h.modeExtension + 1));
        s.append(text, size_t(std::max(n, 0)));
    }
    if (h.protection == 0) s += " (CRC)";
    return s;
}

void buildWavHeader(uint8_t* hd, int rate, int channels, int bits, int type, uint32_t dataBytes) {
    auto format = platform::avi::pcmFormat(uint16_t(channels), uint32_t(rate), uint16_t(bits));
    if (type != 0) format.formatTag = uint16_t(type);
    std::vector<uint8_t> head = platform::avi::wavHeader(format, dataBytes);
    std::memcpy(hd, head.data(), head.size());
}

namespace {

int convertFile(const char* input, const char* output, int32_t reduction, int32_t convert, int32_t freqLimit,
                const ConvertLimits& limits) {
    if (!input || !output) return SONIFY_E_INPUT;
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder());
    if (!decoder) return SONIFY_E_MEMORY;
    Decoder& d = *decoder;
    ResetDecoder(d, 1);
    struct Release {
        Decoder& d;
        ~Release() { ReleaseDecoder(d); }
    } release{d};

    Input in;
    // A pipe or device is refused at once rather than waited on.
    in.fd = platform::system::openInputFile(input);
    if (in.fd < 0) return SONIFY_E_INPUT;
    in.read = limits.read;
    in.buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (!in.buffer) return SONIFY_E_MEMORY;
    if (!in.refill()) return SONIFY_E_READ;
    // Most files begin with a tag; one is passed over, nothing else is.
    if (uint64_t tag = id3v2TagLength(in.buffer.get() + in.pos, size_t(std::max<int64_t>(in.unread, 0))); tag > 0) {
        if (!in.skip(tag)) return in.failed ? SONIFY_E_READ : SONIFY_E_NO_STREAM;
    }

    MpegHeader header;
    int bitrate = 0;
    int firstSize = ParseHeaderAndBitrate(in.buffer.get() + in.pos, in.unread, header, bitrate);
    if (firstSize <= 0) return SONIFY_E_NO_STREAM;
    std::fputs(streamSummary(header, bitrate).c_str(), stdout);
    std::fflush(stdout);
    // Frames of this stream may be larger than the usual threshold (free format).
    in.threshold = std::max(kRefillThreshold, firstSize + 16);

    // Renaming the WAV over a pipe or device would destroy it.
    if (platform::system::sameFile(input, output) || platform::system::namesSpecialFile(output)) return SONIFY_E_OUTPUT;
    if (!InitDecoder(d, header, firstSize, reduction, 0, convert, freqLimit)) return SONIFY_E_REFUSED;
    StreamInfo info;
    GetStreamInfo(d, info);

    Output out;
    if (!out.create(output)) return SONIFY_E_OUTPUT;
    std::unique_ptr<uint8_t[]> pcm(new (std::nothrow) uint8_t[kBufferBytes]);
    if (!pcm) return SONIFY_E_MEMORY;
    uint8_t wav[44];
    buildWavHeader(wav, info.rate, info.channels, info.bits, info.type, 0);
    if (!writeAll(out.fd, wav, sizeof wav)) return SONIFY_E_WRITE;

    const uint32_t blockAlign = uint32_t((info.channels * info.bits + 7) / 8);
    const uint64_t maxData = limits.maxDataBytes - limits.maxDataBytes % blockAlign;
    uint64_t written = 0;
    size_t buffered = 0;
    uint64_t frames = 0;
    bool broken = false;  // the stream stops at bytes that are neither a frame nor a tag
    int result = SONIFY_OK;
    bool ok = in.refill();
    if (!ok) result = SONIFY_E_READ;
    while (ok) {
        const uint8_t* frame = in.buffer.get() + in.pos;
        const size_t left = size_t(std::max<int64_t>(in.unread, 0));
        if (left == 0) break;  // the end
        int need = left >= 4 ? NextFrameSize(d, frame, left) : 0;
        if (need > 0 && left < size_t(need)) break;  // a cut-off last frame
        if (need <= 0) {
            broken = left >= size_t(firstSize) && !isTrailingTag(frame, left);
            break;
        }
        FrameResult r = DecodeFrame(d, frame, left, pcm.get() + buffered);
        if (r.inputBytes <= 0) {
            broken = true;
            break;
        }
        ++frames;
        in.pos += size_t(r.inputBytes);
        in.unread -= r.inputBytes;
        uint64_t produced = uint64_t(std::max(r.outputBytes, 0));
        if (written + buffered + produced > maxData) {
            buffered = size_t(maxData - written);
            result = SONIFY_E_TOO_LONG;
            break;
        }
        buffered += size_t(produced);
        if (buffered > kWriteThreshold) {
            if (!writeAll(out.fd, pcm.get(), buffered)) return SONIFY_E_WRITE;
            written += buffered;
            buffered = 0;
        }
        if (!in.refill()) {
            result = SONIFY_E_READ;
            break;
        }
    }
    if (result == SONIFY_OK && frames == 0) result = broken ? SONIFY_E_REFUSED : SONIFY_E_NO_STREAM;
    else if (result == SONIFY_OK && broken) result = SONIFY_E_DAMAGED;
    // A stream that stops early still gives what was decoded before it stopped, as a complete
    // file (see sonify.h); without a single frame there is nothing to keep and `out` goes.
    const bool partial = (result == SONIFY_E_DAMAGED || result == SONIFY_E_READ) && frames > 0;
    if (result != SONIFY_OK && result != SONIFY_E_TOO_LONG && !partial) return result;
    if (buffered > 0) {
        if (!writeAll(out.fd, pcm.get(), buffered)) return SONIFY_E_WRITE;
        written += buffered;
    }
    buildWavHeader(wav, info.rate, info.channels, info.bits, info.type, uint32_t(written));
    if (seekTo(out.fd, 0, SEEK_SET) != 0 || !writeAll(out.fd, wav, sizeof wav)) return SONIFY_E_WRITE;
    if (!out.commit()) {
        lastWriteError = errno ? errno : EIO;
        return SONIFY_E_WRITE;
    }
    return result;
}

}  // namespace

int ConvertMp3ToWav(const char* input, const char* output, int32_t reduction, int32_t convert, int32_t,
                    int32_t freqLimit, int32_t, const ConvertLimits& limits) {
    lastWriteError = 0;
    const int result = convertFile(input, output, reduction, convert, freqLimit, limits);
    // The temporary's removal must not hide why the write failed (EFBIG at the file size limit).
    if (result == SONIFY_E_WRITE && lastWriteError != 0) errno = lastWriteError;
    return result;
}

}  // namespace sonify
