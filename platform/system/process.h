#pragma once
// Starting helper programs (the MP3 codec, checkers) with an argument vector, never a shell, and
// waiting for them while the caller keeps its window alive.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform::system {

// Finds `program` the way a shell would (a name with a slash is taken as it is), without a shell.
std::optional<std::filesystem::path> findProgram(const std::string& program);

struct ProcessOptions {
    // Where the child's standard output and error go; empty means nowhere (the child runs hidden).
    std::filesystem::path outputFile;
    // Standard error apart from the output, when given.
    std::filesystem::path errorFile;
    // Standard error stays the caller's own (errorFile is then not used).
    bool errorToCaller = false;
    // Standard error handed, as it comes, to this function (errorFile and errorToCaller are then
    // not used): a helper's progress lines, read while it runs. It is called from the thread that
    // polls the child (running(), wait(), waitFor(), runAndWait's loop), never from another.
    std::function<void(std::string_view text)> errorText;
    std::filesystem::path workingDirectory;
    // "NAME=value" entries added to (or replacing in) the child's environment; a bare "NAME"
    // takes that variable away.
    std::vector<std::string> extraEnvironment;
    // The child is killed when the thread that started it (or its whole process) dies, so a
    // helper never outlives a caller that was killed, even by SIGKILL. Start it from a thread
    // that lives as long as the child should. Every child ends so; only a program meant to
    // outlive its caller (startDetached) does not.
    bool endWithParent = true;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // ends a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (not including the program itself). False and error() when
    // the program cannot be found or started.
    bool start(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options = {});

    pid_t pid() const { return pid_; }
    bool running();                                   // polls without blocking
    int wait();                                       // blocks; the exit code, or -1 when it died from a signal
    bool waitFor(std::chrono::milliseconds timeout);  // true once it has ended, false on time-out
    // SIGTERM, then SIGKILL if it has not ended within `grace`.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(500));
    int exitCode() const { return exitCode_; }
    bool exitedNormally() const { return exitedNormally_; }
    int termSignal() const { return termSignal_; }  // the signal that ended it, or 0
    const std::string& error() const { return error_; }

private:
    void record(int status);
    // Hands what the child wrote to its error pipe to the caller's function; closes the pipe at
    // its end.
    void readError();
    void closeError();

    pid_t pid_ = -1;
    int errorPipe_ = -1;
    std::function<void(std::string_view)> errorText_;
    int exitCode_ = -1;
    int termSignal_ = 0;
    bool exitedNormally_ = false;
    bool reaped_ = true;
    std::string error_;
};

struct RunResult {
    bool started = false;
    bool cancelled = false;
    bool exitedNormally = false;
    int exitCode = -1;
    std::string error;

    bool succeeded() const { return started && !cancelled && exitedNormally && exitCode == 0; }
};

// Runs a program to its end. Between polls `pump` runs (the caller's event loop); when `cancel`
// returns true the child is ended and the result says so.
RunResult runAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::function<void()>& pump = {}, const std::function<bool()>& cancel = {},
                     std::chrono::milliseconds pollInterval = std::chrono::milliseconds(20),
                     const ProcessOptions& options = {});

// Starts a program that outlives the caller (the converter the album program hands a movie to):
// `program` must be an absolute path, never looked up on PATH. The program runs in a session of
// its own with the caller's standard streams and folder; nobody waits for its result (a helper
// thread collects its exit). Its process id in `pid`; false with `error` when it cannot start.
bool startDetached(const std::string& program, const std::vector<std::string>& args, pid_t* pid = nullptr,
                   std::string* error = nullptr);

}  // namespace platform::system
