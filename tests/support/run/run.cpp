#include "tests/support/run/run.h"

#include "platform/system/process.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

// Output goes to files, so a chatty child can never block on a full pipe.
std::string tempName() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/test-run-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

std::string takeFile(const std::string& name) {
    std::string s;
    if (name.empty()) return s;
    std::ifstream in(name, std::ios::binary);
    s.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(name.c_str());
    return s;
}

// The exit status, or 128 + signal when it was killed; -1 when it did not start.
int runChild(const std::vector<std::string>& argv, platform::system::ProcessOptions options, bool& started) {
    started = false;
    if (argv.empty()) return -1;
    platform::system::ChildProcess child;
    if (!child.start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), options)) return -1;
    started = true;
    child.wait();
    return child.exitedNormally() ? child.exitCode() : 128 + child.termSignal();
}

}  // namespace

RunOutput runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    RunOutput r;
    platform::system::ProcessOptions options;
    options.outputFile = tempName();
    options.errorFile = tempName();
    options.extraEnvironment = extraEnv;
    r.exitCode = runChild(argv, options, r.started);
    r.out = takeFile(options.outputFile);
    r.err = takeFile(options.errorFile);
    return r;
}

int runQuiet(const std::vector<std::string>& argv) {
    bool started = false;
    int code = runChild(argv, {}, started);
    return started && code < 128 ? code : -1;
}

MeasuredRun runMeasured(const std::vector<std::string>& argv) {
    // fork and exec, not the process runner's spawn: a spawned child shares the parent's memory
    // until it executes, so its peak resident size would start from the parent's peak.
    MeasuredRun r;
    if (argv.empty()) return r;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) ::dup2(null, 0), ::dup2(null, 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakKiB = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool haveProgram(const std::string& name) { return platform::system::findProgram(name).has_value(); }

}  // namespace test_support
