#pragma once
// The conversion of one job: the writer set up for the movie, the audio prepared (the music file,
// or the movie's own sounds decoded with the MP3 codec), every frame drawn by the player and
// written in batches, the audio added to every part, and the job ended Completed, Failed or
// Stopped. The player, the writer and the codec are interfaces so that the steps can be tested
// with fakes; the window gives the real ones.

#include "reelcast/converter_core.h"

#include <cstdint>
#include <functional>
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
    virtual ~JobWriter() = default;
    virtual void configure(const WriterSettings& settings) = 0;
    virtual void setSoundFiles(const std::vector<std::string>& files) = 0;
    virtual void setWaveFileName(const std::string& wav) = 0;
    virtual bool OpenJob() = 0;
    // Appends a frame of the given size to the queue and hands it out to be drawn.
    virtual FrameImage queueFrame(int32_t width, int32_t height) = 0;
    virtual size_t queuedFrames() const = 0;
    virtual bool WriteQueuedFrames() = 0;
    virtual bool AddAudio() = 0;
    virtual bool CloseJob() = 0;
    // Ends a job that did not complete without replacing any earlier file (TAviWriter::AbandonJob).
    virtual void AbandonJob() = 0;
    // Why the last operation failed, for the log.
    virtual std::string lastError() const { return {}; }
};

struct DecodeResult {
    bool started = false;
    bool cancelled = false;
    int exitCode = -1;  // -1 when it did not exit normally
};

// The MP3 codec run that decodes `mp3` into `wav`. While it runs, `pump` is called between waits
// of at most `pollMs`; when `cancelled` turns true the run is ended.
class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;
    virtual DecodeResult decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                                const std::function<bool()>& cancelled) = 0;
};

// The real codec: "lame --decode <mp3> <wav>", run from the configured program with an argument
// vector, hidden, waited for in steps of 550 ms with the window kept working in between.
class LameDecoder : public SoundDecoder {
public:
    explicit LameDecoder(std::string program, int pollMs = 550) : program_(std::move(program)), pollMs_(pollMs) {}
    DecodeResult decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                        const std::function<bool()>& cancelled) override;

private:
    std::string program_;
    int pollMs_;
};

class Conversion : public JobConverter {
public:
    static constexpr int32_t kFrameWidth = 720;
    static constexpr int32_t kFrameHeight = 576;
    static constexpr size_t kBatch = 12;

    Conversion(FrameSource& player, JobWriter& writer, SoundDecoder& decoder)
        : player_(player), writer_(writer), decoder_(decoder) {}

    void ConvertJob(ConverterCore& core) override;

    // Fills the sound files and chooses the WAV; empty when there is none (or on cancel).
    std::string PrepareAudio(ConverterCore& core, TSWFFile& job);
    bool CaptureFrames(ConverterCore& core, TSWFFile& job);

    // The writer settings for a movie of `frameRate` whole frames per second (0 counts as 12).
    static WriterSettings settingsFor(const std::string& aviFileName, uint16_t frameRate);

    const std::vector<std::string>& soundFiles() const { return soundFiles_; }

    // The running job's own folder for its sounds, made on first use inside the converter's
    // private folder; "" when there is none. Removed with everything in it when the job ends.
    const std::string& ensureJobSoundFolder(const ConverterCore& core);
    void removeJobSounds();

private:
    bool cancelled(ConverterCore& core);
    void progress(ConverterCore& core, TSWFFile& job, int32_t value);
    // The WAV that `mp3` decodes into: in the job's sound folder, never beside a file of the
    // user's.
    std::string wavFor(const std::string& mp3) const;

    FrameSource& player_;
    JobWriter& writer_;
    SoundDecoder& decoder_;
    std::vector<std::string> soundFiles_;
    std::string jobFolder_;
};

// A job's sound folder: "job-<process id>-" and six random letters or digits, in `tempDir`.
std::string makeJobSoundFolder(const std::string& tempDir);
// Removes the sound folders in `tempDir` that a converter which no longer runs left behind: only
// folders of this user named exactly as makeJobSoundFolder names them, whose process is gone.
int removeStaleJobSoundFolders(const std::string& tempDir);

} // namespace reelcast
