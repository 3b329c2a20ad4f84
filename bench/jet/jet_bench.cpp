// Reading a 20-slot template whose chunks total 5 MB, the way the compile job reads it (one
// template read, then every chunk and every slot's position and length, each a fresh open), against
// reading the same 5 MB from a plain file. Prints time and peak memory growth of each, and ratios.
#include "albix/startup/data_file.h"
#include "bench/support/bench_support.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/run/run.h"
#include "tools/make-template/template_maker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace albix::startup;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "Tq7Lm2Xr9";
const int kSlots = 20;
fs::path g_dir, g_template, g_plain;

void setPaths(const fs::path& dir) {
    g_dir = dir;
    g_template = g_dir / "bench.tpe";
    g_plain = g_dir / "bench.bin";
}

void setUp() {
    fs::create_directories(g_dir);
    make_template::TemplateMovie t;
    const size_t total = 5'000'000, placeholder = 1000;
    t.movie.resize(total + kSlots * placeholder);
    std::mt19937 rng(1);
    for (auto& b : t.movie) b = uint8_t(rng());
    size_t step = t.movie.size() / (kSlots + 1);
    make_template::Bytes chunks;
    size_t from = 0;
    for (int k = 1; k <= kSlots; ++k) {
        make_template::Slot s{uint32_t(k * step + 1), uint32_t(placeholder), "640x480"};
        chunks.insert(chunks.end(), t.movie.begin() + ptrdiff_t(from), t.movie.begin() + ptrdiff_t(s.position - 1));
        from = s.position - 1 + placeholder;
        t.slots.push_back(s);
    }
    chunks.insert(chunks.end(), t.movie.begin() + ptrdiff_t(from), t.movie.end());
    std::string err;
    if (!make_template::writeTemplate(g_template, make_template::Kind::Tpe, t, {kKey, std::nullopt, "", ""}, &err)) {
        std::fprintf(stderr, "cannot write the template: %s\n", err.c_str());
        std::exit(1);
    }
    std::ofstream(g_plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunks.data()), std::streamsize(chunks.size()));
}

// One read of the whole template as the compile job does it; returns the chunk bytes seen.
size_t readTemplate() {
    AlbumState state;
    state.DataKey = kKey;
    state.DataKind = "TPE";
    test_support::FakeDataFileServices ui;
    auto src = makeJetTemplateSource(256u << 20);
    DataFileContext ctx{state, ui, *src};
    if (ReadDataFile(ctx, g_template, (g_dir / "TmpMov.tmp").string(), "Tempete", 3, "").failed()) std::abort();
    size_t bytes = 0;
    for (int r = 0; r <= 2 * kSlots; r += 2) {
        DataFileResult c = ReadDataFile(ctx, g_template, "", "RESOURCE", int16_t(r), "");
        if (c.kind != DataFileResult::Kind::Bytes) std::abort();
        bytes += c.bytes.size();
        if (r < 2 * kSlots) {
            if (ReadDataFile(ctx, g_template, "", "RESOURCE", int16_t(r + 1), "POSTION").failed()) std::abort();
            if (ReadDataFile(ctx, g_template, "", "RESOURCE", int16_t(r + 1), "LENG").failed()) std::abort();
        }
    }
    return bytes;
}

size_t readPlain() {
    std::ifstream f(g_plain, std::ios::binary);
    std::vector<char> all(size_t(fs::file_size(g_plain)));
    f.read(all.data(), std::streamsize(all.size()));
    return size_t(f.gcount());
}

void BM_TemplateChunks(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(readTemplate());
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(fs::file_size(g_plain)));
}
void BM_PlainFile(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(readPlain());
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(fs::file_size(g_plain)));
}
BENCHMARK(BM_TemplateChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond);

// Peak resident size (KiB) of a fresh copy of this program that runs one workload and exits.
long childPeakKiB(const char* what) {
    auto r = test_support::runMeasured({"/proc/self/exe", "--jet-measure", what, g_dir.string()});
    if (!r.ok) {
        std::fprintf(stderr, "measuring %s failed\n", what);
        return -1;
    }
    return r.peakKiB;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--jet-measure") {
        setPaths(argv[3]);
        std::string what = argv[2];
        if (what == "template") readTemplate();
        else if (what == "plain") readPlain();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    setPaths(fs::temp_directory_path() / ("jet-bench-" + std::to_string(getpid())));
    // The files are made in a child and memory is measured before the benchmarks run: a child's
    // peak starts from its parent's size, so the parent stays small until then.
    pid_t maker = fork();
    if (maker == 0) {
        setUp();
        _exit(0);
    }
    int status = 0;
    waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    long base = childPeakKiB("none");
    long memTemplate = childPeakKiB("template") - base;
    long memPlain = childPeakKiB("plain") - base;
    bench_support::RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    double t = rep.time("BM_TemplateChunks"), p = rep.time("BM_PlainFile");
    std::printf("\n20-slot template, chunks %zu bytes (file %zu bytes)\n", size_t(fs::file_size(g_plain)),
                size_t(fs::file_size(g_template)));
    std::printf("time   template %.2f ms, plain file %.2f ms, ratio %.1f\n", t, p, p > 0 ? t / p : 0.0);
    std::printf("peer   the same chunk bytes read from %s with std::ifstream; both in this process, memory of "
                "each in a fresh child process\n",
                g_plain.c_str());
    std::printf(
        "memory (peak resident above an idle run of %ld KiB) template +%ld KiB, plain file +%ld KiB, ratio %.1f\n",
        base, memTemplate, memPlain, memPlain > 0 ? double(memTemplate) / double(memPlain) : 0.0);
    fs::remove_all(g_dir);
    benchmark::Shutdown();
    return 0;
}
