#pragma once
// Pictures of an embedded video, decoded through libavcodec. Showing frame n decodes on from the
// frame shown before when that is on the way, otherwise from the key frame at or before n.
// Damaged frames are skipped (the picture before them stays) with a warning.

#include "platform/swf/model/movie.h"

#include <QImage>

#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::swf::render {

class VideoDecoder {
public:
    explicit VideoDecoder(const VideoStream& stream);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The picture of frame `n` (clamped to the last frame), premultiplied ARGB; null when nothing
    // could be decoded.
    const QImage& frame(uint32_t n);
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Frames decoded so far (for tests of seeking).
    uint64_t decodedCount() const { return decoded_; }

    // Whether the decoder library is built in.
    static bool available();
    // Whether `data` holds a frame that decodes on its own.
    static bool isKeyFrame(const VideoStream& stream, std::span<const uint8_t> data);

private:
    bool open();
    void feed(uint32_t n);
    void warn(std::string text);

    const VideoStream& stream_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool failed_ = false;
    int64_t last_ = -1;  // the frame image_ shows
    uint64_t decoded_ = 0;
    QImage image_;
    std::vector<std::string> warnings_;
};

}  // namespace platform::swf::render
