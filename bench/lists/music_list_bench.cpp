// What the music list costs when the music dialog is made: its load measures every listed file
// (ReadMusicLenngth). Twenty four-minute MP3 files (128 kbit/s stereo, about 3.8 MB each) are
// measured as the load does, against ffprobe finding the same durations, one process per file.
// The first figure is what a start with such a list spends on it (files in the page cache).

#include "albix/compiler/music_length.h"
#include "bench/support/bench_support.h"
#include "tests/support/run/run.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kFiles = 20;
constexpr double kSeconds = 240.0;

struct Fixture {
    std::string dir;
    std::vector<std::string> files;
    bool ok = false;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        made.dir = test_support::makeTempDir("bench-music-list");
        std::string error;
        auto mp3 = support::swf::encodeToneWithLame(44100, 2, kSeconds, 128, &error);
        if (made.dir.empty() || !mp3) {
            std::fprintf(stderr, "no fixture: %s\n", error.c_str());
            return made;
        }
        for (int i = 0; i < kFiles; ++i) {
            made.files.push_back(made.dir + "/song" + std::to_string(i) + ".mp3");
            if (!swfbuild::writeBytes(made.files.back(), *mp3)) return made;
        }
        made.ok = true;
        return made;
    }();
    return f;
}

void BM_MeasureMusicList(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state)
        for (const std::string& file : f.files)
            if (albix::compiler::ReadMusicLenngth(file) != "04:00") state.SkipWithError("wrong length");
}

void BM_FfprobeMusicList(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    if (!test_support::haveProgram("ffprobe")) return state.SkipWithError("no ffprobe");
    for (auto _ : state)
        for (const std::string& file : f.files)
            if (test_support::runQuiet({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                        "default=nw=1:nk=1", file}) != 0)
                state.SkipWithError("ffprobe failed");
}

BENCHMARK(BM_MeasureMusicList)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FfprobeMusicList)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    reporter.run(&argc, argv);
    auto ours = reporter.times.find("BM_MeasureMusicList/iterations:10");
    auto peer = reporter.times.find("BM_FfprobeMusicList/iterations:3");
    if (ours != reporter.times.end())
        std::printf("music list of %d four-minute files measured in %.1f ms (%.2f ms a file)\n", kFiles, ours->second,
                    ours->second / kFiles);
    if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
        std::printf("BM_MeasureMusicList takes %.3fx the time of ffprobe on the same files\n",
                    ours->second / peer->second);
    std::error_code ec;
    std::filesystem::remove_all(fixture().dir, ec);
    return 0;
}
