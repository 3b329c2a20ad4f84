/*
 * Manages special files as test input. A Fifo creates a named pipe, replacing whatever had the
 * name, and unlinks it on destruction only when mkfifo succeeded. endsWithoutAWriter runs a call
 * on the current thread while a watchdog thread waits on a shared flag; once the limit passes, the
 * watchdog keeps opening and closing the pipe for writing until the call ends. FileSizeLimit
 * changes this process's soft file size limit and SIGXFSZ handling and puts both back.
 * runUnderFileSizeLimit forks a child that applies its own limit before exec, and the parent waits
 * for it, then reads the output file back.
 */
#include "tests/support/special/special_files.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// Removing first keeps a leftover file of the same name from making mkfifo fail; made_ then
// decides whether the destructor may unlink.
Fifo::Fifo(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove(path_);
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
}

Fifo::~Fifo() {
    if (made_) ::unlink(path_.c_str());
}

// lstat does not follow links, so a symlink now standing at the name gives false even if it leads
// to a pipe.
bool Fifo::stillAPipe() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool endsWithoutAWriter(const Fifo& fifo, const std::function<void()>& call, std::chrono::milliseconds limit) {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false, released = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        // When the call finishes within the limit, the predicate turns true and the watchdog
        // leaves without touching the pipe, so the result stays true.
        if (cv.wait_for(lock, limit, [&] { return ended; })) return;
        released = true;
        // A reader stuck in open() or read() is let go: a writer comes and leaves at once.
        // Opening without blocking fails while no reader is there, so try until the call ends.
        while (!ended) {
            // The lock is dropped around open so the calling thread can set `ended` meanwhile;
            // attempts repeat every 20 ms.
            lock.unlock();
            int fd = ::open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return ended; });
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(m);
        // Setting `ended` under the mutex keeps the watchdog from missing it between its check and
        // its wait.
        ended = true;
    }
    cv.notify_all();
    watchdog.join();
    return !released;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending
    // the process.
    old_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit r = saved_;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_);
}

LimitedRun runUnderFileSizeLimit(const std::string& program, const std::vector<std::string>& args, rlim_t bytes,
                                 const std::filesystem::path& outputFile, const std::vector<std::string>& environment) {
    LimitedRun run;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay alive until execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // putenv keeps the pointer it is given, so the child gets its own mutable copies.
    std::vector<std::string> env = environment;
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 126 means the output file or redirection failed; 127 after execv means the
        // program could not be run, since execv does not search PATH.
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        for (auto& e : env) ::putenv(e.data());
        // An ignored signal stays ignored across exec, so the default is restored in case this
        // process holds a FileSizeLimit.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.started = true;
    // exitCode keeps -1 when the child was ended by a signal.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    std::ifstream in(outputFile, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

}  // namespace test_support
