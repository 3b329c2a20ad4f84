#pragma once
// The conversion of one job: the writer set up for the movie, the audio prepared (the music file,
// or the movie's own sounds decoded with the MP3 codec, which runs while the first frames are
// drawn), every frame drawn by the player and handed to the writer, the audio added to every
// part, and the job ended Completed, Failed or Stopped. The player, the writer and the codec are
// interfaces so that the steps can be tested with fakes; the window gives the real ones.

#include "reelcast/converter_core.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reelcast {

// A frame to draw into: 32-bit pixels B, G, R, unused, rows top-down, `stride` bytes apart.
struct FrameImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint8_t* pixels = nullptr;
};

// The movie player as the conversion uses it.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Loads the movie; false (with `error`) when it cannot be read or is no movie.
    virtual bool loadMovie(const std::string& path, std::string& error) = 0;
    virtual void unloadMovie() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;
    virtual int32_t totalFrames() = 0;
    virtual void gotoFrame(int32_t frame) = 0;  // from 0
    // Draws the current frame over the whole of `target`.
    virtual void render(FrameImage& target) = 0;
};

struct WriterSettings {
    std::string aviFileName;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 0;
    int32_t frameTime = 0;
    int32_t partFrames = 0;
    bool operator==(const WriterSettings&) const = default;
};

// The AVI writer as the conversion uses it.
class JobWriter {
public:
    // Frames written at a time by a writer that writes while the caller waits.
    static constexpr size_t kBatch = 12;

    virtual ~JobWriter() = default;
    virtual void configure(const WriterSettings& settings) = 0;
    virtual void setSoundFiles(const std::vector<std::string>& files) = 0;
    virtual void setWaveFileName(const std::string& wav) = 0;
    virtual bool OpenJob() = 0;
    // OpenJob in two steps, for a job whose WAV is still being made while the first frames are
    // drawn: the video first, the WAV once it is known (refused: nothing of the job is kept).
    virtual bool OpenVideo() { return true; }
    virtual bool OpenWave() { return OpenJob(); }
    // Appends a frame of the given size to the queue and hands it out to be drawn.
    virtual FrameImage queueFrame(int32_t width, int32_t height) = 0;
    // The frame handed out last is drawn: it may be written now. False when writing failed.
    virtual bool frameDrawn() { return queuedFrames() < kBatch || WriteQueuedFrames(); }
    virtual size_t queuedFrames() const = 0;
    // Writes (or waits for) every frame drawn; false when one could not be written.
    virtual bool WriteQueuedFrames() = 0;
    virtual bool AddAudio() = 0;
    virtual bool CloseJob() = 0;
    // Ends a job that did not complete without replacing any earlier file (TAviWriter::AbandonJob).
    virtual void AbandonJob() = 0;
    // Ends a job whose WAV was never opened: no part of it is kept.
    virtual void DiscardJob() { AbandonJob(); }
    // Why the last operation failed, for the log.
    virtual std::string lastError() const { return {}; }
    // Whether the last failure was the file size limit (EFBIG), not the room on the disk.
    virtual bool fileSizeLimitReached() const { return false; }
};

struct DecodeResult {
    bool started = false;
    bool cancelled = false;
    bool timedOut = false;       // ended by us after its time limit
    int exitCode = -1;           // -1 when it did not exit normally
    std::string error;           // why it did not start or did not succeed
    bool fileSizeLimit = false;  // ended by the file size limit while it wrote the WAV
};

// One codec run going on beside the conversion.
class DecodeRun {
public:
    virtual ~DecodeRun() = default;
    // Polls without blocking: true once the run has ended.
    virtual bool ended() = 0;
    // Waits for the end; `pump` and `cancelled` as in SoundDecoder::decode.
    virtual DecodeResult wait(const std::function<void()>& pump, const std::function<bool()>& cancelled) = 0;
    // The outcome once ended.
    virtual DecodeResult result() = 0;
    // Ends a run nobody waits for any more.
    virtual void cancel() = 0;
};

// The MP3 codec run that decodes `mp3` into `wav`. While it runs, `pump` is called between waits
// of at most `pollMs`; when `cancelled` turns true the run is ended.
class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;
    virtual DecodeResult decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                                const std::function<bool()>& cancelled) = 0;
    // Starts the run and returns at once; null for a decoder that decodes only while its caller
    // waits (decode is used then).
    virtual std::unique_ptr<DecodeRun> start(const std::string& mp3, const std::string& wav) {
        (void)mp3;
        (void)wav;
        return nullptr;
    }
};

// The real codec: "lame --decode <mp3> <wav>", run from the configured program with an argument
// vector, hidden, waited for in steps of 550 ms with the window kept working in between. A run
// that takes longer than `baseLimitMs` plus the music's own length is ended and fails; the codec
// dies with the converter.
class LameDecoder : public SoundDecoder {
public:
    static constexpr int64_t kBaseLimitMs = 30000;

    explicit LameDecoder(std::string program, int pollMs = 550, int64_t baseLimitMs = kBaseLimitMs)
        : program_(std::move(program)), pollMs_(pollMs), baseLimitMs_(baseLimitMs) {}
    DecodeResult decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                        const std::function<bool()>& cancelled) override;
    std::unique_ptr<DecodeRun> start(const std::string& mp3, const std::string& wav) override;

    // How long the MPEG audio frames of `mp3` play, in milliseconds (0 when none are found).
    static int64_t musicLengthMs(const std::string& mp3);

private:
    std::string program_;
    int pollMs_;
    int64_t baseLimitMs_;
};

class Conversion : public JobConverter {
public:
    static constexpr int32_t kFrameWidth = 720;
    static constexpr int32_t kFrameHeight = 576;

    Conversion(FrameSource& player, JobWriter& writer, SoundDecoder& decoder);
    ~Conversion() override;

    void ConvertJob(ConverterCore& core) override;

    // Fills the sound files and chooses the WAV; empty when there is none (or on cancel).
    std::string PrepareAudio(ConverterCore& core, TSWFFile& job);
    // The first half of PrepareAudio: the sound files found and their decoding begun. True when
    // the audio is ready (nothing to decode, or a decoder that finished while we waited); false
    // while codec runs go on, to be followed with AdvanceAudio.
    bool StartAudio(ConverterCore& core, TSWFFile& job);
    // Follows the codec runs (starting the next when one ends); with `wait`, until all have
    // ended. True when the audio is ready or the job was cancelled meanwhile.
    bool AdvanceAudio(ConverterCore& core, TSWFFile& job, bool wait);
    // Frames drawn and handed to the writer; a WAV still being made is opened as soon as it is
    // ready, and before any other outcome of the capture counts.
    bool CaptureFrames(ConverterCore& core, TSWFFile& job);

    // The writer settings for a movie of `frameRate` whole frames per second (0 counts as 12).
    static WriterSettings settingsFor(const std::string& aviFileName, uint16_t frameRate);

    const std::vector<std::string>& soundFiles() const { return soundFiles_; }

    // Why the audio cannot be used, as a reason for the job's row (with the cause in `detail`);
    // null when the chosen WAV holds sound.
    const char* audioRefusal(const TSWFFile& job, std::string& detail) const;

    // The running job's own folder for its sounds, made on first use inside the converter's
    // private folder; "" when there is none. Removed with everything in it when the job ends.
    const std::string& ensureJobSoundFolder(const ConverterCore& core);
    void removeJobSounds();

private:
    struct AudioRuns;
    bool cancelled(ConverterCore& core);
    // Hands the ready audio to the writer and opens the WAV; false (the job failed) on refusal.
    bool openWave(ConverterCore& core, TSWFFile& job);
    void endAudioRuns();
    void progress(ConverterCore& core, TSWFFile& job, int32_t value);
    // The WAV that `mp3` decodes into: in the job's sound folder, never beside a file of the
    // user's.
    std::string wavFor(const std::string& mp3) const;

    FrameSource& player_;
    JobWriter& writer_;
    SoundDecoder& decoder_;
    std::vector<std::string> soundFiles_;
    std::string jobFolder_;
    std::string jobFolderProblem_;  // why ensureJobSoundFolder gave none
    std::unique_ptr<AudioRuns> audio_;
    bool videoOnly_ = false;  // parts open, the WAV not yet
    int64_t neededMs_ = 0;    // how long the movie plays, the sound decoded for it (0: all of it)
};

// Copies into `cut` the frames of the MPEG audio file `mp3` (its tags left out) that play for `ms`
// milliseconds and a second more. False, with nothing written, when the file plays no longer than
// that, holds other bytes before then, or cannot be read or written.
bool cutMp3(const std::string& mp3, const std::string& cut, int64_t ms);

// A job's sound folder: "job-<process id>-" and six random letters or digits, in `tempDir`.
std::string makeJobSoundFolder(const std::string& tempDir);
// Removes the sound folders in `tempDir` that a converter which no longer runs left behind: only
// folders of this user named exactly as makeJobSoundFolder names them, whose process is gone.
int removeStaleJobSoundFolders(const std::string& tempDir);

}  // namespace reelcast
