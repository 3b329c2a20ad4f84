/*
 * Helpers shared by the benchmarks. The reporter prints each run as the console reporter does and
 * also records each successful run's adjusted real time by name, so that main can compute ratios
 * once every benchmark has run.
 */
#include "bench/support/bench_support.h"

#include <sched.h>

#include <algorithm>

namespace bench_support {

// When sched_getcpu fails it returns -1, and the mask then names core 0.
void pinToOneCore() {
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

void RatioReporter::run(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks(this);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
        if (!r.error_occurred && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
}

double RatioReporter::time(const std::string& prefix) const {
    auto it = times.lower_bound(prefix);
    // Every key that begins with prefix sorts together, starting at lower_bound, so checking that
    // first key is enough.
    return it != times.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0;
}

double median(std::vector<double> values, double ifEmpty) {
    if (values.empty()) return ifEmpty;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string joined(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

}  // namespace bench_support
