// swf-render MOVIE.swf OUT.png [--frames N] [--size WxH] [--quality low|medium|high] [--script-ms MS]
// Loads the movie, shows its first frame, moves N frames on (default 10) as the timeline plays
// them, and writes the picture as PNG at the movie's own size or the given size ("show all"), at
// the given stage quality (default high). Its scripts may load the movies beside it into levels,
// as the player lets them.
// --script-ms: the time its scripts may take a frame unless the movie sets its own (15 s).
// --trace FILE: writes the lines the movie's trace calls printed, UTF-8, one a line, in order.

#include "platform/swf/render/movie_frame.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
int usage() {
    std::fprintf(stderr, "usage: swf-render MOVIE.swf OUT.png [--frames N] [--size WxH] [--quality low|medium|high] "
                         "[--script-ms MS] [--trace FILE]\n");
    return 2;
}

bool parseInt(const char* s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || (*end && *end != 'x')) return false;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (argc < 3) return usage();
    std::string in = argv[1], out = argv[2];
    long frames = 10, width = 0, height = 0;
    std::string tracePath;
    platform::swf::Limits limits;
    auto quality = platform::swf::render::Quality::High;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            if (!parseInt(argv[++i], 0, 10'000'000, frames)) return usage();
        } else if (a == "--script-ms" && i + 1 < argc) {
            long ms = 0;
            if (!parseInt(argv[++i], 1, 3'600'000, ms)) return usage();
            limits.scriptMillisecondsPerFrame = uint32_t(ms);
        } else if (a == "--trace" && i + 1 < argc) {
            tracePath = argv[++i];
            if (tracePath.empty()) return usage();
        } else if (a == "--size" && i + 1 < argc) {
            std::string s = argv[++i];
            auto x = s.find('x');
            if (x == std::string::npos || !parseInt(s.substr(0, x).c_str(), 1, 16384, width) ||
                !parseInt(s.substr(x + 1).c_str(), 1, 16384, height))
                return usage();
        } else if (a == "--quality" && i + 1 < argc) {
            std::string q = argv[++i];
            if (q == "low") quality = platform::swf::render::Quality::Low;
            else if (q == "medium") quality = platform::swf::render::Quality::Medium;
            else if (q == "high") quality = platform::swf::render::Quality::High;
            else return usage();
        } else {
            return usage();
        }
    }
    if (platform::system::sameFile(in.c_str(), out.c_str())) {
        std::fprintf(stderr, "swf-render: %s is the movie %s: the picture would replace it\n", out.c_str(), in.c_str());
        return 1;
    }
    if (!tracePath.empty() && (platform::system::sameFile(in.c_str(), tracePath.c_str()) ||
                               platform::system::sameFile(out.c_str(), tracePath.c_str()) || tracePath == out)) {
        std::fprintf(stderr, "swf-render: %s would replace the movie or the picture\n", tracePath.c_str());
        return 1;
    }
    std::string why;
    auto bytes = platform::system::readFile(in, limits.maxMovieBytes, &why);
    if (!bytes) {
        std::fprintf(stderr, "swf-render: cannot read %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    platform::swf::render::FrameRequest request;
    request.advances = uint32_t(frames);
    request.size = QSize(int(width), int(height));
    request.quality = quality;
    std::error_code ec;
    request.movieFolder = std::filesystem::absolute(in, ec).parent_path().string();
    // A movie may trace without end: past this the lines are dropped and a warning says so.
    constexpr size_t kMaxTraceBytes = 64u << 20;
    std::string traced;
    bool traceCut = false;
    if (!tracePath.empty())
        request.trace = [&](const std::string& line) {
            if (traced.size() + line.size() + 1 > kMaxTraceBytes) {
                traceCut = true;
                return;
            }
            traced += line;
            traced += '\n';
        };
    std::string error;
    std::vector<std::string> warnings;
    QImage img = platform::swf::render::drawMovieFrame(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), request, limits,
        &error, &warnings);
    for (auto& w : warnings) std::fprintf(stderr, "swf-render: warning: %s\n", w.c_str());
    if (traceCut) std::fprintf(stderr, "swf-render: warning: the trace output was cut at 64 MiB\n");
    if (img.isNull()) {
        std::fprintf(stderr, "swf-render: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    if (!tracePath.empty()) {
        std::string terr;
        if (!platform::system::writeFileAtomic(
                tracePath, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(traced.data()), traced.size()),
                &terr)) {
            std::fprintf(stderr, "swf-render: cannot write %s: %s\n", tracePath.c_str(), terr.c_str());
            return 1;
        }
    }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "PNG")) {
        std::fprintf(stderr, "swf-render: cannot encode the picture\n");
        return 1;
    }
    std::string werr;
    if (!platform::system::writeFileAtomic(
            out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), size_t(png.size())), &werr)) {
        std::fprintf(stderr, "swf-render: cannot write %s: %s\n", out.c_str(), werr.c_str());
        return 1;
    }
    return 0;
}
