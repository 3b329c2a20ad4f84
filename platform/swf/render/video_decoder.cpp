#include "platform/swf/render/video_decoder.h"

#include "platform/swf/format/bit_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#ifdef ALBIX_HAVE_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}
#endif

namespace platform::swf::render {

namespace {
constexpr size_t kMaxWarnings = 32;

#ifdef ALBIX_HAVE_AVCODEC
// The most pixels a decoder is let make of one picture, where the stream does not say less.
constexpr int64_t kMaxVideoPixels = 16'777'215;

// A stream's pictures may be as large as its declared size in whole macroblocks.
int64_t paddedSide(uint16_t side) { return (int64_t(side) + 15) / 16 * 16; }

int64_t pixelsAllowed(const VideoStream& s) {
    if (s.width == 0 || s.height == 0) return kMaxVideoPixels;
    return std::min(kMaxVideoPixels, paddedSide(s.width) * paddedSide(s.height));
}

struct PictureSize {
    uint32_t width = 0, height = 0;
};

// The size an H.263 picture header declares (start code, version, temporal reference, then the
// size: custom in 8 or 16 bits a side, or one of five standard ones); nullopt when it is cut or
// reserved.
std::optional<PictureSize> h263PictureSize(std::span<const uint8_t> data) {
    BitReader b(data);
    if (b.ub(17) != 1) return std::nullopt;
    b.ub(5);
    b.ub(8);
    PictureSize p;
    switch (b.ub(3)) {
    case 0:
        p.width = b.ub(8);
        p.height = b.ub(8);
        break;
    case 1:
        p.width = b.ub(16);
        p.height = b.ub(16);
        break;
    case 2: p = {352, 288}; break;
    case 3: p = {176, 144}; break;
    case 4: p = {128, 96}; break;
    case 5: p = {320, 240}; break;
    case 6: p = {160, 120}; break;
    default: return std::nullopt;
    }
    if (b.overrun()) return std::nullopt;
    return p;
}

inline uint8_t sat(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One picture of planar 4:2:0 (limited or full range, optional alpha) as premultiplied ARGB.
QImage fromYuv420(const AVFrame* f, bool fullRange, bool alpha) {
    QImage img(f->width, f->height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (img.isNull()) return img;
    for (int y = 0; y < f->height; ++y) {
        const uint8_t* yp = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        const uint8_t* up = f->data[1] + ptrdiff_t(y / 2) * f->linesize[1];
        const uint8_t* vp = f->data[2] + ptrdiff_t(y / 2) * f->linesize[2];
        const uint8_t* ap = alpha ? f->data[3] + ptrdiff_t(y) * f->linesize[3] : nullptr;
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < f->width; ++x) {
            // BT.601 in 1/65536: a coarser scale rounds mid-grey steps a level low.
            int c = fullRange ? yp[x] * 65536 : (yp[x] - 16) * 76309;  // 255/219
            int d = up[x / 2] - 128, e = vp[x / 2] - 128;
            int r, g, b;
            if (fullRange) {
                r = (c + 91881 * e + 32768) >> 16;
                g = (c - 22554 * d - 46802 * e + 32768) >> 16;
                b = (c + 116130 * d + 32768) >> 16;
            } else {
                r = (c + 104597 * e + 32768) >> 16;
                g = (c - 25675 * d - 53279 * e + 32768) >> 16;
                b = (c + 132201 * d + 32768) >> 16;
            }
            // A picture with alpha carries its colour already multiplied by it: kept as it is,
            // no channel above the alpha.
            uint32_t a = ap ? ap[x] : 255;
            uint32_t R = std::min<uint32_t>(sat(r), a), G = std::min<uint32_t>(sat(g), a),
                     B = std::min<uint32_t>(sat(b), a);
            line[x] = (a << 24) | (R << 16) | (G << 8) | B;
        }
    }
    return img;
}

QImage fromBgr24(const AVFrame* f) {
    QImage img(f->width, f->height, QImage::Format_RGB32);
    if (img.isNull()) return img;
    for (int y = 0; y < f->height; ++y) {
        const uint8_t* in = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < f->width; ++x)
            line[x] = 0xFF000000u | (uint32_t(in[3 * x + 2]) << 16) | (uint32_t(in[3 * x + 1]) << 8) | in[3 * x];
    }
    return img;
}
#endif

// Screen video frames are whole pictures when every block carries data.
bool screenVideoKey(std::span<const uint8_t> d) {
    if (d.size() < 4) return false;
    unsigned bw = ((d[0] >> 4) + 1) * 16, w = ((d[0] & 15) << 8) | d[1];
    unsigned bh = ((d[2] >> 4) + 1) * 16, h = ((d[2] & 15) << 8) | d[3];
    if (w == 0 || h == 0) return false;
    size_t blocks = size_t((w + bw - 1) / bw) * ((h + bh - 1) / bh), pos = 4;
    for (size_t i = 0; i < blocks; ++i) {
        if (pos + 2 > d.size()) return false;
        size_t n = size_t(d[pos]) << 8 | d[pos + 1];
        if (n == 0) return false;
        pos += 2 + n;
    }
    return true;
}
}  // namespace

bool VideoDecoder::available() {
#ifdef ALBIX_HAVE_AVCODEC
    return true;
#else
    return false;
#endif
}

bool VideoDecoder::isKeyFrame(const VideoStream& stream, std::span<const uint8_t> data) {
    switch (stream.codec) {
    case VideoStream::H263: {
        // Start code, version, temporal reference, size (custom sizes follow), picture type.
        BitReader b(data);
        if (b.ub(17) != 1) return false;
        b.ub(5);
        b.ub(8);
        unsigned size = b.ub(3);
        if (size == 0) b.ub(16);
        else if (size == 1) b.ub(32);
        unsigned type = b.ub(2);
        return !b.overrun() && type == 0;
    }
    case VideoStream::Vp6: return !data.empty() && !(data[0] & 0x80);
    case VideoStream::Vp6Alpha: return data.size() > 3 && !(data[3] & 0x80);
    case VideoStream::ScreenVideo: return screenVideoKey(data);
    default: return false;  // decoded from the first frame on
    }
}

VideoDecoder::VideoDecoder(const VideoStream& stream) : stream_(stream) {}

VideoDecoder::~VideoDecoder() {
#ifdef ALBIX_HAVE_AVCODEC
    av_packet_free(&packet_);
    av_frame_free(&picture_);
    avcodec_free_context(&ctx_);
#endif
}

void VideoDecoder::warn(std::string text) {
    if (warnings_.size() < kMaxWarnings) warnings_.push_back(std::move(text));
}

bool VideoDecoder::open() {
#ifdef ALBIX_HAVE_AVCODEC
    if (ctx_) return true;
    if (failed_) return false;
    // Damage is reported through our warnings, not on the terminal.
    av_log_set_level(AV_LOG_QUIET);
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (stream_.codec) {
    case VideoStream::H263: id = AV_CODEC_ID_FLV1; break;
    case VideoStream::ScreenVideo: id = AV_CODEC_ID_FLASHSV; break;
    case VideoStream::ScreenVideo2: id = AV_CODEC_ID_FLASHSV2; break;
    case VideoStream::Vp6: id = AV_CODEC_ID_VP6F; break;
    case VideoStream::Vp6Alpha: id = AV_CODEC_ID_VP6A; break;
    default: break;
    }
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) {
        failed_ = true;
        warn("video " + std::to_string(stream_.id) + ": no decoder for codec " + std::to_string(stream_.codec));
        return false;
    }
    ctx_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !picture_ || !packet_) {
        failed_ = true;
        return false;
    }
    ctx_->width = ctx_->coded_width = stream_.width;
    ctx_->height = ctx_->coded_height = stream_.height;
    ctx_->thread_count = 1;  // frames are drawn on the caller's thread
    // A picture header may declare any size: the decoder refuses pictures much larger than the
    // stream (with room for the aligned rows and edges it allocates around a picture).
    ctx_->max_pixels = std::min(kMaxVideoPixels, std::max<int64_t>(int64_t(1) << 20, 4 * pixelsAllowed(stream_)));
    if (stream_.deblocking == 1) ctx_->skip_loop_filter = AVDISCARD_ALL;
    // H.263 pictures as the reference pictures show them come from a floating-point inverse
    // transform: the integer ones leave luma a level off in many places.
    if (id == AV_CODEC_ID_FLV1) ctx_->idct_algo = FF_IDCT_FAAN;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        failed_ = true;
        warn("video " + std::to_string(stream_.id) + ": decoder does not open");
        avcodec_free_context(&ctx_);
        return false;
    }
    return true;
#else
    if (!failed_) warn("video " + std::to_string(stream_.id) + ": no video decoder built in");
    failed_ = true;
    return false;
#endif
}

void VideoDecoder::feed(uint32_t n) {
#ifdef ALBIX_HAVE_AVCODEC
    const auto& data = stream_.frames[n];
    if (data.empty()) return;
    if (stream_.codec == VideoStream::H263) {
        // Checked before the decoder takes the memory of the picture the header declares.
        auto size = h263PictureSize(data);
        const std::string frame = "video " + std::to_string(stream_.id) + " frame " + std::to_string(n);
        if (!size || size->width == 0 || size->height == 0) {
            warn(frame + " damaged, skipped");
            return;
        }
        const bool fits =
            stream_.width == 0 || stream_.height == 0 ||
            (int64_t(size->width) <= paddedSide(stream_.width) && int64_t(size->height) <= paddedSide(stream_.height));
        if (!fits || int64_t(size->width) * int64_t(size->height) > pixelsAllowed(stream_)) {
            warn(frame + ": picture " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                 " larger than its stream, skipped");
            return;
        }
    }
    ++decoded_;
    av_packet_unref(packet_);
    if (av_new_packet(packet_, int(data.size())) < 0) return;
    std::memcpy(packet_->data, data.data(), data.size());
    int rc = avcodec_send_packet(ctx_, packet_);
    bool got = false;
    while (rc >= 0) {
        rc = avcodec_receive_frame(ctx_, picture_);
        if (rc < 0) break;
        const AVFrame* f = picture_;
        uint64_t pixels = uint64_t(f->width) * uint64_t(f->height);
        QImage img;
        if (f->width <= 0 || f->height <= 0 || uint32_t(f->width) > 8192 || uint32_t(f->height) > 8192 ||
            pixels > (uint64_t(64) << 20)) {
            warn("video " + std::to_string(stream_.id) + " frame " + std::to_string(n) + ": picture too large");
        } else if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
            img = fromYuv420(f, f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG, false);
        } else if (f->format == AV_PIX_FMT_YUVA420P) {
            img = fromYuv420(f, f->color_range == AVCOL_RANGE_JPEG, true);
        } else if (f->format == AV_PIX_FMT_BGR24) {
            img = fromBgr24(f);
        } else {
            warn("video " + std::to_string(stream_.id) + ": picture layout " + std::to_string(f->format) +
                 " not drawn");
        }
        // VP6 codes whole macroblocks; the stream's own size is the part shown (its left and top).
        const bool vp6 = stream_.codec == VideoStream::Vp6 || stream_.codec == VideoStream::Vp6Alpha;
        if (vp6 && !img.isNull() && stream_.width > 0 && stream_.height > 0 &&
            (img.width() > stream_.width || img.height() > stream_.height))
            img =
                img.copy(0, 0, std::min<int>(img.width(), stream_.width), std::min<int>(img.height(), stream_.height));
        if (!img.isNull()) image_ = std::move(img), got = true;
        av_frame_unref(picture_);
    }
    if (!got && rc != AVERROR(EAGAIN))
        warn("video " + std::to_string(stream_.id) + " frame " + std::to_string(n) + " damaged, skipped");
#else
    (void)n;
#endif
}

const QImage& VideoDecoder::frame(uint32_t n) {
    if (stream_.frames.empty() || !open()) return image_;
    n = std::min<uint32_t>(n, uint32_t(stream_.frames.size() - 1));
    if (int64_t(n) == last_) return image_;
    // The key frame at or before n (the first frame when there is none).
    uint32_t key = n;
    while (key > 0 && (stream_.frames[key].empty() || !isKeyFrame(stream_, stream_.frames[key]))) --key;
    uint32_t from = key;
    if (last_ >= int64_t(key) && last_ < int64_t(n)) {
        from = uint32_t(last_ + 1);
    } else {
#ifdef ALBIX_HAVE_AVCODEC
        avcodec_flush_buffers(ctx_);
#endif
        image_ = QImage();
    }
    for (uint32_t i = from; i <= n; ++i) feed(i);
    last_ = n;
    return image_;
}

}  // namespace platform::swf::render
