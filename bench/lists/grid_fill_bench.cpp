// Fills the photo grid with 200 photos of 4000 x 3000 (12 megapixels) and compares:
//   ours:          the grid-filling job (shrink-on-load thumbnails on a bounded pool of threads,
//                  entries taken in list order), in a child process of its own
//   vipsthumbnail: vipsthumbnail --size 83x83 -o OUT PHOTO..., one process for all the photos
//                  (83 pixels: the grid's template box)
// Both run as one whole process over the same 200 photos, so each pays its start-up once (a few
// hundredths of a second against seconds of work); wall time and peak memory (max RSS) are
// measured the same way for both. Our child also
// reports the longest time between two passes of the message pump (how long the window could
// go without repainting) and how long a cancel took to be answered.
//
// Usage: bench_grid_fill [work-folder]   (default: a private folder under the system temp)
//        The photos are generated there (about 0.5 GB) and removed at the end.

#include "albix/compiler/grid_jobs.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/run/run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace testsupport::jpeg;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhotos = 200, kDistinct = 10, kW = 4000, kH = 3000, kBox = 83;

using Run = test_support::MeasuredRun;
Run runProgram(const std::vector<std::string>& argv) { return test_support::runMeasured(argv); }

Picture photoLike(int index) {
    Picture p(kW, kH);
    std::mt19937 gen(unsigned(2000 + index));
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int r = 60 + (x * 150) / kW + noise(gen);
            int g = 40 + (y * 170) / kH + noise(gen);
            int b = 90 + int(60 * std::sin((x + y + index * 37) / 180.0)) + noise(gen);
            p.set(x, y,
                  Rgb{uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(b, 0, 255))});
        }
    for (int k = 0; k < 12; ++k) {
        int x = int(gen() % kW), y = int(gen() % kH), w = 100 + int(gen() % 600), h = 100 + int(gen() % 500);
        p.fillRect(x, y, w, h, Rgb{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
    }
    return p;
}

fs::path photo(const fs::path& dir, int i) { return dir / ("photo" + std::to_string(i) + ".jpg"); }

// The grid as the job fills it: every thumbnail is kept in the album's grid list, as the
// window keeps them.
struct KeepingGrid final : albix::compiler::GridLayout {
    albix::compiler::GridGeometry geo;
    albix::startup::AlbumState state;
    albix::startup::AlbumModel album{state};
    albix::compiler::GridGeometry gridGeometry() const override { return geo; }
    void gridCleared() override {}
    void placeGridPhoto(int, double, double) override {}
    void finishGrid(const albix::compiler::GridFinish&) override {}
};

// Records the longest gap between pump passes; cancels after `cancelAt` entries.
struct TimedJob final : albix::compiler::JobContext {
    const KeepingGrid* grid = nullptr;
    int cancelAt = -1;
    Clock::time_point last = Clock::now();
    double longestGap = 0;
    mutable std::optional<Clock::time_point> askedAt;
    int bar = 0;
    int barValue() const override { return bar; }
    void setBarValue(int v) override { bar = v; }
    void setBarTarget(int) override {}
    void pump() override {
        auto now = Clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
    }
    bool stopNow() const override {
        if (cancelAt < 0 || grid->album.grid().count() < cancelAt) return false;
        if (!askedAt) askedAt = Clock::now();
        return true;
    }
};

int oursChild(const fs::path& dir, const fs::path& report, int cancelAt) {
    std::string list;
    for (int i = 0; i < kPhotos; ++i) list += (i ? std::string(1, '\0') : std::string()) + photo(dir, i).string();
    KeepingGrid grid;
    grid.geo.scaleWidth = 8015;
    grid.geo.viewportHeight = 5900;
    grid.geo.boxWidthPx = grid.geo.boxHeightPx = kBox;
    TimedJob job;
    job.grid = &grid;
    job.cancelAt = cancelAt;
    albix::compiler::GridFillResult r = albix::compiler::OpenPhotoList(grid.album.grid(), grid, job, list);
    auto end = Clock::now();
    double cancelAnswer = job.askedAt ? std::chrono::duration<double>(end - *job.askedAt).count() : 0;
    std::ofstream(report) << r.shown << " " << job.longestGap << " " << cancelAnswer << "\n";
    bool ok = cancelAt < 0 ? r.shown == kPhotos && r.unreadable.empty() : r.cancelled;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return oursChild(argv[2], argv[3], std::atoi(argv[4]));

    fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("grid-fill-bench-" + std::to_string(::getpid()));
    fs::path src = work / "photos", out = work / "vips";
    fs::create_directories(src);
    fs::create_directories(out);
    std::printf("generating %d photos of %dx%d in %s\n", kPhotos, kW, kH, src.c_str());
    for (int d = 0; d < kDistinct; ++d)
        if (!writeJpeg(photo(src, d), photoLike(d), 90)) {
            std::fprintf(stderr, "cannot write photos\n");
            return 1;
        }
    for (int i = kDistinct; i < kPhotos; ++i)
        fs::copy_file(photo(src, i % kDistinct), photo(src, i), fs::copy_options::overwrite_existing);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Warm the file cache for both the same way.
    runProgram({self, "--child", src.string(), (work / "warm.txt").string(), "-1"});

    Run ours = runProgram({self, "--child", src.string(), (work / "ours.txt").string(), "-1"});
    int shown = 0;
    double gap = 0, cancel = 0;
    std::ifstream(work / "ours.txt") >> shown >> gap >> cancel;

    Run cancelRun = runProgram({self, "--child", src.string(), (work / "cancel.txt").string(), "50"});
    int cShown = 0;
    double cGap = 0, cAnswer = 0;
    std::ifstream(work / "cancel.txt") >> cShown >> cGap >> cAnswer;

    std::vector<std::string> peerCmd = {"vipsthumbnail", "--size", std::to_string(kBox) + "x" + std::to_string(kBox),
                                        "-o", (out / "%s.jpg").string()};
    for (int i = 0; i < kPhotos; ++i) peerCmd.push_back(photo(src, i).string());
    Run peer = runProgram(peerCmd);
    int made = 0;
    for (auto& e : fs::directory_iterator(out)) made += e.path().extension() == ".jpg";
    peer.ok = peer.ok && made == kPhotos;

    std::printf("photos: %d of %dx%d, thumbnails fitted into %dx%d\n", kPhotos, kW, kH, kBox, kBox);
    std::printf("ours:          %7.2f s  peak %6.1f MB  entries %d  longest pump gap %.0f ms%s\n", ours.seconds,
                ours.peakKiB / 1024.0, shown, gap * 1000, ours.ok ? "" : "  FAILED");
    std::printf("  cancel after 50 entries: answered in %.0f ms (longest pump gap %.0f ms)%s\n", cAnswer * 1000,
                cGap * 1000, cancelRun.ok ? "" : "  FAILED");
    std::printf("vipsthumbnail: %7.2f s  peak %6.1f MB  (one process)%s\n", peer.seconds, peer.peakKiB / 1024.0,
                peer.ok ? "" : "  FAILED");
    std::printf("ours command:  %s --child %s <report> -1\n", self.c_str(), src.c_str());
    std::printf("peer command:  vipsthumbnail --size %dx%d -o %s/%%s.jpg %s/photo0.jpg ... photo%d.jpg\n", kBox, kBox,
                out.c_str(), src.c_str(), kPhotos - 1);
    if (ours.seconds > 0) std::printf("ratio vipsthumbnail / ours: %.2fx\n", peer.seconds / ours.seconds);

    if (argc <= 1) fs::remove_all(work);
    return ours.ok && peer.ok && cancelRun.ok ? 0 : 1;
}
