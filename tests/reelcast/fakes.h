/*
 * Test doubles for the converter's window, frame source, job writer and sound decoder. Each class
 * implements one interface the converter calls. Public fields set beforehand steer the results:
 * answers, failures, frame counts and decode outcomes. Public logs such as calls, rows, rendered
 * frames and runs are read afterwards. Hooks like onPump, duringCountdown, onOpenWave and endsWhen
 * let a test run its own code at those points of a job. FakePlayer marks each drawn frame in its
 * pixels and FakeWriter keeps the first byte of each written frame, so a test can match frames
 * drawn to frames written.
 */
#pragma once
// Stand-ins for the window, the player, the writer and the codec, recording what the converter
// asks of them.

#include "reelcast/conversion.h"
#include "reelcast/converter_core.h"

#include "tests/support/swfbuild/swfbuild.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelcast::fakes {

// rows is the table the converter sees; rowUpdates keeps every setRow in call order.
class FakeUi : public ConverterUi {
public:
    int rowCount() const override { return int(rows.size()); }
    void setRow(int index, const JobRow& row) override {
        // The index must be below rowCount(), and only resetRows changes that size.
        rows[size_t(index)] = row;
        rowUpdates.push_back(row);
    }
    void resetRows(const std::vector<JobRow>& r) override {
        rows = r;
        // A new set of rows drops any selection.
        selected = -1;
        ++resets;
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void bringToFront() override { ++fronts; }
    int selectedRow() const override { return selected; }
    void selectRow(int index) override { selected = index; }
    bool autoShutDownTicked() const override { return autoShutDown; }
    void setAutoShutDown(bool t) override { autoShutDown = t; }
    void setSchedulerRunning(bool r) override { scheduler = r; }
    // The result is countdownEnd, but idle() is asked both before and after duringCountdown, so a
    // hook can add a job mid-count. With countdownEnd Refused and idle() false afterwards, the end
    // becomes Interrupted while the reason stays "refused by policy".
    CountdownResult runCountdown(const std::function<bool()>& idle) override {
        ++countdowns;
        // Recorded before the hook runs, so it shows idleness at the start of the count.
        idleAtCountdown = idle();
        if (duringCountdown) duringCountdown();
        CountdownResult r;
        r.end = countdownEnd;
        if (r.end == CountdownEnd::Refused) r.reason = "refused by policy";
        // A job that came in meanwhile ends the count before the switch-off.
        if (r.end != CountdownEnd::Cancelled && !idle()) r.end = CountdownEnd::Interrupted;
        return r;
    }
    void processMessages() override {
        ++pumps;
        // Runs the test's code at each pump, for example to cancel a job at a chosen frame.
        if (onPump) onPump();
    }
    // Logs "name: status" for each finished job.
    void jobEnded(const TSWFFile& job) override { ended.push_back(job.FileName() + ": " + statusText(job)); }

    std::vector<JobRow> rows;
    std::vector<JobRow> rowUpdates;
    std::vector<std::string> messages, questions, ended;
    int resets = 0, fronts = 0, countdowns = 0, pumps = 0;
    int selected = -1;
    // What every confirm returns.
    bool answer = true;
    bool autoShutDown = false;
    bool scheduler = true;
    // Cancelled by default, which never becomes Interrupted.
    CountdownEnd countdownEnd = CountdownEnd::Cancelled;
    bool idleAtCountdown = false;
    std::function<void()> duringCountdown;
    std::function<void()> onPump;
};

// A movie file on disk with a header (and sounds when asked).
inline std::string writeMovie(const std::string& path, uint16_t frames = 10, uint16_t rateFixed = 12 << 8,
                              const std::function<void(swfbuild::MovieBuilder&)>& body = {}) {
    // rateFixed is 8.8 fixed point: 12 << 8 is 12 frames a second, 1 << 8 is one.
    swfbuild::MovieOptions o;
    o.frameCount = frames;
    o.frameRateFixed = rateFixed;
    swfbuild::MovieBuilder w(o);
    // Definitions go in before the first frame.
    if (body) body(w);
    // One showFrame per header frame, so the file holds as many frames as it declares.
    for (int i = 0; i < frames; ++i) w.showFrame();
    w.end();
    swfbuild::writeBytes(path, w.bytes());
    return path;
}

class FakePlayer : public FrameSource {
public:
    bool loadMovie(const std::string& path, std::string& error) override {
        loaded = path;
        // loaded records the path even when loading fails; error is only set on failure.
        if (!loadable) error = "not a movie";
        return loadable;
    }
    void unloadMovie() override { ++unloads; }
    void stop() override { ++stops; }
    void rewind() override { ++rewinds; }
    // A movie that could not load reports no frames.
    int32_t totalFrames() override { return loadable ? frames : 0; }
    void gotoFrame(int32_t f) override {
        current = f;
        visited.push_back(f);
    }
    void render(FrameImage& target) override {
        // The throw comes before the frame is marked or recorded in rendered.
        if (throwAt == current) throw std::runtime_error("drawing failed");
        // Writes the low byte of the frame number into the first byte of every 97th row. Row 0 is
        // always marked, so the writer's first byte names the frame: frame 300 leaves 44.
        for (int y = 0; y < target.height; y += 97) target.pixels[size_t(y) * size_t(target.stride)] = uint8_t(current);
        rendered.push_back(current);
    }

    bool loadable = true;
    int32_t frames = 10;
    int32_t current = -1;
    int32_t throwAt = -1;
    std::string loaded;
    std::vector<int32_t> visited, rendered;
    int stops = 0, rewinds = 0, unloads = 0;
};

class FakeWriter : public JobWriter {
public:
    void configure(const WriterSettings& s) override {
        settings = s;
        calls.push_back("configure");
    }
    void setSoundFiles(const std::vector<std::string>& f) override { soundFiles = f; }
    void setWaveFileName(const std::string& w) override { wave = w; }
    bool OpenJob() override {
        calls.push_back("OpenJob");
        // Fails when no WAV name was set, as well as when openOk is false.
        return openOk && !wave.empty();
    }
    bool OpenVideo() override {
        calls.push_back("OpenVideo");
        return openOk;
    }
    bool OpenWave() override {
        calls.push_back("OpenWave");
        // Runs before the result, letting a test note how many frames were drawn when the sound
        // was opened.
        if (onOpenWave) onOpenWave();
        return waveOk && !wave.empty();
    }
    void DiscardJob() override { calls.push_back("DiscardJob"); }
    FrameImage queueFrame(int32_t w, int32_t h) override {
        // Each queued frame gets its own zeroed buffer of 4 bytes a pixel, with stride w * 4.
        pending.emplace_back(size_t(w) * size_t(h) * 4, 0);
        ++queued;
        return FrameImage{w, h, w * 4, pending.back().data()};
    }
    size_t queuedFrames() const override { return queued; }
    bool WriteQueuedFrames() override {
        // Logged with the batch size, for example "Write12".
        calls.push_back("Write" + std::to_string(queued));
        // failWriteAfter counts frames. With 20, a first batch of 12 passes, the next 12 would
        // make 24 and fails, and the queue is left as it was.
        if (written + int(queued) > failWriteAfter) return false;
        written += int(queued);
        queued = 0;
        // Only the first byte of each frame is kept: the player's mark of the frame it drew.
        for (auto& f : pending) firstBytes.push_back(f.empty() ? 0 : f[0]);
        pending.clear();
        return true;
    }
    bool AddAudio() override {
        calls.push_back("AddAudio");
        return audioOk;
    }
    bool CloseJob() override {
        calls.push_back("CloseJob");
        return closeOk;
    }
    void AbandonJob() override { calls.push_back("AbandonJob"); }

    WriterSettings settings;
    std::vector<std::string> soundFiles;
    std::string wave;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> pending;
    std::vector<uint8_t> firstBytes;
    size_t queued = 0;
    int written = 0;
    // Large enough that writes never fail unless a test lowers it.
    int failWriteAfter = 1 << 30;
    bool openOk = true, audioOk = true, closeOk = true, waveOk = true;
    std::function<void()> onOpenWave;
};

// Writes `bytes[stem]` bytes into the WAV it is asked for and exits with `exitCodes[stem]` (0 by
// default); a stem with no size writes nothing. With `endsWhen` set it runs beside the caller: a
// started run ends (writing its WAV then) at the first poll where `endsWhen` says so.
class FakeDecoder : public SoundDecoder {
public:
    // Runs to the end at once. The pump is called once first, then a missing program, a timeout
    // and a cancel are checked in that order before the WAV is written.
    DecodeResult decode(const std::string& mp3, const std::string& wav, const std::function<void()>& pump,
                        const std::function<bool()>& cancelled) override {
        runs.push_back({mp3, wav});
        if (pump) pump();
        DecodeResult r;
        // started is false only for a missing program.
        r.started = !programMissing;
        if (programMissing) {
            r.error = "program not found: lame";
            return r;
        }
        if (timesOut) {
            r.timedOut = true;
            r.error = "lame did not finish in time";
            return r;
        }
        if (cancelled && cancelled()) {
            r.cancelled = true;
            return r;
        }
        // The stem picks the output: ".../show003.mp3" gives "show003".
        std::string stem = std::filesystem::path(mp3).stem().string();
        write(stem, wav);
        auto e = exitCodes.find(stem);
        r.exitCode = e == exitCodes.end() ? 0 : e->second;
        return r;
    }

    std::unique_ptr<DecodeRun> start(const std::string& mp3, const std::string& wav) override {
        // Without endsWhen no run is made and nothing is logged in runs.
        if (!endsWhen) return nullptr;
        runs.push_back({mp3, wav});
        return std::make_unique<Run>(*this, mp3, wav);
    }

    // Ends at the first ended() call where endsWhen is true, writing its WAV and exit code then.
    struct Run : DecodeRun {
        Run(FakeDecoder& decoder, std::string mp3File, std::string wavFile)
            : d(decoder), mp3(std::move(mp3File)), wav(std::move(wavFile)) {}
        bool ended() override {
            // over never resets, so the WAV is written at most once.
            if (!over && d.endsWhen()) {
                over = true;
                std::string stem = std::filesystem::path(mp3).stem().string();
                d.write(stem, wav);
                auto e = d.exitCodes.find(stem);
                r.exitCode = e == d.exitCodes.end() ? 0 : e->second;
            }
            return over;
        }
        DecodeResult wait(const std::function<void()>& pump, const std::function<bool()>& cancelled) override {
            ++d.waits;
            // Each pass pumps, checks for cancelling, then counts a poll. The loop leaves either
            // through endsWhen or through cancel.
            while (!ended()) {
                if (pump) pump();
                if (cancelled && cancelled()) {
                    cancel();
                    break;
                }
                ++d.polls;
            }
            return r;
        }
        DecodeResult result() override { return r; }
        void cancel() override {
            // Cancelling a run that has ended changes nothing and is not counted.
            if (over) return;
            over = true;
            r.cancelled = true;
            ++d.cancels;
        }
        FakeDecoder& d;
        std::string mp3, wav;
        bool over = false;
        DecodeResult r{true, false, false, -1, {}};
    };

    // A PCM WAV file (8 kHz mono, 16-bit) of `size` bytes in all, header included (44: no
    // samples); fewer bytes than a header are written as they are (no WAV).
    static std::vector<uint8_t> wavOfSize(size_t size) {
        // The 0x55 filler is what a size under 44 gets.
        std::vector<uint8_t> out(size, 0x55);
        if (size < 44) return out;
        // Data is rounded down to whole 16-bit samples: size 51 gives 6 data bytes and a 50-byte
        // file.
        const uint32_t data = uint32_t(size - 44) & ~1u;
        out.resize(44 + data);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        auto put16 = [&](size_t at, uint16_t v) {
            out[at] = uint8_t(v);
            out[at + 1] = uint8_t(v >> 8);
        };
        std::memcpy(out.data(), "RIFF", 4);
        // The RIFF size counts everything after its first 8 bytes, 36 header bytes plus the data.
        put32(4, 36 + data);
        std::memcpy(out.data() + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, 8000);
        // Byte rate 8000 × 2 = 16000 and block align 2, for one 16-bit channel.
        put32(28, 16000);
        put16(32, 2);
        put16(34, 16);
        std::memcpy(out.data() + 36, "data", 4);
        put32(40, data);
        return out;
    }

    void write(const std::string& stem, const std::string& wav) {
        // contents wins over bytes; a stem in neither leaves no file.
        if (auto c = contents.find(stem); c != contents.end()) swfbuild::writeBytes(wav, c->second);
        else if (auto it = bytes.find(stem); it != bytes.end()) swfbuild::writeBytes(wav, wavOfSize(it->second));
    }

    std::map<std::string, size_t> bytes;
    std::map<std::string, std::vector<uint8_t>> contents;  // written instead of `bytes` when given
    std::map<std::string, int> exitCodes;
    bool programMissing = false;  // decode: the codec does not start
    bool timesOut = false;        // decode: the codec is ended at its time limit
    std::vector<std::pair<std::string, std::string>> runs;
    std::function<bool()> endsWhen;
    int waits = 0, polls = 0, cancels = 0;
};

}  // namespace reelcast::fakes
