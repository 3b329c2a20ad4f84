// Sound extraction and block counting against ffmpeg and ffprobe doing the same work on the same
// movie (91 minutes of 44.1 kHz stereo stream made from real encoder frames), every side as a whole
// process. Prints the time ratios at the end.

#include "albix/compiler/sound_stream.h"
#include "bench/support/bench_support.h"
#include "reelcast/swf_file.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace sup = support::swf;

namespace {

// A stream movie of `passes` passes over the tone, one block per movie frame.
std::optional<std::pair<std::vector<uint8_t>, size_t>> streamMovie(const std::vector<std::vector<uint8_t>>& frames,
                                                                   int passes, size_t maxFrames) {
    swfbuild::MovieOptions o;
    o.frameRateFixed = 12 << 8;
    swfbuild::MovieBuilder w(o);
    uint8_t format = swfbuild::soundFormatByte(swfbuild::kCompressionMp3, 3, true, true);
    w.soundStreamHead(format, format, 3675, true);
    size_t emitted = 0;
    for (int pass = 0; pass < passes && emitted < maxFrames; ++pass) {
        size_t i = 0;
        while (i < frames.size() && emitted < maxFrames) {
            std::vector<uint8_t> block;
            size_t n = (emitted % 4 == 3) ? 3 : 4;  // 44100 / 12 / 1152 is about 3.2
            for (size_t k = 0; k < n && i < frames.size(); ++k, ++i)
                block.insert(block.end(), frames[i].begin(), frames[i].end());
            w.soundStreamBlock(uint16_t(n * 1152), 0, block);
            w.showFrame();
            ++emitted;
        }
    }
    w.end();
    return std::pair{w.bytes(), emitted};
}

struct Fixture {
    std::string dir, movie, shortMovie;
    size_t blocks = 0, shortBlocks = 0;
    bool ok = false;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        made.dir = test_support::makeTempDir("bench-sound");
        std::string error;
        auto mp3 = sup::encodeToneWithLame(44100, 2, 20.0, 128, &error);
        if (made.dir.empty() || !mp3) {
            std::fprintf(stderr, "no fixture: %s\n", error.c_str());
            return made;
        }
        auto frames = sup::splitFrames(*mp3);
        // As long as a movie's frame count allows (65,535 frames, 91 minutes at 12 a second), so
        // that each program's start-up weighs as little as it can; and one second, to time the
        // start-ups alone.
        auto longMovie = streamMovie(frames, 1000, 65535);
        auto shortMovie = streamMovie(frames, 1, 12);
        made.movie = made.dir + "/movie.swf";
        made.shortMovie = made.dir + "/second.swf";
        made.blocks = longMovie->second;
        made.shortBlocks = shortMovie->second;
        made.ok = swfbuild::writeBytes(made.movie, longMovie->first) &&
                  swfbuild::writeBytes(made.shortMovie, shortMovie->first);
        return made;
    }();
    return f;
}

// Ours runs as a whole process too: this program started again for one movie.
std::string g_self;

int extractChild(const std::string& movie, const std::string& dir) {
    reelcast::TSWFFile job;
    job.ReadHeader(movie);
    std::string name;
    job.ExtractStreamSound(dir, name);
    return name.empty() ? 1 : 0;
}

int blocksChild(const std::string& movie) {
    albix::compiler::SoundStreamState s;
    albix::compiler::NullJobContext ctx;
    if (!albix::compiler::ReadSwfSoundBlocks(movie, "", false, 5, 30, s, ctx)) return 1;
    std::printf("%zu\n", size_t(s.blockCount()));
    return 0;
}

std::vector<std::string> oursExtract(const Fixture& f, bool shortOne) {
    return {g_self, "--extract", shortOne ? f.shortMovie : f.movie, f.dir + "/ours"};
}
std::vector<std::string> ffmpegCopy(const Fixture& f, bool shortOne) {
    return {"ffmpeg",
            "-v",
            "error",
            "-y",
            "-i",
            shortOne ? f.shortMovie : f.movie,
            "-map",
            "0:a",
            "-c",
            "copy",
            "-f",
            "mp3",
            "-write_xing",
            "0",
            "-id3v2_version",
            "0",
            f.dir + "/ffmpeg.mp3"};
}
std::vector<std::string> oursBlocks(const Fixture& f, bool shortOne) {
    return {g_self, "--blocks", shortOne ? f.shortMovie : f.movie};
}
std::vector<std::string> ffprobeCount(const Fixture& f, bool shortOne) {
    return {"ffprobe",
            "-v",
            "error",
            "-count_packets",
            "-select_streams",
            "a:0",
            "-show_entries",
            "stream=nb_read_packets",
            "-of",
            "csv=p=0",
            shortOne ? f.shortMovie : f.movie};
}

void BM_ExtractStreamSound(benchmark::State& state, bool shortOne) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        if (sup::runProgram(oursExtract(f, shortOne)) != 0) state.SkipWithError("extraction failed");
    }
}

void BM_FfmpegStreamCopy(benchmark::State& state, bool shortOne) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        if (sup::runProgram(ffmpegCopy(f, shortOne)) != 0) state.SkipWithError("ffmpeg failed");
    }
}

void BM_ReadSwfSoundBlocks(benchmark::State& state, bool shortOne) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        std::string out;
        if (sup::runProgram(oursBlocks(f, shortOne), &out) != 0 ||
            std::strtoull(out.c_str(), nullptr, 10) != (shortOne ? f.shortBlocks : f.blocks))
            state.SkipWithError("block walk failed");
    }
}

void BM_FfprobeCountPackets(benchmark::State& state, bool shortOne) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        if (sup::runProgram(ffprobeCount(f, shortOne)) != 0) state.SkipWithError("ffprobe failed");
    }
}

BENCHMARK_CAPTURE(BM_ExtractStreamSound, long, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegStreamCopy, long, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadSwfSoundBlocks, long, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FfprobeCountPackets, long, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtractStreamSound, second, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegStreamCopy, second, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadSwfSoundBlocks, second, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfprobeCountPackets, second, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--extract") return extractChild(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--blocks") return blocksChild(argv[2]);
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    bench_support::RatioReporter reporter;
    reporter.run(&argc, argv);
    // A run's time by its name and argument (the options follow).
    auto time = [&](const std::string& name) { return reporter.time(name + "/"); };
    auto command = bench_support::joined;
    // All four run as whole processes over the same 91-minute movie. A peer's start-up cannot be
    // brought under 2% of its time here (the format caps the movie's length), so each side's
    // start-up is also timed alone on a one-second movie and the ratio of the remaining work is
    // printed beside the whole-process one.
    auto ratio = [&](const char* ours, const char* peer, const std::string& peerCommand) {
        double o = time(std::string(ours) + "/long"), p = time(std::string(peer) + "/long");
        double os = time(std::string(ours) + "/second"), ps = time(std::string(peer) + "/second");
        if (o <= 0 || p <= 0) return;
        std::printf("%s is %.2fx as fast as %s, whole processes (peer start-up %.0f%% of its time, ours %.0f%%)", ours,
                    p / o, peer, 100 * ps / p, 100 * os / o);
        if (o > os && p > ps) std::printf("; without the start-ups %.2fx", (p - ps) / (o - os));
        std::printf("\n  peer command: %s\n", peerCommand.c_str());
    };
    auto& f = fixture();
    std::printf("movie: %zu frames (%.0f s of stream)\n", f.blocks, double(f.blocks) / 12);
    ratio("BM_ExtractStreamSound", "BM_FfmpegStreamCopy", command(ffmpegCopy(f, false)));
    ratio("BM_ReadSwfSoundBlocks", "BM_FfprobeCountPackets", command(ffprobeCount(f, false)));
    std::printf("ours commands: %s; %s\n", command(oursExtract(f, false)).c_str(),
                command(oursBlocks(f, false)).c_str());
    if (!f.dir.empty()) platform::system::removeTreeNoFollow(f.dir);
    return 0;
}
