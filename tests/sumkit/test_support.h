// Small helpers for the digest tests: files of given bytes, running a program.
#pragma once

#include "tests/support/run/run.h"
#include "tests/support/tempdir/temp_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace sumkit_test {

namespace fs = std::filesystem;

// "<prefix><n>" (built step by step: one compiler flags the operator+ form falsely).
inline std::string numbered(const char* prefix, std::size_t n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

inline std::string patternBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

inline fs::path writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
};

// Runs a program with an argument vector (no shell) and extra environment entries.
inline RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    auto r = test_support::runCapture(argv, extraEnv);
    return RunResult{r.started && r.exitCode < 128 ? r.exitCode : -1, std::move(r.out)};
}

}  // namespace sumkit_test
