#pragma once
// Special files as outside input: a named pipe that nobody writes, and a check that a call given
// one returns by itself instead of blocking in open() or read(); and a disk that fills up.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// A named pipe, removed again with the object.
class Fifo {
public:
    explicit Fifo(std::filesystem::path path);
    ~Fifo();
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool made() const { return made_; }
    // Whether the name still leads to a pipe.
    bool stillAPipe() const;

private:
    std::filesystem::path path_;
    bool made_ = false;
};

// Runs `call` and reports whether it ended within `limit`. When it has not, a watchdog thread opens
// the pipe for writing and closes it again (so a reader blocked on it sees its end) until the call
// returns; the result is then false.
bool endsWithoutAWriter(const Fifo& fifo, const std::function<void()>& call,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// Lowers this process's file size limit so that writes past it fail as on a full disk (SIGXFSZ
// ignored meanwhile); both are put back with the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int);
};

// How a program run under a file size limit ended.
struct LimitedRun {
    bool started = false;
    int exitCode = -1;   // when it exited
    int signal = 0;      // the signal that ended it, or 0
    std::string output;  // its standard output and error
};
// Runs `program` with `args` in a child process whose file size limit is `bytes` and whose
// SIGXFSZ has the default handling (as a shell gives it), its output collected in `outputFile`;
// `environment` entries "NAME=value" are added. This process's own limit is left alone.
LimitedRun runUnderFileSizeLimit(const std::string& program, const std::vector<std::string>& args, rlim_t bytes,
                                 const std::filesystem::path& outputFile,
                                 const std::vector<std::string>& environment = {});

}  // namespace test_support
