#include "reelcast/conversion.h"

#include "reelcast/texts.h"
#include "platform/system/file_util.h"
#include "platform/system/process.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace reelcast {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// What a file looked like, to tell whether the codec really wrote it during this run.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool same(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

// A path the codec cannot mistake for a switch.
std::string safePathArgument(const std::string& path) {
    if (!path.empty() && path.front() == '-') return "./" + path;
    return path;
}

constexpr const char* kJobFolderPrefix = "job-";
constexpr size_t kJobFolderRandom = 6;

} // namespace

std::string makeJobSoundFolder(const std::string& tempDir) {
    if (tempDir.empty()) return {};
    std::string pattern = (fs::path(tempDir) / (std::string(kJobFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

int removeStaleJobSoundFolders(const std::string& tempDir) {
    if (tempDir.empty()) return 0;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(tempDir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    const std::string prefix = kJobFolderPrefix;
    int removed = 0;
    for (const std::string& name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 9) continue;
        if (name.size() != dash + 1 + kJobFolderRandom) continue;
        bool exact = true;
        for (size_t i = prefix.size(); i < dash; ++i) exact &= name[i] >= '0' && name[i] <= '9';
        for (size_t i = dash + 1; i < name.size(); ++i) {
            char c = name[i];
            exact &= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }
        if (!exact) continue;
        pid_t pid = pid_t(std::stol(name.substr(prefix.size(), dash - prefix.size())));
        // A process that still runs may be converting into it (or reuses the number: kept then).
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        fs::path path = fs::path(tempDir) / name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (platform::system::removeTreeNoFollow(path)) ++removed;
    }
    return removed;
}

const std::string& Conversion::ensureJobSoundFolder(const ConverterCore& core) {
    if (jobFolder_.empty()) jobFolder_ = makeJobSoundFolder(core.TempDir);
    return jobFolder_;
}

void Conversion::removeJobSounds() {
    if (!jobFolder_.empty()) platform::system::removeTreeNoFollow(jobFolder_);
    jobFolder_.clear();
}

DecodeResult LameDecoder::decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                                 const std::function<bool()>& cancelled) {
    DecodeResult r;
    if (program_.empty()) return r;
    platform::system::ChildProcess child;
    if (!child.start(program_, {"--decode", safePathArgument(mp3), safePathArgument(wav)})) return r;
    r.started = true;
    using clock = std::chrono::steady_clock;
    for (;;) {
        if (pump) pump();
        if (cancelled && cancelled()) {
            // Ours to end: a decode nobody waits for any more.
            child.terminate();
            r.cancelled = true;
            return r;
        }
        auto until = clock::now() + std::chrono::milliseconds(pollMs_);
        bool ended = false;
        while (clock::now() < until) {
            if (!child.running()) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (ended || !child.running()) break;
    }
    r.exitCode = child.exitedNormally() ? child.exitCode() : -1;
    return r;
}

WriterSettings Conversion::settingsFor(const std::string& aviFileName, uint16_t frameRate) {
    WriterSettings s;
    int32_t rate = frameRate == 0 ? 12 : frameRate;
    s.aviFileName = aviFileName;
    s.width = kFrameWidth;
    s.height = kFrameHeight;
    s.frameRate = rate;
    s.frameTime = 1000 / rate;
    s.partFrames = (1500 / rate) * rate;
    // A rate above 1500 frames per second would give parts of no frames; one second each instead.
    if (s.partFrames == 0) s.partFrames = rate;
    return s;
}

bool Conversion::cancelled(ConverterCore& core) {
    core.ui().processMessages();
    return core.CancelRequested;
}

void Conversion::progress(ConverterCore& core, TSWFFile& job, int32_t value) {
    job.Progress = value;
    core.Jobs.RefreshActive();
}

std::string Conversion::wavFor(const std::string& mp3) const {
    if (jobFolder_.empty()) return {};
    return (fs::path(jobFolder_) / (fs::path(mp3).stem().string() + ".wav")).string();
}

void Conversion::ConvertJob(ConverterCore& core) {
    TSWFFile* job = core.Jobs.ActiveFile();
    if (!job) return;
    core.Converting = true;
    core.CancelRequested = false;

    job->FailureReason.clear();
    job->FailureDetail.clear();
    auto finish = [&](bool success) {
        if (!success) {
            if (job->FailureDetail.empty()) job->FailureDetail = writer_.lastError();
            // What was written stays only where it replaces nothing.
            writer_.AbandonJob();
            if (job->State != JobState::Stopped) {
                job->State = JobState::Failed;
                if (job->FailureReason.empty()) job->FailureReason = texts::kConversionFailed;
            }
        } else {
            job->State = JobState::Completed;
        }
        removeJobSounds();
        core.Jobs.RefreshActive();
        core.Converting = false;
        player_.stop();
        player_.unloadMovie();
        core.ui().jobEnded(*job);
    };
    auto stopped = [&] {
        job->State = JobState::Stopped;
        finish(false);
    };
    auto failed = [&](const char* reason) {
        job->FailureReason = reason;
        finish(false);
    };

    try {
        // The file may have changed since it was queued (or been fixed since it failed).
        if (!job->ReadHeader(job->FileName())) {
            job->FailureDetail = job->lastError();
            return failed(movieRefusal(job->FileName()));
        }
        std::string error;
        if (!player_.loadMovie(job->FileName(), error)) {
            // Blank frames of a movie nobody could read are no conversion.
            job->FailureDetail = error;
            return failed(texts::kNotAMovie);
        }
        player_.stop();

        if (job->FrameRate == 0) job->FrameRate = 12;
        writer_.configure(settingsFor(job->GetAVIFileName(), job->FrameRate));
        job->CapturedFrame = 0;

        std::string wav = PrepareAudio(core, *job);
        writer_.setSoundFiles(soundFiles_);
        writer_.setWaveFileName(wav);
        if (cancelled(core)) return stopped();

        if (!writer_.OpenJob()) {
            core.ui().bringToFront();
            core.ui().showMessage(texts::kCannotStartAvi);
            return failed(texts::kCannotStartAvi);
        }
        if (cancelled(core)) return stopped();

        bool captured = CaptureFrames(core, *job);
        if (cancelled(core)) return stopped();
        if (!captured) return finish(false);

        bool closed = writer_.CloseJob();
        if (cancelled(core)) return stopped();
        // Parts that could not be completed on disk are no success.
        if (!closed) return failed(texts::kCannotFinishAvi);
        finish(true);
    } catch (const std::exception& e) {
        if (core.CancelRequested) job->State = JobState::Stopped;
        job->FailureDetail = e.what();
        try {
            finish(false);
        } catch (...) {
            core.Converting = false;
        }
    } catch (...) {
        if (core.CancelRequested) job->State = JobState::Stopped;
        try {
            finish(false);
        } catch (...) {
            core.Converting = false;
        }
    }
}

std::string Conversion::PrepareAudio(ConverterCore& core, TSWFFile& job) {
    soundFiles_.clear();
    if (!job.MusicFileName.empty()) {
        soundFiles_.push_back(job.MusicFileName);
    } else {
        // Sounds go only into the job's own folder, never beside the movie.
        const std::string& folder = ensureJobSoundFolder(core);
        if (!folder.empty()) soundFiles_ = job.ExtractEventSounds(folder);
        progress(core, job, 1);
        if (cancelled(core)) return {};
        std::string stream;
        if (!folder.empty()) job.ExtractStreamSound(folder, stream);
        if (!stream.empty()) soundFiles_.push_back(stream);
        std::stable_sort(soundFiles_.begin(), soundFiles_.end(),
                         [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
    }
    progress(core, job, 2);
    if (cancelled(core) || soundFiles_.empty()) return {};

    ensureJobSoundFolder(core);
    size_t best = 0;
    uintmax_t bestSize = 0;
    for (size_t i = 0; i < soundFiles_.size(); ++i) {
        if (cancelled(core)) return {};
        std::string entry = soundFiles_[i];
        if (lowerAscii(fs::path(entry).extension().string()) == ".wav") continue;
        std::string wav = wavFor(entry);
        if (wav.empty()) continue;
        FileStamp before = stampOf(wav);
        DecodeResult r = decoder_.decode(
            entry, wav, [&] { core.ui().processMessages(); }, [&] { return core.CancelRequested; });
        if (r.cancelled) return {};
        FileStamp after = stampOf(wav);
        // Only a WAV the codec wrote in this run and reported success for counts; a stale file of
        // an earlier run would give the job the wrong sound.
        if (r.started && r.exitCode == 0 && after.exists && !after.same(before)) {
            soundFiles_[i] = wav;
            uintmax_t size = uintmax_t(after.size) / 128;
            if (size > bestSize) {
                best = i;
                bestSize = size;
            }
        }
        core.ui().processMessages();
    }
    progress(core, job, 5);
    return soundFiles_[best];
}

bool Conversion::CaptureFrames(ConverterCore& core, TSWFFile& job) {
    auto fail = [&](const char* reason) {
        job.State = JobState::Failed;
        job.FailureReason = reason;
        return false;
    };
    auto writeFailed = [&] {
        core.ui().bringToFront();
        core.ui().showMessage(texts::kCannotWriteVideo);
        return fail(texts::kCannotWriteVideo);
    };
    player_.rewind();
    player_.stop();
    int32_t n = player_.totalFrames();
    if (n <= 0) return fail(texts::kNoFrames);
    for (int32_t i = 0; i < n; ++i) {
        if (cancelled(core)) return fail(texts::kConversionFailed);
        FrameImage frame = writer_.queueFrame(kFrameWidth, kFrameHeight);
        player_.gotoFrame(i);
        player_.stop();
        player_.render(frame);
        if (writer_.queuedFrames() >= kBatch && !writer_.WriteQueuedFrames()) return writeFailed();
        job.CapturedFrame = i;
        progress(core, job, int32_t(int64_t(i + 1) * 95 / n + 5));
    }
    if (!writer_.WriteQueuedFrames()) return writeFailed();
    // A part without its sound is not a finished conversion.
    if (!writer_.AddAudio()) return fail(texts::kCannotAddAudio);
    progress(core, job, 100);
    return true;
}

} // namespace reelcast
