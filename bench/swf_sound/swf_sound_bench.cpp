// Sound extraction and block counting against ffmpeg and ffprobe doing the same work on the same
// movie (a few minutes of 44.1 kHz stereo stream made from real encoder frames). Prints the time
// ratios at the end.

#include "albix/compiler/sound_stream.h"
#include "reelcast/swf_file.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swf/swf_writer.h"

#include "platform/system/file_util.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace sup = support::swf;

namespace {

struct Fixture {
    std::string dir, movie;
    size_t blocks = 0;
    bool ok = false;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture f;
        f.dir = sup::makeTempDir("bench-sound");
        std::string error;
        auto mp3 = sup::encodeToneWithLame(44100, 2, 20.0, 128, &error);
        if (f.dir.empty() || !mp3) {
            std::fprintf(stderr, "no fixture: %s\n", error.c_str());
            return f;
        }
        auto frames = sup::splitFrames(*mp3);
        sup::MovieOptions o;
        o.frameRateFixed = 12 << 8;
        sup::SwfWriter w(o);
        uint8_t format = sup::soundFormatByte(sup::kCompressionMp3, 3, true, true);
        w.soundStreamHead(format, format, 3675, true);
        // Ten passes over the tone: about 200 s of stream, one block per movie frame.
        size_t emitted = 0;
        for (int pass = 0; pass < 10; ++pass) {
            size_t i = 0;
            while (i < frames.size()) {
                std::vector<uint8_t> block;
                size_t n = (emitted % 4 == 3) ? 3 : 4;  // 44100 / 12 / 1152 is about 3.2
                for (size_t k = 0; k < n && i < frames.size(); ++k, ++i) block.insert(block.end(), frames[i].begin(), frames[i].end());
                w.soundStreamBlock(uint16_t(n * 1152), 0, block);
                w.showFrame();
                ++emitted;
            }
        }
        w.end();
        f.movie = f.dir + "/movie.swf";
        f.blocks = emitted;
        f.ok = sup::writeBytes(f.movie, w.bytes());
        return f;
    }();
    return f;
}

void BM_ExtractStreamSound(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        reelcast::TSWFFile job;
        job.ReadHeader(f.movie);
        std::string name;
        job.ExtractStreamSound(f.dir + "/ours", name);
        if (name.empty()) state.SkipWithError("extraction failed");
    }
}

void BM_FfmpegStreamCopy(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        int rc = sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", f.movie, "-map", "0:a", "-c", "copy", "-f", "mp3",
                                  "-write_xing", "0", "-id3v2_version", "0", f.dir + "/ffmpeg.mp3"});
        if (rc != 0) state.SkipWithError("ffmpeg failed");
    }
}

void BM_ReadSwfSoundBlocks(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        albix::compiler::SoundStreamState s;
        albix::compiler::NullJobContext ctx;
        if (!albix::compiler::ReadSwfSoundBlocks(f.movie, "", false, 5, 30, s, ctx) || s.blockCount() != f.blocks)
            state.SkipWithError("block walk failed");
    }
}

void BM_FfprobeCountPackets(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        int rc = sup::runProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", f.movie});
        if (rc != 0) state.SkipWithError("ffprobe failed");
    }
}

BENCHMARK(BM_ExtractStreamSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegStreamCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSwfSoundBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfprobeCountPackets)->Unit(benchmark::kMillisecond);

// Keeps each run's mean wall time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* peer) {
        auto a = reporter.times.find(ours), b = reporter.times.find(peer);
        if (a == reporter.times.end() || b == reporter.times.end() || a->second <= 0) return;
        std::printf("%s is %.1fx as fast as %s\n", ours, b->second / a->second, peer);
    };
    ratio("BM_ExtractStreamSound", "BM_FfmpegStreamCopy");
    ratio("BM_ReadSwfSoundBlocks", "BM_FfprobeCountPackets");
    if (!fixture().dir.empty()) platform::system::removeTreeNoFollow(fixture().dir);
    return 0;
}
