#include "reelcast/conversion.h"

#include "platform/avi/wav_reader.h"
#include "platform/mpeg_audio/frame_header.h"
#include "platform/mpeg_audio/tags.h"
#include "platform/swf/model/sound_shape.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"
#include "platform/system/process.h"
#include "platform/system/process_folder.h"
#include "reelcast/avi_writer.h"
#include "reelcast/job_check.h"
#include "reelcast/texts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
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
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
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

// The bytes of an MP3 file between its tags (a cover picture may make a tag far larger than the
// sound); 0 when it cannot be read.
uint64_t mp3PayloadBytes(const std::string& path) {
    const int fd = platform::system::openInputFile(path.c_str());
    if (fd < 0) return 0;
    struct stat st {};
    uint64_t bytes = 0;
    if (::fstat(fd, &st) == 0) {
        bytes = platform::mpeg_audio::audioSpan(uint64_t(st.st_size), [fd](uint64_t offset, uint8_t* out, size_t n) {
                    return platform::system::readExactAt(fd, offset, out, n);
                }).bytes();
    }
    ::close(fd);
    return bytes;
}

constexpr const char* kJobFolderPrefix = "job-";

}  // namespace

bool cutMp3(const std::string& mp3, const std::string& cut, int64_t ms) {
    if (ms <= 0) return false;
    const int fd = platform::system::openInputFile(mp3.c_str());
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const platform::mpeg_audio::AudioSpan span =
        platform::mpeg_audio::audioSpan(uint64_t(st.st_size), [fd](uint64_t offset, uint8_t* out, size_t n) {
            return platform::system::readExactAt(fd, offset, out, n);
        });
    // The frames are walked a window at a time from the one that did not fit the last window.
    constexpr size_t kWindow = 1 << 20;
    std::vector<uint8_t> window;
    uint64_t at = span.begin, samples = 0, wanted = 0;
    while (at < span.end) {
        const size_t n = size_t(std::min<uint64_t>(kWindow, span.end - at));
        window.resize(n);
        if (!platform::system::readExactAt(fd, at, window.data(), n)) return false;
        const std::span<const uint8_t> data(window);
        size_t p = 0;
        while (auto h = platform::mpeg_audio::WalkedFrameAt(data, p)) {
            if (p + size_t(h->bytes) > data.size()) break;
            // A second more than the movie plays leaves room for the decoder's delay.
            if (wanted == 0) wanted = uint64_t(ms) * uint64_t(h->rate) / 1000 + uint64_t(h->rate);
            samples += uint64_t(h->samples);
            p += size_t(h->bytes);
            if (samples >= wanted) {
                const uint64_t end = at + p;
                if (end >= span.end) return false;  // the file ends there anyway
                platform::system::AtomicFile out(cut);
                for (uint64_t from = span.begin; from < end && out.isOpen();) {
                    const size_t k = size_t(std::min<uint64_t>(kWindow, end - from));
                    window.resize(k);
                    if (!platform::system::readExactAt(fd, from, window.data(), k) || !out.write(window)) return false;
                    from += k;
                }
                return out.isOpen() && out.commit(platform::system::AtomicFile::Flush::Skip);
            }
        }
        // No whole frame in a full window: bytes that are no frames. The codec gets them as they are.
        if (p == 0) return false;
        at += p;
    }
    return false;
}

std::string makeJobSoundFolder(const std::string& tempDir) {
    if (tempDir.empty()) return {};
    std::string pattern =
        (fs::path(tempDir) / (std::string(kJobFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

int removeStaleJobSoundFolders(const std::string& tempDir) {
    if (tempDir.empty()) return 0;
    return platform::system::removeStaleProcessFolders(tempDir, kJobFolderPrefix, [](const fs::path& folder) {
        // The part temporaries its job left beside its output, whatever the next job is called.
        for (const fs::path& output : platform::system::recordedOutputs(folder))
            RemoveStalePartTemporaries(output.string());
    });
}

// What became of one sound file on its way to a WAV.
enum class SoundProblem : uint8_t { NotLooked, Usable, DecoderMissing, TimedOut, FileSizeLimit, Undecodable };

struct Conversion::AudioRuns {
    std::vector<SoundProblem> problems;  // one per entry of soundFiles_
    std::vector<std::string> details;
    size_t next = 0;  // the entry of soundFiles_ looked at next
    size_t best = 0;
    uintmax_t bestSize = 0;
    std::unique_ptr<DecodeRun> run;  // decoding entry `next` (or `input`, its cut copy) into `wav`
    std::string wav;
    std::string input;
    bool inputIsCut = false;
    FileStamp before;
    bool done = false;
    bool cancelled = false;
    std::string chosen;  // the WAV for the writer once done
};

Conversion::Conversion(FrameSource& player, JobWriter& writer, SoundDecoder& decoder)
    : player_(player), writer_(writer), decoder_(decoder), audio_(std::make_unique<AudioRuns>()) {}

Conversion::~Conversion() { endAudioRuns(); }

void Conversion::endAudioRuns() {
    if (audio_ && audio_->run) audio_->run->cancel();
    if (audio_) audio_->run.reset();
}

const std::string& Conversion::ensureJobSoundFolder(const ConverterCore& core) {
    if (!jobFolder_.empty()) return jobFolder_;
    jobFolderProblem_.clear();
    if (core.TempDir.empty()) {
        jobFolderProblem_ = core.TempDirProblem.empty() ? "no private folder" : core.TempDirProblem;
        return jobFolder_;
    }
    jobFolder_ = makeJobSoundFolder(core.TempDir);
    if (jobFolder_.empty()) jobFolderProblem_ = "cannot make a folder in " + core.TempDir + ": " + std::strerror(errno);
    return jobFolder_;
}

void Conversion::removeJobSounds() {
    if (!jobFolder_.empty()) platform::system::removeTreeNoFollow(jobFolder_);
    jobFolder_.clear();
}

namespace {

// "lame --decode" as a child process, followed without blocking, ended after `limitMs`.
class LameRun : public DecodeRun {
public:
    LameRun(const std::string& program, const std::string& mp3, const std::string& wav, int pollMs, int64_t limitMs)
        : pollMs_(pollMs), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs)) {
        if (program.empty()) {
            result_.error = "lame: program not found";
            return;
        }
        platform::system::ProcessOptions options;
        // A converter that is killed must not leave the codec running.
        options.endWithParent = true;
        result_.started = child_.start(program, {"--decode", safePathArgument(mp3), safePathArgument(wav)}, options);
        if (!result_.started) result_.error = child_.error();
        running_ = result_.started;
    }
    bool ended() override {
        if (running_ && !child_.running()) {
            running_ = false;
            result_.exitCode = child_.exitedNormally() ? child_.exitCode() : -1;
            if (result_.exitCode != 0) {
                result_.error = child_.exitedNormally() ? "lame exit status " + std::to_string(child_.exitCode())
                                                        : "lame ended by signal " + std::to_string(child_.termSignal());
            }
            // Not the music's fault: the WAV could not grow.
            if (child_.termSignal() == SIGXFSZ) {
                result_.fileSizeLimit = true;
                result_.error = "lame: " + platform::system::systemErrorText(EFBIG);
            }
        } else if (running_ && std::chrono::steady_clock::now() >= deadline_) {
            // A codec that hangs would hold the job (and an unattended run) for ever.
            child_.terminate();
            running_ = false;
            result_.timedOut = true;
            result_.error = "lame did not finish in time";
        }
        return !running_;
    }
    DecodeResult wait(const std::function<void()>& pump, const std::function<bool()>& cancelled) override {
        if (!result_.started) return result_;
        using clock = std::chrono::steady_clock;
        for (;;) {
            if (pump) pump();
            if (cancelled && cancelled()) {
                cancel();
                result_.cancelled = true;
                return result_;
            }
            auto until = clock::now() + std::chrono::milliseconds(pollMs_);
            while (clock::now() < until && !ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ended()) return result_;
        }
    }
    DecodeResult result() override { return result_; }
    void cancel() override {
        if (!running_) return;
        // Ours to end: a decode nobody waits for any more.
        child_.terminate();
        running_ = false;
        result_.cancelled = true;
    }

private:
    platform::system::ChildProcess child_;
    DecodeResult result_;
    bool running_ = false;
    int pollMs_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

int64_t LameDecoder::musicLengthMs(const std::string& mp3) {
    // Music files are a few megabytes; a larger one is measured by its first 256 MB.
    auto bytes = platform::system::readFile(mp3, uint64_t(256) << 20);
    if (!bytes) return 0;
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    // The frames lie between the tags.
    const platform::mpeg_audio::AudioSpan span =
        platform::mpeg_audio::audioSpan(data.size(), [&data](uint64_t offset, uint8_t* out, size_t n) {
            if (offset > data.size() || n > data.size() - offset) return false;
            std::memcpy(out, data.data() + offset, n);
            return true;
        });
    data = data.subspan(size_t(span.begin), size_t(span.bytes()));
    platform::swf::Mp3Walk walk = platform::swf::walkMp3Frames(data);
    if (walk.rate == 0) return 0;
    return int64_t(walk.samples * 1000 / walk.rate);
}

std::unique_ptr<DecodeRun> LameDecoder::start(const std::string& mp3, const std::string& wav) {
    return std::make_unique<LameRun>(program_, mp3, wav, pollMs_, baseLimitMs_ + musicLengthMs(mp3));
}

DecodeResult LameDecoder::decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                                 const std::function<bool()>& cancelled) {
    return start(mp3, wav)->wait(pump, cancelled);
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
        // The codec's output folder goes with the job: no run may still write into it.
        endAudioRuns();
        if (!success) {
            // What was written stays only where it replaces nothing; a job whose sound never
            // came keeps nothing, as when it could not start.
            if (videoOnly_) writer_.DiscardJob();
            else writer_.AbandonJob();
            videoOnly_ = false;
            if (job->FailureDetail.empty()) job->FailureDetail = writer_.lastError();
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
        // A header over nothing (zeroed bytes, say) is a movie that cannot be read, not one
        // without sound.
        if (!job->HasFrames()) {
            job->FailureDetail = job->lastError();
            return failed(texts::kMovieUnreadable);
        }
        std::string error;
        if (!player_.loadMovie(job->FileName(), error)) {
            // Blank frames of a movie nobody could read are no conversion.
            job->FailureDetail = error;
            return failed(texts::kNotAMovie);
        }
        player_.stop();

        if (job->FrameRate == 0) job->FrameRate = 12;
        // The music and every part's place, before anything is decoded or written: they may have
        // changed since the job was queued.
        if (const std::string refusal = jobRefusal(*job, player_.totalFrames()); !refusal.empty()) {
            core.ui().bringToFront();
            core.ui().showMessage(refusal);
            return failed(refusal.c_str());
        }
        writer_.configure(settingsFor(job->GetAVIFileName(), job->FrameRate));
        if (ensureJobSoundFolder(core).empty()) {
            // Sounds are decoded only in a folder no one else can reach.
            const std::string reason = texts::fillText(texts::kNoPrivateFolder, {jobFolderProblem_});
            core.ui().bringToFront();
            core.ui().showMessage(reason);
            return failed(reason.c_str());
        }
        platform::system::recordOutput(jobFolder_, job->GetAVIFileName());
        job->CapturedFrame = 0;

        videoOnly_ = false;
        // The parts take the sound of the movie's frames and no more.
        neededMs_ = (int64_t(std::max(player_.totalFrames(), 0)) * 1000 + job->FrameRate - 1) / job->FrameRate;
        // The codec may still run while the first frames are drawn.
        const bool audioReady = StartAudio(core, *job);
        if (audioReady) {
            writer_.setSoundFiles(soundFiles_);
            writer_.setWaveFileName(audio_->chosen);
        }
        if (cancelled(core)) return stopped();
        if (audioReady) {
            std::string detail;
            if (const char* refusal = audioRefusal(*job, detail)) {
                core.ui().bringToFront();
                core.ui().showMessage(texts::kCannotStartAvi);
                job->FailureDetail = detail;
                return failed(refusal);
            }
        }

        if (!(audioReady ? writer_.OpenJob() : writer_.OpenVideo())) {
            core.ui().bringToFront();
            core.ui().showMessage(texts::kCannotStartAvi);
            return failed(texts::kCannotStartAvi);
        }
        videoOnly_ = !audioReady;
        if (cancelled(core)) return stopped();

        bool captured = CaptureFrames(core, *job);
        if (cancelled(core)) return stopped();
        if (!captured) return finish(false);

        bool closed = writer_.CloseJob();
        if (cancelled(core)) return stopped();
        // Parts that could not be completed on disk are no success.
        if (!closed)
            return failed(writer_.fileSizeLimitReached() ? texts::kFileSizeLimitReached : texts::kCannotFinishAvi);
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
    if (!StartAudio(core, job)) AdvanceAudio(core, job, true);
    return audio_->chosen;
}

bool Conversion::StartAudio(ConverterCore& core, TSWFFile& job) {
    endAudioRuns();
    audio_ = std::make_unique<AudioRuns>();
    AudioRuns& a = *audio_;
    auto none = [&] {
        a.cancelled = core.CancelRequested;
        a.done = true;
        return true;
    };
    soundFiles_.clear();
    job.UnconvertedSound.clear();
    if (!job.MusicFileName.empty()) {
        soundFiles_.push_back(job.MusicFileName);
    } else {
        // Sounds go only into the job's own folder, never beside the movie.
        const std::string& folder = ensureJobSoundFolder(core);
        if (!folder.empty()) soundFiles_ = job.ExtractEventSounds(folder);
        progress(core, job, 1);
        if (cancelled(core)) return none();
        std::string stream;
        if (!folder.empty()) job.ExtractStreamSound(folder, stream);
        if (!stream.empty()) soundFiles_.push_back(stream);
        std::stable_sort(soundFiles_.begin(), soundFiles_.end(),
                         [](const std::string& x, const std::string& y) { return lowerAscii(x) < lowerAscii(y); });
    }
    progress(core, job, 2);
    a.problems.assign(soundFiles_.size(), SoundProblem::NotLooked);
    a.details.assign(soundFiles_.size(), std::string());
    if (cancelled(core) || soundFiles_.empty()) return none();
    ensureJobSoundFolder(core);
    return AdvanceAudio(core, job, false);
}

bool Conversion::AdvanceAudio(ConverterCore& core, TSWFFile& job, bool wait) {
    AudioRuns& a = *audio_;
    auto pump = [&] { core.ui().processMessages(); };
    auto cancel = [&] { return core.CancelRequested; };
    // A WAV counts by its size, and only when it holds sound: the codec's exit status alone does
    // not say that (it may write a WAV of nothing for bytes that are no music).
    auto measure = [&](const std::string& wav, uintmax_t bytes, uint64_t sourceBytes = 0) {
        platform::avi::WavReader reader;
        if (!reader.open(wav)) {
            a.problems[a.next] = SoundProblem::Undecodable;
            a.details[a.next] = reader.error();
            return;
        }
        if (reader.length() == 0) {
            a.problems[a.next] = SoundProblem::Undecodable;
            a.details[a.next] = wav + " holds no sound";
            return;
        }
        // Bytes that are no music can still hold a chance frame header or two: the codec then
        // makes a split second of noise of them. Even at the highest rate of any layer (448
        // kbit/s) an MP3 plays a second per 56,000 bytes; far less than that is no decode.
        const uint32_t rate = reader.format().samplesPerSec;
        if (sourceBytes > 0 && rate > 0 && uint64_t(reader.length()) * 112000 < sourceBytes * rate) {
            a.problems[a.next] = SoundProblem::Undecodable;
            a.details[a.next] = "only " + std::to_string(reader.length() * 1000 / rate) + " ms of sound from " +
                                std::to_string(sourceBytes) + " bytes";
            return;
        }
        uintmax_t size = bytes / 128;
        if (size > a.bestSize || a.problems[a.best] != SoundProblem::Usable) {
            a.best = a.next;
            a.bestSize = size;
        }
        a.problems[a.next] = SoundProblem::Usable;
    };
    // Only a WAV the codec wrote in this run and reported success for counts; a stale file of an
    // earlier run would give the job the wrong sound.
    auto settle = [&](const DecodeResult& r) {
        if (r.cancelled) {
            a.cancelled = a.done = true;
            return false;
        }
        FileStamp after = stampOf(a.wav);
        if (!r.started) {
            a.problems[a.next] = SoundProblem::DecoderMissing;
            a.details[a.next] = r.error;
        } else if (r.timedOut) {
            a.problems[a.next] = SoundProblem::TimedOut;
            a.details[a.next] = r.error;
        } else if (r.fileSizeLimit) {
            a.problems[a.next] = SoundProblem::FileSizeLimit;
            a.details[a.next] = r.error;
        } else if (r.exitCode != 0 || !after.exists || after.same(a.before)) {
            a.problems[a.next] = SoundProblem::Undecodable;
            a.details[a.next] = r.exitCode != 0 ? r.error : "lame wrote no WAV";
        } else {
            const uint64_t source = mp3PayloadBytes(a.input);
            // A cut file's WAV counts as long as the whole file's would be, so that the choice
            // among the sounds stays what it was.
            uintmax_t bytes = uintmax_t(after.size);
            if (a.inputIsCut && source > 0) {
                const uint64_t whole = mp3PayloadBytes(soundFiles_[a.next]);
                bytes = uintmax_t(double(bytes) * double(whole) / double(source));
            }
            soundFiles_[a.next] = a.wav;
            measure(a.wav, bytes, source);
        }
        if (a.inputIsCut) {
            std::error_code ec;
            fs::remove(a.input, ec);
        }
        ++a.next;
        core.ui().processMessages();
        return true;
    };
    while (!a.done) {
        if (a.run) {
            DecodeResult r;
            if (a.run->ended()) r = a.run->result();
            else if (wait) r = a.run->wait(pump, cancel);
            else return false;
            a.run.reset();
            if (!settle(r)) return true;
            continue;
        }
        if (cancelled(core)) {
            a.cancelled = a.done = true;
            return true;
        }
        if (a.next >= soundFiles_.size()) {
            // Drawing may have moved the bar on already.
            if (job.Progress < 5) progress(core, job, 5);
            a.chosen = soundFiles_[a.best];
            a.done = true;
            return true;
        }
        const std::string& entry = soundFiles_[a.next];
        if (lowerAscii(fs::path(entry).extension().string()) == ".wav") {
            // Not decoded, but it must hold sound like any other.
            FileStamp st = stampOf(entry);
            if (st.exists) {
                measure(entry, uintmax_t(st.size));
            } else {
                a.problems[a.next] = SoundProblem::Undecodable;
                a.details[a.next] = "WAV file not found: " + entry;
            }
            ++a.next;
            continue;
        }
        a.wav = wavFor(entry);
        if (a.wav.empty()) {
            a.problems[a.next] = SoundProblem::Undecodable;
            a.details[a.next] = "no folder for the decoded sound";
            ++a.next;
            continue;
        }
        a.before = stampOf(a.wav);
        // Only as much of the sound as the movie plays is decoded: a long file is cut by frames
        // into the job's folder first.
        a.input = entry;
        a.inputIsCut = false;
        if (neededMs_ > 0) {
            const std::string cut = (fs::path(jobFolder_) / "cut" / fs::path(entry).filename()).string();
            std::error_code ec;
            fs::create_directory(fs::path(cut).parent_path(), ec);
            if (cutMp3(entry, cut, neededMs_)) {
                a.input = cut;
                a.inputIsCut = true;
            }
        }
        a.run = decoder_.start(a.input, a.wav);
        if (!a.run && !settle(decoder_.decode(a.input, a.wav, pump, cancel))) return true;
    }
    return true;
}

const char* Conversion::audioRefusal(const TSWFFile& job, std::string& detail) const {
    const AudioRuns& a = *audio_;
    detail.clear();
    if (soundFiles_.empty()) {
        if (!job.UnconvertedSound.empty()) {
            detail = job.UnconvertedSound;
            return texts::kSoundFormatUnsupported;
        }
        return texts::kNoSound;
    }
    if (a.best < a.problems.size() && a.problems[a.best] == SoundProblem::Usable) return nullptr;
    // The most telling cause among the files: a codec that is missing or hung says more than
    // one file that did not decode.
    SoundProblem worst = SoundProblem::Undecodable;
    for (size_t i = 0; i < a.problems.size(); ++i) {
        if (a.problems[i] == SoundProblem::DecoderMissing || a.problems[i] == SoundProblem::TimedOut ||
            a.problems[i] == SoundProblem::FileSizeLimit) {
            worst = a.problems[i];
            detail = a.details[i];
            break;
        }
        if (detail.empty()) detail = a.details[i];
    }
    if (worst == SoundProblem::DecoderMissing) return texts::kDecoderMissing;
    if (worst == SoundProblem::TimedOut) return texts::kDecoderTimedOut;
    if (worst == SoundProblem::FileSizeLimit) return texts::kSoundFileSizeLimit;
    if (!job.UnconvertedSound.empty()) detail += "; " + job.UnconvertedSound + " not converted";
    return job.MusicFileName.empty() ? texts::kSoundUndecodable : texts::kMusicUndecodable;
}

bool Conversion::openWave(ConverterCore& core, TSWFFile& job) {
    writer_.setSoundFiles(soundFiles_);
    writer_.setWaveFileName(audio_->chosen);
    std::string detail;
    if (const char* refusal = audioRefusal(job, detail)) {
        // Parts without sound are not what was asked for: nothing of the job is kept.
        core.ui().bringToFront();
        core.ui().showMessage(texts::kCannotStartAvi);
        job.State = JobState::Failed;
        job.FailureReason = refusal;
        job.FailureDetail = detail;
        return false;
    }
    if (!writer_.OpenWave()) {
        // Nothing of the job is kept, as when it could not start (videoOnly_ stays: discarded).
        core.ui().bringToFront();
        core.ui().showMessage(texts::kCannotStartAvi);
        job.State = JobState::Failed;
        job.FailureReason = texts::kCannotStartAvi;
        return false;
    }
    videoOnly_ = false;
    return true;
}

bool Conversion::CaptureFrames(ConverterCore& core, TSWFFile& job) {
    auto fail = [&](const char* reason) {
        job.State = JobState::Failed;
        job.FailureReason = reason;
        return false;
    };
    player_.rewind();
    player_.stop();
    int32_t n = player_.totalFrames();
    const char* failure = nullptr;
    bool writeFailed = false;
    std::exception_ptr thrown;
    if (n <= 0) failure = texts::kNoFrames;
    for (int32_t i = 0; !failure && i < n; ++i) {
        if (cancelled(core)) return fail(texts::kConversionFailed);
        if (videoOnly_ && AdvanceAudio(core, job, false)) {
            if (audio_->cancelled) return fail(texts::kConversionFailed);
            if (!openWave(core, job)) return false;
        }
        try {
            FrameImage frame = writer_.queueFrame(kFrameWidth, kFrameHeight);
            player_.gotoFrame(i);
            player_.stop();
            player_.render(frame);
        } catch (...) {
            thrown = std::current_exception();
            break;
        }
        if (!writer_.frameDrawn()) {
            writeFailed = true;
            break;
        }
        job.CapturedFrame = i;
        progress(core, job, int32_t(int64_t(i + 1) * 95 / n + 5));
    }
    if (!failure && !thrown && !writeFailed) writeFailed = !writer_.WriteQueuedFrames();
    // Whatever ended the capture, the sound is settled first, as when it was made before the
    // first frame.
    if (videoOnly_) {
        AdvanceAudio(core, job, true);
        if (audio_->cancelled) return fail(texts::kConversionFailed);
        if (!openWave(core, job)) return false;
    }
    if (thrown) std::rethrow_exception(thrown);
    if (writeFailed) {
        core.ui().bringToFront();
        // A full disk and the file size limit ask for different things of the user.
        const char* reason = writer_.fileSizeLimitReached() ? texts::kFileSizeLimitReached : texts::kCannotWriteVideo;
        core.ui().showMessage(reason);
        return fail(reason);
    }
    if (failure) return fail(failure);
    // A part without its sound is not a finished conversion.
    if (!writer_.AddAudio())
        return fail(writer_.fileSizeLimitReached() ? texts::kFileSizeLimitReached : texts::kCannotAddAudio);
    progress(core, job, 100);
    return true;
}

}  // namespace reelcast
