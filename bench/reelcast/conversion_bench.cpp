// Conversion speed of an album-like movie at 12 frames per second: seconds of movie converted per
// second of wall time, for the whole conversion (drawing and writing the part files), for the
// drawing alone, and for writing alone (the disk's ceiling), in one run.
#include "reelcast/avi_job_writer.h"
#include "reelcast/conversion.h"
#include "reelcast/player_frame_source.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swf/swf_writer.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "platform/system/file_util.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace reelcast;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 12;
constexpr int kSeconds = 30;
constexpr int kFrames = kRate * kSeconds;
constexpr int kPhotos = 6;

std::vector<uint8_t> photoJpeg(int seed) {
    QImage img(800, 600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 800, 600);
    g.setColorAt(0, QColor::fromHsv((seed * 53) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 53 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect((i * 97 + seed * 31) % 760, (i * 53 + seed * 17) % 560, 40, 40),
                   QColor::fromHsv((i * 37) % 360, 255, 255));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 85);
    return {bytes.begin(), bytes.end()};
}

// Photos fading in and sliding one after another over a frame, as album templates do.
std::vector<uint8_t> albumMovie() {
    swfbuild::MovieBuilder m(720, 576, kRate);
    m.background({10, 10, 20});
    for (int i = 0; i < kPhotos; ++i) {
        m.jpeg2(uint16_t(100 + i), photoJpeg(i), false);
        swfbuild::Fill f;
        f.kind = swfbuild::Fill::ClippedBitmap;
        f.bitmapId = uint16_t(100 + i);
        f.matrix.sx = f.matrix.sy = 20;  // bitmap pixels to twips
        m.rectangle(uint16_t(i + 1), 0, 0, 800 * 20, 600 * 20, f);
    }
    swfbuild::Fill frame;
    frame.color = {240, 240, 230};
    m.rectangle(50, 0, 0, 12000, 9400, frame);
    m.place(1, 50, swfbuild::Matrix{1, 0, 0, 1, 1800, 1000});
    const int perPhoto = kFrames / kPhotos;
    for (int f = 0; f < kFrames; ++f) {
        int photo = f / perPhoto, k = f % perPhoto;
        swfbuild::Matrix at{0.7, 0, 0, 0.7, 2000 + k * 10, 1200 + k * 5};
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
    bool WriteQueuedFrames() override { queued = 0; return true; }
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

double convert(const std::string& movie, const std::string& wav, const std::string& out, JobWriter& writer,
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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string dir = support::swf::makeTempDir("reelcast-bench");
    std::string temp = dir + "/private";
    platform::system::ensurePrivateDir(temp);
    std::string movie = dir + "/album.swf";
    support::swf::writeBytes(movie, albumMovie());
    std::string wav = dir + "/music.wav";
    support::swf::writeBytes(wav, support::swf::wavTone(44100, 2, kSeconds));

    NullWriter null;
    double drawOnly = convert(movie, wav, dir + "/null.avi", null, temp);
    // The last frame drawn must show the photo, or the figures mean nothing.
    size_t painted = 0;
    for (size_t i = 0; i + 3 < null.pixels.size(); i += 4)
        painted += !(null.pixels[i] == 20 && null.pixels[i + 1] == 10 && null.pixels[i + 2] == 10);
    double paintedShare = null.pixels.empty() ? 0 : 100.0 * double(painted) / double(null.pixels.size() / 4);

    TAviWriter avi;
    AviJobWriter aviWriter(avi);
    double full = convert(movie, wav, dir + "/out.avi", aviWriter, temp);
    uintmax_t bytes = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".avi") bytes += fs::file_size(e.path());

    // The disk's ceiling: the same number of bytes written in frame-sized pieces.
    std::vector<uint8_t> chunk(720 * 576 * 3, 0x40);
    auto t0 = std::chrono::steady_clock::now();
    {
        FILE* f = std::fopen((dir + "/plain.bin").c_str(), "wb");
        for (uintmax_t done = 0; f && done < bytes; done += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
        if (f) {
            std::fflush(f);
            ::fsync(fileno(f));
            std::fclose(f);
        }
    }
    double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("album movie: %d frames at %d fps (%d s), 720x576, %ju bytes of AVI\n", kFrames, kRate, kSeconds,
                bytes);
    std::printf("last frame: %.0f%% of the pixels drawn over the background\n", paintedShare);
    std::printf("full conversion  : %7.2f s  %6.1fx real time  (goal 10x)\n", full, kSeconds / full);
    std::printf("drawing only     : %7.2f s  %6.1fx real time\n", drawOnly, kSeconds / drawOnly);
    std::printf("plain file write : %7.2f s  %6.1fx real time (same bytes, disk ceiling)\n", plain, kSeconds / plain);
    std::printf("ratio full / plain write: %.2f\n", full / plain);
    platform::system::removeTreeNoFollow(dir);
    return 0;
}
