// Conversion speed of a 60-second album movie at 12 frames per second, 720x576, with its music as
// an MP3 sound stream (decoded by LAME): the converter program run as a whole process
// (`reelcast /SWF:.. /AVI:.. /StartNow`, unattended) against ffmpeg writing the same uncompressed
// AVI and flushing it to disk, for photos drawn at their size and photos scaled; one run each
// (`--runs N` for the median of N). The drawing alone is timed in process, to show what the disk
// leaves. Usage: reelcast_conversion_bench [--runs N] [--keep] [converter program]
#include "bench/support/bench_support.h"
#include "reelcast/avi_job_writer.h"
#include "reelcast/conversion.h"
#include "reelcast/player_frame_source.h"
#include "tests/support/run/run.h"

#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

using namespace reelcast;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 12;
constexpr int kSeconds = 60;
constexpr int kFrames = kRate * kSeconds;
constexpr int kPhotos = 6;

std::vector<uint8_t> photoJpeg(int seed, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv((seed * 53) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 53 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect((i * 97 + seed * 31) % (w - 40), (i * 53 + seed * 17) % (h - 40), 40, 40),
                   QColor::fromHsv((i * 37) % 360, 255, 255));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 85);
    return {bytes.begin(), bytes.end()};
}

// Photos fading in and sliding one after another over a frame, as album templates do: drawn at
// their own size (720x540 photos) or scaled (800x600 photos at 0.7); the music spread over the
// frames as an MP3 sound stream.
std::vector<uint8_t> albumMovie(bool scaled, const std::vector<uint8_t>& mp3) {
    swfbuild::MovieBuilder m(720, 576, kRate);
    m.background({10, 10, 20});
    const int pw = scaled ? 800 : 720, ph = scaled ? 600 : 540;
    for (int i = 0; i < kPhotos; ++i) {
        m.jpeg2(uint16_t(100 + i), photoJpeg(i, pw, ph), false);
        swfbuild::FillStyle f;
        f.kind = swfbuild::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = uint16_t(100 + i);
        f.matrix.sx = f.matrix.sy = 20;  // bitmap pixels to twips
        m.rectangle(uint16_t(i + 1), 0, 0, pw * 20, ph * 20, f);
    }
    swfbuild::FillStyle frame;
    frame.color = {240, 240, 230};
    m.rectangle(50, 0, 0, 12000, 9400, frame);
    m.place(1, 50, swfbuild::Matrix{1, 0, 0, 1, 1800, 1000});
    // SoundStreamHead2: 44.1 kHz, 16-bit, stereo, MP3; a twelfth of a second per frame.
    const uint8_t format = (2 << 4) | (3 << 2) | (1 << 1) | 1;
    const uint16_t perFrame = 44100 / kRate;
    m.tag(45, {format, format, uint8_t(perFrame), uint8_t(perFrame >> 8), 0, 0});
    auto frames = support::swf::splitFrames(mp3);
    size_t next = 0;
    const int perPhoto = kFrames / kPhotos;
    for (int f = 0; f < kFrames; ++f) {
        size_t until = frames.size() * size_t(f + 1) / kFrames;
        std::vector<uint8_t> block{uint8_t(perFrame), uint8_t(perFrame >> 8), 0, 0};
        for (; next < until; ++next) block.insert(block.end(), frames[next].begin(), frames[next].end());
        if (block.size() > 4) m.tag(19, block);
        int photo = f / perPhoto, k = f % perPhoto;
        swfbuild::Matrix at = scaled ? swfbuild::Matrix{0.7, 0, 0, 0.7, 2000 + k * 10, 1200 + k * 5}
                                     : swfbuild::Matrix{1, 0, 0, 1, k * 2, 360 + k};
        swfbuild::ColorTransform cx;
        cx.ma = int16_t(std::min(256, k * 256 / 12));
        if (k == 0) {
            if (f > 0) m.remove(2);
            m.place(2, uint16_t(photo + 1), at, cx);
        } else {
            m.move(2, at, cx);
        }
        m.showFrame();
    }
    return m.finish();
}

// A writer that keeps one frame and writes nothing.
struct NullWriter : JobWriter {
    void configure(const WriterSettings&) override {}
    void setSoundFiles(const std::vector<std::string>&) override {}
    void setWaveFileName(const std::string&) override {}
    bool OpenJob() override { return true; }
    FrameImage queueFrame(int32_t w, int32_t h) override {
        pixels.resize(size_t(w) * size_t(h) * 4);
        ++queued;
        return {w, h, w * 4, pixels.data()};
    }
    size_t queuedFrames() const override { return queued; }
    bool WriteQueuedFrames() override {
        queued = 0;
        return true;
    }
    bool AddAudio() override { return true; }
    bool CloseJob() override { return true; }
    void AbandonJob() override {}
    std::vector<uint8_t> pixels;
    size_t queued = 0;
};

struct Ui : ConverterUi {
    int rowCount() const override { return 1; }
    void setRow(int, const JobRow&) override {}
    void resetRows(const std::vector<JobRow>&) override {}
    void showMessage(const std::string& t) override { std::fprintf(stderr, "message: %s\n", t.c_str()); }
    bool confirm(const std::string&) override { return false; }
    void bringToFront() override {}
    int selectedRow() const override { return -1; }
    void selectRow(int) override {}
    bool autoShutDownTicked() const override { return false; }
    void setAutoShutDown(bool) override {}
    void setSchedulerRunning(bool) override {}
    CountdownResult runCountdown(const std::function<bool()>&) override { return {}; }
    void processMessages() override { QCoreApplication::processEvents(); }
};

struct NoDecoder : SoundDecoder {
    DecodeResult decode(const std::string&, const std::string&, const std::function<void()>&,
                        const std::function<bool()>&) override {
        return {};
    }
};

double inProcess(const std::string& movie, const std::string& wav, const std::string& out, JobWriter& writer,
                 const std::string& temp) {
    PlayerFrameSource player;
    NoDecoder decoder;
    Conversion conversion(player, writer, decoder);
    Ui ui;
    ConverterCore core(ui, &conversion, temp);
    core.ProcessCommandLine({"bench", "/SWF:" + movie, "/WAV:" + wav, "/AVI:" + out, "/StartNow"});
    auto t0 = std::chrono::steady_clock::now();
    core.tick();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (core.Jobs.item(0)->State != JobState::Completed) std::fprintf(stderr, "conversion did not complete\n");
    return s;
}

double seconds(const std::function<bool()>& run) {
    auto t0 = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A program run to its end with status 0; its output discarded, its errors shown.
bool ranToTheEnd(const std::vector<std::string>& argv) { return test_support::runMeasured(argv).ok; }

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 1;
    bool keep = false;
    std::string program = REELCAST_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep") keep = true;  // the movies and AVI files stay, for a closer look
        else program = a;
    }
    if (!support::swf::programAvailable("ffmpeg") || !support::swf::programAvailable("lame")) {
        std::fprintf(stderr, "ffmpeg and lame are needed\n");
        return 1;
    }
    std::string dir = test_support::makeTempDir("reelcast-bench");
    std::string temp = dir + "/private";
    platform::system::ensurePrivateDir(temp);
    std::string error;
    auto mp3 = support::swf::encodeToneWithLame(44100, 2, kSeconds, 128, &error);
    if (!mp3) {
        std::fprintf(stderr, "no music: %s\n", error.c_str());
        return 1;
    }
    std::string wav = dir + "/music.wav";
    swfbuild::writeBytes(wav, support::swf::wavTone(44100, 2, kSeconds));
    // The converter's own folders (instance socket, sounds) stay inside the bench's.
    fs::create_directories(dir + "/tmp");
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    ::setenv("REELCAST_NO_POWEROFF", "1", 1);
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);

    std::printf("album movie: %d frames at %d fps (%d s), 720x576, music an MP3 stream of 44.1 kHz stereo\n", kFrames,
                kRate, kSeconds);
    std::printf("converter: %s\n", program.c_str());
    int failures = 0;
    for (bool scaled : {false, true}) {
        const char* label = scaled ? "photos scaled" : "photos at their size";
        std::string movie = dir + (scaled ? "/scaled.swf" : "/plain.swf");
        swfbuild::writeBytes(movie, albumMovie(scaled, *mp3));

        NullWriter null;
        double draw = inProcess(movie, wav, dir + "/null.avi", null, temp);
        // The last frame drawn must show the photo, or the figures mean nothing.
        size_t painted = 0;
        for (size_t i = 0; i + 3 < null.pixels.size(); i += 4)
            painted += !(null.pixels[i] == 20 && null.pixels[i + 1] == 10 && null.pixels[i + 2] == 10);
        double share = null.pixels.empty() ? 0 : 100.0 * double(painted) / double(null.pixels.size() / 4);

        const std::string out = dir + "/ours.avi", part = dir + "/ours001.avi", peerOut = dir + "/peer.avi";
        const std::vector<std::string> ours{program, "/SWF:" + movie, "/AVI:" + out, "/StartNow"};
        // The peer writes the same frames and sound into an uncompressed AVI and flushes it. Its input
        // is our part's frames and sound as raw files (made once, not timed): copying from our AVI
        // instead would time ffmpeg's demuxing, which is slow here.
        const std::string raw = dir + "/frames.bgr", pcm = dir + "/sound.wav";
        const std::vector<std::string> peer{"ffmpeg",   "-v",        "error", "-y",      "-f",   "rawvideo",
                                            "-pix_fmt", "bgr24",     "-s",    "720x576", "-r",   std::to_string(kRate),
                                            "-i",       raw,         "-i",    pcm,       "-c:v", "rawvideo",
                                            "-c:a",     "pcm_s16le", peerOut};
        const std::vector<std::string> flush{"sync", peerOut};
        std::vector<double> oursTimes, peerTimes, flushTimes;
        for (int r = 0; r < runs; ++r) {
            fs::remove(part);
            fs::remove(peerOut);
            ::sync();
            double t = seconds([&] { return ranToTheEnd(ours) && fs::exists(part); });
            if (t < 0) {
                ++failures;
                break;
            }
            oursTimes.push_back(t);
            if (r == 0 &&
                !(ranToTheEnd({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:v", "-f", "rawvideo", "-pix_fmt",
                               "bgr24", raw}) &&
                  ranToTheEnd({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-c:a", "pcm_s16le", pcm}))) {
                ++failures;
                break;
            }
            ::sync();
            double p = seconds([&] { return ranToTheEnd(peer); });
            double f = p < 0 ? -1 : seconds([&] { return ranToTheEnd(flush); });
            if (p < 0 || f < 0) {
                ++failures;
                break;
            }
            peerTimes.push_back(p + f);
            flushTimes.push_back(f);
        }
        fs::remove(raw);
        fs::remove(pcm);
        if (oursTimes.empty() || peerTimes.empty()) continue;
        // The same conversion in process with the WAV given: no start-up, no codec.
        TAviWriter avi;
        AviJobWriter aviWriter(avi);
        fs::remove(dir + "/inproc001.avi");
        ::sync();
        double inproc = inProcess(movie, wav, dir + "/inproc.avi", aviWriter, temp);
        fs::remove(dir + "/inproc001.avi");
        double o = bench_support::median(oursTimes, -1), p = bench_support::median(peerTimes, -1);
        std::printf("\n%s (last frame: %.0f%% of the pixels drawn over the background), %ju bytes of AVI\n", label,
                    share, uintmax_t(fs::file_size(part)));
        std::printf("  ours     : %6.2f s  %5.1fx real time  (goal 20x)\n", o, kSeconds / o);
        std::printf("  peer     : %6.2f s  %5.1fx real time  (%s; then %s: %.2f s of it)\n", p, kSeconds / p,
                    bench_support::joined(peer).c_str(), bench_support::joined(flush).c_str(),
                    bench_support::median(flushTimes, -1));
        std::printf("  ratio ours / peer: %.2f  (goal at most 1.10)\n", o / p);
        std::printf("  in process, WAV given: drawing and writing %.2f s, drawing alone %.2f s\n", inproc, draw);
    }
    if (keep) std::printf("\nfiles kept in %s\n", dir.c_str());
    else platform::system::removeTreeNoFollow(dir);
    return failures ? 1 : 0;
}
