// Embedded video: streams made by ffmpeg, put into movies as the format stores them, drawn by the
// player and compared with ffmpeg's own decode of the same stream; seeking from key frames;
// damaged frames skipped.

#include "platform/swf/render/renderer.h"
#include "platform/swf/render/video_decoder.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/run/run.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/resource.h>

using namespace platform::swf;
using platform::swf::render::Renderer;
using platform::swf::render::VideoDecoder;
namespace sb = swfbuild;
namespace fs = std::filesystem;

namespace {
constexpr int kW = 64, kH = 48, kFrames = 12;

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Encoded {
    std::vector<std::vector<uint8_t>> frames;  // packets, as FLV carries them minus the flag byte
    std::vector<uint8_t> rgb;                  // ffmpeg's decode, rgb24, every frame
};

// A test picture encoded by ffmpeg with `codec` into FLV, its packets read back out, and ffmpeg's
// own decode of that file.
Encoded encode(const std::string& codec, const fs::path& dir) {
    Encoded e;
    fs::path flv = dir / (codec + ".flv"), raw = dir / (codec + ".rgb");
    auto r = test_support::runCapture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=2",
                                       "-frames:v", std::to_string(kFrames), "-c:v", codec, "-g", "5", "-f", "flv",
                                       flv.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // H.263 decoded with the floating-point inverse transform the player uses for it: another
    // transform drifts a few levels apart over the predicted frames.
    std::vector<std::string> decode = {"ffmpeg", "-v", "error", "-y"};
    if (codec == "flv") decode.insert(decode.end(), {"-idct", "faani"});
    decode.insert(decode.end(), {"-i", flv.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    r = test_support::runCapture(decode);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    e.rgb = readFile(raw);
    // FLV: a 9-byte header and a 4-byte size, then tags of 11 bytes of header, body and size.
    auto f = readFile(flv);
    size_t pos = 13;
    while (pos + 11 <= f.size()) {
        uint8_t type = f[pos];
        size_t size = size_t(f[pos + 1]) << 16 | size_t(f[pos + 2]) << 8 | f[pos + 3];
        if (pos + 11 + size > f.size()) break;
        if (type == 9 && size > 1) e.frames.emplace_back(f.begin() + long(pos + 12), f.begin() + long(pos + 11 + size));
        pos += 11 + size + 4;
    }
    return e;
}

// A movie of one video character shown one frame a frame, its ratio the frame number.
std::vector<uint8_t> videoMovie(uint8_t codecId, const std::vector<std::vector<uint8_t>>& frames, uint8_t flags = 0) {
    sb::MovieBuilder mb(kW, kH, 10, 8);
    sb::BitWriter d;
    d.u16(1);
    d.u16(uint16_t(frames.size()));
    d.u16(kW);
    d.u16(kH);
    d.u8(flags);
    d.u8(codecId);
    mb.tag(60, d.take());
    for (size_t i = 0; i < frames.size(); ++i) {
        sb::BitWriter v;
        v.u16(1);
        v.u16(uint16_t(i));
        v.raw(frames[i]);
        mb.tag(61, v.take());
        sb::BitWriter p;
        p.u8(uint8_t(i == 0 ? 0x02 | 0x10 : 0x01 | 0x10));  // place or move, with a ratio
        p.u16(1);
        if (i == 0) p.u16(1);
        p.u16(uint16_t(i));
        mb.tag(26, p.take());
        mb.showFrame();
    }
    return mb.finish();
}

struct Diff {
    double mean = 0;
    int worst = 0;
};

Diff compare(const QImage& img, const std::vector<uint8_t>& rgb, int frame) {
    Diff d;
    size_t base = size_t(frame) * kW * kH * 3;
    if (img.size() != QSize(kW, kH) || rgb.size() < base + size_t(kW) * kH * 3) return {1e9, 255};
    long sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            QRgb p = img.pixel(x, y);
            const uint8_t* q = &rgb[base + (size_t(y) * kW + size_t(x)) * 3];
            int dr = std::abs(qRed(p) - q[0]), dg = std::abs(qGreen(p) - q[1]), db = std::abs(qBlue(p) - q[2]);
            sum += dr + dg + db;
            d.worst = std::max({d.worst, dr, dg, db});
        }
    d.mean = double(sum) / (kW * kH * 3);
    return d;
}

class Video : public testing::Test {
protected:
    void SetUp() override {
        if (!VideoDecoder::available()) GTEST_SKIP() << "built without libavcodec";
        ASSERT_TRUE(test_support::haveProgram("ffmpeg")) << "ffmpeg is missing";
        dir_ = test_support::freshDir("albix-video-test");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};
}  // namespace

// Sorenson H.263 and screen video: every frame drawn as ffmpeg decodes it, playing forward.
TEST_F(Video, FramesMatchTheReferenceDecode) {
    struct Case {
        const char* codec;
        uint8_t id;
        double meanLimit;
        int worstLimit;
    };
    for (const Case& c : {Case{"flv", 2, 1.0, 4}, Case{"flashsv", 3, 0.01, 1}}) {
        SCOPED_TRACE(c.codec);
        Encoded e = encode(c.codec, dir_);
        ASSERT_EQ(e.frames.size(), size_t(kFrames));
        std::string error;
        auto m = Movie::load(videoMovie(c.id, e.frames, 1), {}, &error);
        ASSERT_TRUE(m) << error;
        ASSERT_TRUE(m->video(1));
        EXPECT_EQ(m->video(1)->frames.size(), size_t(kFrames));
        EXPECT_TRUE(m->video(1)->smoothing);
        Renderer r(m);
        Timeline t(m);
        for (int f = 0; f < kFrames; ++f) {
            QImage img = r.render(t.state(), QSize(kW, kH));
            Diff d = compare(img, e.rgb, f);
            EXPECT_LE(d.mean, c.meanLimit) << "frame " << f;
            EXPECT_LE(d.worst, c.worstLimit) << "frame " << f;
            t.advance();
        }
        EXPECT_TRUE(r.videoDecoder(*m->video(1)).warnings().empty()) << r.videoDecoder(*m->video(1)).warnings().front();
    }
}

// Seeking decodes from the key frame at or before the target (every fifth frame here), and
// shows what playing there shows.
TEST_F(Video, SeekingDecodesFromThePreviousKeyFrame) {
    Encoded e = encode("flv", dir_);
    ASSERT_EQ(e.frames.size(), size_t(kFrames));
    VideoStream probe;
    probe.codec = VideoStream::H263;
    std::vector<int> keys;
    for (int i = 0; i < kFrames; ++i)
        if (VideoDecoder::isKeyFrame(probe, e.frames[size_t(i)])) keys.push_back(i);
    EXPECT_EQ(keys, (std::vector<int>{0, 5, 10}));
    auto m = Movie::load(videoMovie(2, e.frames));
    ASSERT_TRUE(m);
    Renderer r(m);
    VideoDecoder& dec = r.videoDecoder(*m->video(1));
    QImage seven = r.render(m->stateAt(7), QSize(kW, kH));
    EXPECT_EQ(dec.decodedCount(), 3u);  // 5, 6, 7
    EXPECT_LE(compare(seven, e.rgb, 7).mean, 1.0);
    r.render(m->stateAt(8), QSize(kW, kH));
    EXPECT_EQ(dec.decodedCount(), 4u);  // on from 7
    r.render(m->stateAt(2), QSize(kW, kH));
    EXPECT_EQ(dec.decodedCount(), 7u);  // back: 0, 1, 2
}

// A damaged frame is skipped with a warning: the picture before it stays, later frames decode.
TEST_F(Video, DamagedFramesAreSkipped) {
    Encoded e = encode("flv", dir_);
    ASSERT_EQ(e.frames.size(), size_t(kFrames));
    // The pictures move: frame 2 is not frame 3.
    QImage two(e.rgb.data() + size_t(2) * kW * kH * 3, kW, kH, kW * 3, QImage::Format_RGB888);
    ASSERT_GT(compare(two.convertToFormat(QImage::Format_RGB32), e.rgb, 3).worst, 20);
    auto frames = e.frames;
    frames[3] = std::vector<uint8_t>(40, 0xFF);
    frames[4].resize(3);
    auto m = Movie::load(videoMovie(2, frames));
    ASSERT_TRUE(m);
    Renderer r(m);
    Timeline t(m);
    for (int f = 0; f < kFrames; ++f) {
        QImage img = r.render(t.state(), QSize(kW, kH));
        if (f == 3 || f == 4) {
            EXPECT_LE(compare(img, e.rgb, 2).worst, 4) << f;
        }
        if (f >= 5) {
            EXPECT_LE(compare(img, e.rgb, f).worst, 4) << f;
        }
        t.advance();
    }
    EXPECT_FALSE(r.videoDecoder(*m->video(1)).warnings().empty());
}

// Sizes from the file are capped: a stream larger than allowed is not defined.
TEST(VideoModel, OversizedStreamsAndStrayFramesAreRefused) {
    sb::MovieBuilder mb(10, 10, 10, 8);
    mb.tag(60, {1, 0, 1, 0, 0, 0x40, 0, 0x40, 0, 2});  // 16384 x 16384
    mb.tag(61, {1, 0, 0, 0, 1, 2, 3});
    mb.tag(61, {9, 0, 0, 0, 1, 2, 3});  // no such stream
    mb.tag(60, {2, 0, 1, 0, 8, 0, 8, 0, 0x0B, 4});
    mb.tag(61, {2, 0, 4, 0, 7, 7});
    mb.showFrame();
    auto m = Movie::load(mb.finish());
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->video(1));
    const VideoStream* v = m->video(2);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->codec, VideoStream::Vp6);
    EXPECT_EQ(v->deblocking, 5);
    EXPECT_TRUE(v->smoothing);
    ASSERT_EQ(v->frames.size(), 5u);
    EXPECT_EQ(v->frames[4], (std::vector<uint8_t>{7, 7}));
    EXPECT_TRUE(v->frames[0].empty());
}

namespace {
// An H.263 key frame header of 11 bytes declaring a custom picture of `w` x `h`, no macroblocks.
std::vector<uint8_t> h263Header(uint16_t w, uint16_t h) {
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    put(1, 17);  // start code
    put(0, 5);   // version
    put(0, 8);   // temporal reference
    put(1, 3);   // custom size in 16 bits
    put(w, 16);
    put(h, 16);
    put(0, 2);  // key frame
    put(0, 1);  // no deblocking
    put(4, 5);  // quantiser
    put(0, 1);  // no extra information
    std::vector<uint8_t> out(11, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
}  // namespace

// A picture header declaring more than the stream (or, in a stream of no declared size, more than
// the decoder is let make) is skipped before the decoder sees it, and costs no memory.
TEST(VideoLimits, HugePicturesAreRefusedBeforeTheyCostAnything) {
    if (!VideoDecoder::available()) GTEST_SKIP() << "built without libavcodec";
    struct Case {
        const char* what;
        uint16_t streamW, streamH, pictureW, pictureH;
        const char* warning;
    } cases[] = {
        {"wider than the stream", 64, 48, 65535, 48, "picture 65535x48 larger than its stream"},
        {"huge in a small stream", 64, 48, 16000, 16000, "picture 16000x16000 larger than its stream"},
        {"past the macroblock the stream ends in", 64, 40, 64, 64, "picture 64x64 larger than its stream"},
        {"past the decoder's limit in a stream of no size", 0, 0, 16000, 16000,
         "picture 16000x16000 larger than its stream"},
        {"a size of nothing", 64, 48, 0, 48, "damaged, skipped"},
    };
    for (const Case& c : cases) {
        VideoStream s;
        s.id = 1;
        s.codec = VideoStream::H263;
        s.width = c.streamW;
        s.height = c.streamH;
        s.frameCount = 3;
        s.frames.assign(3, h263Header(c.pictureW, c.pictureH));
        const long before = peakKilobytes();
        VideoDecoder dec(s);
        for (uint32_t n = 0; n < 3; ++n) EXPECT_TRUE(dec.frame(n).isNull()) << c.what;
        EXPECT_LT(peakKilobytes() - before, 100 * 1024) << c.what;
        EXPECT_EQ(dec.decodedCount(), 0u) << c.what;
        ASSERT_FALSE(dec.warnings().empty()) << c.what;
        EXPECT_NE(dec.warnings().front().find(c.warning), std::string::npos)
            << c.what << ": " << dec.warnings().front();
    }
}
