#pragma once
// Shared pieces of the benchmarks.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_support {

// Keeps this process and the threads it starts later on the core it runs on now, so that a
// benchmark's real time is the cost on one core, helper threads included.
void pinToOneCore();

// The console output of Google Benchmark, keeping each run's wall time per iteration (in the
// run's time unit) by run name; failed runs are left out.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Takes the benchmark flags of the command line and runs the benchmarks they name.
    void run(int* argc, char** argv);
    void ReportRuns(const std::vector<Run>& runs) override;

    // The time of the first run (by name) whose name begins with `prefix`; 0 when none ran.
    double time(const std::string& prefix) const;

    std::map<std::string, double> times;
};

// The middle value (the upper one of an even count); `ifEmpty` for none.
double median(std::vector<double> values, double ifEmpty = 0);

// A command line for the report: the arguments separated by spaces.
std::string joined(const std::vector<std::string>& argv);

}  // namespace bench_support
