// The album steps on a 20-slot album: trimming twenty 12-megapixel photos to their slots (timed
// alone), the assembly against writing the same bytes to a new file, the music step against the
// two LAME runs alone. Prints the time ratios at the end.

#include "albix/compiler/movie_compiler.h"
#include "albix/compiler/music_replacement.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/startup/allocator_settings.h"
#include "bench/support/bench_support.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tools/template-movie/template_movie.h"

#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>

namespace sup = support::swf;
using namespace albix::compiler;

namespace {

using Bytes = std::vector<uint8_t>;
// Drives the template's slot count, the number of each kind of photo and the crop sizes.
constexpr int kSlots = 20;

// Serves the generated template to the compiler, two rows per slot: row/2 picks the chunk and
// slot, so rows 0 and 1 both use chunk 0, and at() throws past the end.
class Rows final : public TemplateChunkSource {
public:
    std::optional<Bytes> chunk(int row, std::string*) override { return chunks.at(size_t(row / 2)); }
    std::optional<albix::startup::Variant> slotValue(int row, const std::string& field, std::string*) override {
        const auto& s = slots.at(size_t(row / 2));
        // Field "POSTION" gets the slot's position and any other field gets its placeholder
        // length, both as decimal text.
        return albix::startup::Variant(std::to_string(field == "POSTION" ? s.position : s.placeholderLength));
    }
    std::vector<Bytes> chunks;
    std::vector<template_movie::SlotPlacement> slots;
};

struct Fixture {
    std::string dir, work, music, album;
    std::vector<std::string> cameraPhotos;  // 4000 x 3000
    Rows rows;
    std::vector<std::string> photos;
    uint64_t photoBytes = 0;
    bool ok = false;
};

Fixture& fixture() {
    // Built once on first use and shared by every benchmark and by main; on failure ok stays false
    // and each benchmark skips with an error.
    static Fixture f = [] {
        Fixture made;
        made.dir = test_support::makeTempDir("bench-compiler");
        made.work = made.dir + "/work";
        std::filesystem::create_directory(made.work);
        template_movie::MoviePlan plan;
        // Twenty slots of 1600 by 1200 in a 60-second movie, matching the crop sizes in
        // albumState.
        plan.slots.assign(kSlots, {1600, 1200});
        plan.seconds = 60;
        std::string error;
        auto g = template_movie::generateTemplateMovie(plan, &error);
        auto music = sup::encodeToneWithLame(44100, 2, 60.0, 128, &error);
        if (!g || !music) {
            std::fprintf(stderr, "no fixture: %s\n", error.c_str());
            return made;
        }
        made.rows.chunks = template_movie::cutAtSlots(*g);
        made.rows.slots = g->slots;
        // Trimmed photos as a camera's JPEGs come out of the trim step: about 900 KB each.
        std::mt19937 rng(5);
        for (int k = 0; k < kSlots; ++k) {
            // Sizes run from 900,000 to 919,000 bytes, 18,190,000 in all, printed by main as 18.2
            // MB.
            Bytes b(900000 + size_t(k) * 1000);
            for (auto& x : b) x = uint8_t(rng());
            // Random contents framed by JPEG's start and end markers, so the data are not a
            // picture that can be decoded.
            b[0] = 0xFF, b[1] = 0xD8, b[b.size() - 2] = 0xFF, b[b.size() - 1] = 0xD9;
            made.photos.push_back(made.dir + "/" + std::to_string(k + 1) + ".jpg");
            swfbuild::writeBytes(made.photos.back(), b);
            made.photoBytes += b.size();
        }
        for (int k = 0; k < kSlots; ++k) {
            made.cameraPhotos.push_back(made.dir + "/camera" + std::to_string(k + 1) + ".jpg");
            swfbuild::writeBytes(made.cameraPhotos.back(), template_movie::makeJpeg(4000, 3000, uint32_t(k), 92));
        }
        made.music = made.dir + "/music.mp3";
        made.album = made.dir + "/album.swf";
        made.ok = swfbuild::writeBytes(made.music, *music);
        return made;
    }();
    return f;
}

albix::startup::AlbumState albumState(const Fixture& f) {
    albix::startup::AlbumState s;
    s.PictureCount = kSlots;
    s.WorkFolder = f.work + "/";
    s.TempMp3Name = f.work + "/temp.mp3";
    s.MovieCopyName = f.work + "/copy.swf";
    s.SwfMp3Rate = 22.05f;
    s.SwfMp3Mode = 0;
    // One crop size per slot, the slot's own size.
    s.CropSize.assign(kSlots, "1600x1200");
    return s;
}

void BM_TrimPhotos(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    auto s = albumState(f);
    for (auto _ : state) {
        // A new model each iteration, so the selected list holds exactly the twenty camera photos.
        albix::startup::AlbumModel album(s);
        for (auto& p : f.cameraPhotos) album.selected().append({p, p, "4000x3000", p, "0", false});
        NullJobContext ctx;
        JobResult r = TrimPhotos(album, ctx);
        if (!r.done()) state.SkipWithError(r.message.c_str());
    }
}

void BM_CompileMovie(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    auto s = albumState(f);
    for (auto _ : state) {
        NullJobContext ctx;
        // Every iteration writes the same album file again.
        if (!CompileMovie(s, ctx, f.rows, {f.photos, {}, {}}, f.album).done()) state.SkipWithError("compile failed");
    }
}

// The same bytes, chunks and photo files, written to a new file and flushed: what any build
// that wants its output on disk has to do.
void BM_WriteSameBytes(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::string out = f.dir + "/plain.swf";
    for (auto _ : state) {
        // O_TRUNC starts each iteration from an empty file.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = fd >= 0;
        // Chunk j is followed by photo j while there are photos, so chunks past the twentieth are
        // written alone.
        for (size_t j = 0; ok && j < f.rows.chunks.size(); ++j) {
            ok = ::write(fd, f.rows.chunks[j].data(), f.rows.chunks[j].size()) == ssize_t(f.rows.chunks[j].size());
            if (ok && j < f.photos.size()) {
                auto b = platform::system::readFile(f.photos[j]);
                ok = b && ::write(fd, b->data(), b->size()) == ssize_t(b->size());
            }
        }
        if (fd >= 0) {
            // The fsync counts in the time, as the comment above the function requires; a failed
            // write or fsync skips with an error.
            ok = ::fsync(fd) == 0 && ok;
            ::close(fd);
        }
        if (!ok) state.SkipWithError("write failed");
    }
}

void BM_ReplaceSwfMusic(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    auto s = albumState(f);
    NullJobContext ctx;
    // The album is compiled once before the loop, so only the music replacement is timed.
    if (!CompileMovie(s, ctx, f.rows, {f.photos, {}, {}}, f.album).done()) return state.SkipWithError("compile failed");
    for (auto _ : state) {
        JobResult r = ReplaceSwfMusic(s, ctx, f.album, f.music, {});
        if (!r.done()) state.SkipWithError(r.message.c_str());
    }
}

void BM_TwoLameRuns(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::string wav = f.work + "/plain.wav", mp3 = f.work + "/plain.mp3";
    for (auto _ : state) {
        auto a = platform::system::runAndWait("lame", lameDecodeArguments(f.music, wav));
        // The same rate and mode that albumState gives the album's music.
        auto b = platform::system::runAndWait("lame", lameEncodeArguments(0, 22.05f, wav, mp3));
        if (!a.succeeded() || !b.succeeded()) state.SkipWithError("lame failed");
    }
}

// Fixed iteration counts make the names end in "/iterations:N", the keys main looks up.
BENCHMARK(BM_TrimPhotos)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CompileMovie)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplaceSwfMusic)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TwoLameRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Set before any benchmark runs, so the jobs run under the same memory settings as the album
    // program.
    albix::startup::keepFreedPhotoBuffers();  // as the album program runs its jobs
    albix::startup::boundThreadMemory();
    bench_support::RatioReporter reporter;
    // Runs the benchmarks and keeps each one's time under its name.
    reporter.run(&argc, argv);
    auto ratio = [&](const char* ours, const char* peer) {
        auto a = reporter.times.find(ours), b = reporter.times.find(peer);
        // A missing time or a peer time of zero or less prints no ratio.
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
        std::printf("%s takes %.2fx the time of %s\n", ours, a->second / b->second, peer);
    };
    // When no benchmark has run yet, the fixture is built here.
    std::printf("album: %d slots, %.1f MB of photos\n", kSlots, double(fixture().photoBytes) / 1e6);
    if (auto t = reporter.times.find("BM_TrimPhotos/iterations:2"); t != reporter.times.end())
        std::printf("trim: %.0f ms for %d photos of 12 megapixels (%.0f ms each)\n", t->second, kSlots,
                    t->second / kSlots);
    // Both sides of each ratio run in this process; LAME runs as its own program on both sides.
    ratio("BM_CompileMovie/iterations:20", "BM_WriteSameBytes/iterations:20");
    std::printf("  peer: the same chunks and photo files written to one new file with write(2) and fsync(2), in "
                "this process\n");
    ratio("BM_ReplaceSwfMusic/iterations:5", "BM_TwoLameRuns/iterations:5");
    {
        auto& f = fixture();
        std::string dec = bench_support::joined(lameDecodeArguments(f.music, f.work + "/plain.wav"));
        std::string enc =
            bench_support::joined(lameEncodeArguments(0, 22.05f, f.work + "/plain.wav", f.work + "/plain.mp3"));
        std::printf("  peer: lame %s; lame %s\n", dec.c_str(), enc.c_str());
    }
    // Removes the photos, music and work folder made by the fixture.
    if (!fixture().dir.empty()) platform::system::removeTreeNoFollow(fixture().dir);
    return 0;
}
