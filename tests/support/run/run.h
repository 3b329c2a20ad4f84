#pragma once
// Running checker programs (ffprobe, lame, md5sum, node...) from tests and benchmarks: an argument
// vector, never a shell, standard input from /dev/null.

#include <string>
#include <vector>

namespace test_support {

struct RunOutput {
    bool started = false;
    int exitCode = -1;  // the exit status, or 128 + signal when it was killed
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs argv[0] (found on PATH) with its arguments and waits. `extraEnv` entries ("NAME=value") are
// added to the environment of the child only.
RunOutput runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// The same with both output streams discarded; returns the exit status, or -1 when it could not
// start or did not exit normally.
int runQuiet(const std::vector<std::string>& argv);

bool haveProgram(const std::string& name);

// A timed run for benchmarks: wall and processor seconds (the processor figure is less sensitive
// to a busy machine) and the child's peak resident size. Its output is discarded, its errors shown.
struct MeasuredRun {
    bool ok = false;  // started and exited with status 0
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
};
MeasuredRun runMeasured(const std::vector<std::string>& argv);

}  // namespace test_support
