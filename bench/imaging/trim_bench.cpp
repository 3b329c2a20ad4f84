// Trims 40 photos of 4000 x 3000 into 800 x 600 slots three ways and prints the ratios:
//   ours:          the TRIM job (shrink-on-load decode, centre crop, best-quality JPEG; photos
//                  side by side on every hardware thread)
//   ImageMagick:   convert IN -resize 800x600^ -gravity center -extent 800x600 -quality 100 OUT
//   vipsthumbnail: vipsthumbnail --size 800x600 --crop (one process for all files, Q=100 output)
// Each runs as its own process so that wall time and peak memory (max RSS) are measured alike;
// the ImageMagick figure is the sum of its 40 runs and the largest peak among them.
// Quality: PSNR of every output against a reference made by decoding at full size and
// resampling once with a Lanczos-3 kernel.
//
// Usage: bench_imaging_trim [work-folder]   (default: a private folder under the system temp)

#include "albix/compiler/photo_jobs.h"
#include "albix/startup/allocator_settings.h"
#include "platform/imaging/image.h"
#include "platform/system/file_util.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/run/run.h"

#include <vips/vips8>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace fs = std::filesystem;
using namespace testsupport::jpeg;

namespace {

constexpr int kRounds = 5;
constexpr int kPhotos = 40, kW = 4000, kH = 3000, kSlotW = 800, kSlotH = 600;

using Run = test_support::MeasuredRun;
Run runProgram(const std::vector<std::string>& argv) { return test_support::runMeasured(argv); }

Run runMany(const std::vector<std::vector<std::string>>& commands) {
    Run total;
    total.ok = true;
    for (auto& c : commands) {
        Run r = runProgram(c);
        total.seconds += r.seconds;
        total.cpuSeconds += r.cpuSeconds;
        total.peakKiB = std::max(total.peakKiB, r.peakKiB);
        total.ok = total.ok && r.ok;
    }
    return total;
}

// A photo-like picture: smooth gradients, a few shapes and fine noise, so the encoder and the
// resampler both have real work.
Picture photoLike(int index) {
    Picture p(kW, kH);
    std::mt19937 gen(unsigned(1000 + index));
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            int r = 60 + (x * 150) / kW + noise(gen);
            int g = 40 + (y * 170) / kH + noise(gen);
            int b = 90 + int(60 * std::sin((x + y + index * 37) / 180.0)) + noise(gen);
            p.set(x, y,
                  Rgb{uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(b, 0, 255))});
        }
    }
    for (int k = 0; k < 12; ++k) {
        int x = int(gen() % kW), y = int(gen() % kH), w = 100 + int(gen() % 600), h = 100 + int(gen() % 500);
        p.fillRect(x, y, w, h, Rgb{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
    }
    return p;
}

// Reference: full-size decode, one Lanczos-3 resample to cover, centre crop.
std::optional<Picture> reference(const fs::path& src) {
    try {
        vips::VImage im = vips::VImage::new_from_file(src.c_str());
        double s = std::max(double(kSlotW) / im.width(), double(kSlotH) / im.height());
        im = im.resize(s, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        im = im.extract_area((im.width() - kSlotW) / 2, (im.height() - kSlotH) / 2, kSlotW, kSlotH);
        Picture p;
        p.width = kSlotW;
        p.height = kSlotH;
        size_t size = 0;
        void* mem = im.write_to_memory(&size);
        p.rgb.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
        g_free(mem);
        return p;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

fs::path source(const fs::path& dir, int i) { return dir / ("photo" + std::to_string(i) + ".jpg"); }

// The child side of our own run: the TRIM job over the source photos.
int trimChild(const fs::path& src, const fs::path& work) {
    albix::startup::AlbumState state;
    albix::startup::AlbumModel album(state);
    state.WorkFolder = work.string() + "/";
    state.PictureCount = kPhotos;
    for (int i = 1; i <= kPhotos; ++i) {
        album.selected().append({source(src, i).string(), "", "", source(src, i).string(), "0", false});
        state.CropSize.push_back(std::to_string(kSlotW) + "x" + std::to_string(kSlotH));
    }
    albix::compiler::NullJobContext job;
    auto r = albix::compiler::TrimPhotos(album, job);
    if (!r.done()) std::fprintf(stderr, "trim failed: %s\n", r.message.c_str());
    return r.done() ? 0 : 1;
}

struct Quality {
    double minPsnr = INFINITY, meanPsnr = 0;
    int count = 0;
};

Quality quality(const std::vector<Picture>& refs, const std::function<fs::path(int)>& output) {
    Quality q;
    for (int i = 1; i <= kPhotos; ++i) {
        auto out = decode(output(i));
        double v = out ? psnr(*out, refs[size_t(i) - 1]) : 0;
        q.minPsnr = std::min(q.minPsnr, v);
        q.meanPsnr += v;
        ++q.count;
    }
    q.meanPsnr /= std::max(1, q.count);
    return q;
}

}  // namespace

int main(int argc, char** argv) {
    albix::startup::keepFreedPhotoBuffers();  // as the album program runs its jobs
    albix::startup::boundThreadMemory();
    if (argc == 4 && std::strcmp(argv[1], "--trim") == 0) return trimChild(argv[2], argv[3]);

    if (!platform::imaging::initialise()) return 1;
    fs::path root;
    if (argc >= 2) {
        root = argv[1];
    } else {
        auto base = platform::system::privateTempRoot("albix-bench");
        if (!base) return 1;
        root = *base / "imaging";
    }
    fs::path src = root / "src", ours = root / "ours", magick = root / "magick", thumb = root / "thumb";
    for (auto& d : {src, ours, magick, thumb}) fs::create_directories(d);

    std::printf("making %d photos of %dx%d in %s\n", kPhotos, kW, kH, src.c_str());
    for (int i = 1; i <= kPhotos; ++i) {
        if (!fs::exists(source(src, i))) writeJpeg(source(src, i), photoLike(i), 92);
    }
    for (auto& d : {ours, magick, thumb}) {
        for (auto& e : fs::directory_iterator(d)) fs::remove(e.path());
    }

    std::string self = fs::canonical("/proc/self/exe").string();
    std::string convert = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    std::vector<std::vector<std::string>> magickCmds;
    for (int i = 1; i <= kPhotos; ++i) {
        magickCmds.push_back({convert, source(src, i).string(), "-resize", "800x600^", "-gravity", "center", "-extent",
                              "800x600", "-quality", "100", (magick / (std::to_string(i) + ".jpg")).string()});
    }
    std::vector<std::string> thumbCmd = {"vipsthumbnail", "--size", "800x600",
                                         "--crop",        "-o",     (thumb / "%s.jpg[Q=100]").string()};
    for (int i = 1; i <= kPhotos; ++i) thumbCmd.push_back(source(src, i).string());

    // The machine may be shared: the two close contenders run alternately, kRounds rounds each,
    // the order swapped every round; the best rounds and the median of the rounds' ratios count.
    // ImageMagick, an order of magnitude slower, runs once.
    auto best = [](Run a, const Run& b) {
        if (!a.ok || (b.ok && b.seconds < a.seconds)) a = b;
        return a;
    };
    Run oursRun, thumbRun;
    std::vector<double> pairRatios;
    for (int round = 0; round < kRounds; ++round) {
        Run o, t;
        if (round % 2 == 0) {  // who goes first alternates
            o = runProgram({self, "--trim", src.string(), ours.string()});
            t = runProgram(thumbCmd);
        } else {
            t = runProgram(thumbCmd);
            o = runProgram({self, "--trim", src.string(), ours.string()});
        }
        std::printf("round %d: ours %.2f s (cpu %.2f s), vipsthumbnail %.2f s (cpu %.2f s)\n", round + 1, o.seconds,
                    o.cpuSeconds, t.seconds, t.cpuSeconds);
        pairRatios.push_back(o.seconds / t.seconds);
        oursRun = round ? best(oursRun, o) : o;
        thumbRun = round ? best(thumbRun, t) : t;
    }
    Run magickRun = runMany(magickCmds);

    std::vector<Picture> refs;
    for (int i = 1; i <= kPhotos; ++i) {
        auto r = reference(source(src, i));
        if (!r) return 1;
        refs.push_back(std::move(*r));
    }
    Quality qOurs = quality(refs, [&](int i) { return ours / (std::to_string(i) + ".jpg"); });
    Quality qMagick = quality(refs, [&](int i) { return magick / (std::to_string(i) + ".jpg"); });
    Quality qThumb = quality(refs, [&](int i) { return thumb / ("photo" + std::to_string(i) + ".jpg"); });

    auto row = [](const char* name, const Run& r, const Quality& q) {
        std::printf("%-14s %s  %7.2f s  %6.1f ms/photo  cpu %7.2f s  peak %7.1f MB  PSNR min %.2f dB mean %.2f dB\n",
                    name, r.ok ? "ok  " : "FAIL", r.seconds, 1000 * r.seconds / kPhotos, r.cpuSeconds,
                    r.peakKiB / 1024.0, q.minPsnr, q.meanPsnr);
    };
    std::printf("\n%d photos %dx%d -> %dx%d\n", kPhotos, kW, kH, kSlotW, kSlotH);
    row("ours (TRIM)", oursRun, qOurs);
    row("ImageMagick", magickRun, qMagick);
    row("vipsthumbnail", thumbRun, qThumb);
    auto shown = [](const std::vector<std::string>& args, size_t upTo) {
        std::string text;
        for (size_t k = 0; k < args.size() && k < upTo; ++k) text += (k ? " " : "") + args[k];
        return text + (args.size() > upTo ? " ..." : "");
    };
    std::printf("\nours:          %s --trim %s %s (one process)\n", self.c_str(), src.c_str(), ours.c_str());
    std::printf("vipsthumbnail: %s (one process, %d photos)\n", shown(thumbCmd, 7).c_str(), kPhotos);
    std::printf("ImageMagick:   %s (one process per photo)\n", shown(magickCmds[0], magickCmds[0].size()).c_str());
    std::printf("\nImageMagick / ours   = %.2fx faster (goal >= 4)\n", magickRun.seconds / oursRun.seconds);
    std::sort(pairRatios.begin(), pairRatios.end());
    // The median of the rounds' own ratios: each pair ran back to back under the same load.
    double median = pairRatios[pairRatios.size() / 2];
    std::printf("ours / vipsthumbnail = %.2fx the time (vipsthumbnail / ours = %.2fx faster), median of %d "
                "back-to-back rounds (goal: at least 3x faster); best rounds %.2fx\n",
                median, 1 / median, kRounds, oursRun.seconds / thumbRun.seconds);
    std::printf("ours PSNR >= 35 dB: %s\n", qOurs.minPsnr >= 35 ? "yes" : "no");
    return oursRun.ok && magickRun.ok && thumbRun.ok ? 0 : 1;
}
