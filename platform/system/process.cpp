/*
 * Starts helper programs and follows them until they end. ChildProcess::start resolves the program
 * with findProgram and builds argv and an optional merged environment. It then either forks
 * (endWithParent, to set the death signal) or calls posix_spawn, with the same redirections in
 * both paths. running, wait and waitFor reap with waitpid and pass on what arrives in the optional
 * error pipe; record stores how the child ended, and terminate signals its whole process group.
 * runAndWait drives a ChildProcess in a polling loop, and startDetached starts a new session that
 * a detached thread reaps.
 */
#include "platform/system/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::system {

namespace fs = std::filesystem;

namespace {
// The program's name and its arguments as the spawn call takes them, with the strings they point into.
struct ArgVector {
    // pointers holds addresses inside these strings; strings is complete before any address is
    // taken, so no reallocation moves them later.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    // argv[0] is the name as given, not the resolved path: "tool" with args {"-v"} gives {"tool",
    // "-v", nullptr}.
    ArgVector(const std::string& program, const std::vector<std::string>& args) : strings{program} {
        strings.insert(strings.end(), args.begin(), args.end());
        for (auto& a : strings) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    char* const* data() { return pointers.data(); }
};
}  // namespace

std::optional<fs::path> findProgram(const std::string& program) {
    if (program.empty()) return std::nullopt;
    auto executable = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (executable(program)) return fs::path(program);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // Used only when PATH is unset.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Using <= lets a trailing colon give one more empty entry, and an empty entry means the
    // current folder. For example, "/bin::" tries /bin, then ".", then ".".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path dir = end > start ? fs::path(dirs.substr(start, end - start)) : fs::path(".");
        fs::path candidate = dir / program;
        if (executable(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A child still running when the object goes away is ended, and the pipe is closed so no
// descriptor leaks.
ChildProcess::~ChildProcess() {
    if (!reaped_) terminate();
    closeError();
}

void ChildProcess::readError() {
    if (errorPipe_ < 0) return;
    char buf[4096];
    while (true) {
        // The parent's end is non-blocking, so this loop drains what is there and stops on EAGAIN
        // instead of waiting.
        const ssize_t n = ::read(errorPipe_, buf, sizeof buf);
        if (n > 0) {
            if (errorText_) errorText_(std::string_view(buf, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) closeError();  // every writer has gone
        return;                    // EAGAIN: nothing more for now
    }
}

void ChildProcess::closeError() {
    if (errorPipe_ >= 0) ::close(errorPipe_);
    errorPipe_ = -1;
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    error_.clear();
    auto resolved = findProgram(program);
    if (!resolved) {
        error_ = "program not found: " + program;
        return false;
    }
    ArgVector argv(program, args);
    std::string out = options.outputFile.empty() ? std::string("/dev/null") : options.outputFile.string();

    std::vector<std::string> envStore;
    std::vector<char*> envp;
    // A parent entry is dropped when any extra entry has the same name, and only extras containing
    // '=' are added back. For example, extras {"LANG=C", "HOME"} remove LANG and HOME and add
    // LANG=C.
    if (!options.extraEnvironment.empty()) {
        auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            bool replaced = false;
            for (const auto& x : options.extraEnvironment) replaced = replaced || nameOf(x) == nameOf(entry);
            if (!replaced) envStore.push_back(std::move(entry));
        }
        for (const auto& x : options.extraEnvironment)
            if (x.find('=') != std::string::npos) envStore.push_back(x);
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // With no extras the parent's environment is passed unchanged.
    char* const* env = envp.empty() ? environ : envp.data();

    // The object may be reused, so a pipe from an earlier child is closed first.
    closeError();
    errorText_ = options.errorText;
    int errorPipe[2] = {-1, -1};
    // Both ends are close-on-exec; dup2 onto fd 2 clears that flag on the copy, so only the
    // child's standard error survives the exec.
    if (options.errorText && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        error_ = "cannot start " + program + ": " + std::strerror(errno);
        return false;
    }
    // The parent's end is read without waiting; the child's is its standard error only.
    auto closePipe = [&] {
        for (int& fd : errorPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    };
    // -1 when no pipe was asked for, which selects the other standard error choices below.
    const int errorWrite = errorPipe[1];

    pid_t pid = -1;
    if (options.endWithParent) {
        // The death signal can only be asked for between fork and exec. Everything the child
        // needs is prepared here; the child makes system calls only, and reports a failed exec
        // through a pipe that the exec closes.
        const std::string err = options.errorFile.string();
        const std::string cwd = options.workingDirectory.string();
        const char* resolvedPath = resolved->c_str();
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            error_ = "cannot start " + program + ": " + std::strerror(errno);
            return false;
        }
        // Taken before fork: if the parent dies before prctl, no death signal would ever come, and
        // getppid then differs.
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Sends errno to the parent and exits with 127 without running any cleanup.
            auto die = [&](int code) {
                [[maybe_unused]] ssize_t n = ::write(report[1], &code, sizeof code);
                ::_exit(127);
            };
            ::close(report[0]);
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
            if (::getppid() != parent) ::_exit(127);  // the parent is already gone
            ::setpgid(0, 0);
            // The child would otherwise keep the forking thread's signal mask.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // A parent that ignores the file size signal gives its children the default back.
            ::signal(SIGXFSZ, SIG_DFL);
            // Standard input is /dev/null, so the child never reads the caller's input.
            int in = ::open("/dev/null", O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0) die(errno);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || ::dup2(o, 1) < 0) die(errno);
            if (errorWrite >= 0) {
                if (::dup2(errorWrite, 2) < 0) die(errno);
            } else if (options.errorToCaller) {
            } else if (err.empty()) {
                // Standard error goes wherever standard output went.
                if (::dup2(1, 2) < 0) die(errno);
            } else {
                int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (e < 0 || ::dup2(e, 2) < 0) die(errno);
            }
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) die(errno);
            ::execve(resolvedPath, argv.data(), env);
            die(errno);
        }
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            closePipe();
            error_ = "cannot start " + program + ": " + std::strerror(errno);
            return false;
        }
        // The read returns 0 once exec has closed the child's end, or a whole int when die sent
        // errno. In the second case the child is reaped here so no zombie is left.
        int code = 0;
        ssize_t n;
        while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {}
        ::close(report[0]);
        if (n == ssize_t(sizeof code)) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            closePipe();
            error_ = "cannot start " + program + ": " + std::strerror(code);
            return false;
        }
    } else {
        // File actions run in order in the child before exec, matching the fork branch's
        // redirections.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errorWrite >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errorWrite, 2);
        } else if (options.errorToCaller) {
            // fd 2 is inherited as it is.
        } else if (options.errorFile.empty()) posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (!options.workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // The child gets default signal handling and its own process group, so ending it ends its helpers.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // Group 0 makes the child's own pid its group.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        // posix_spawn returns the error number instead of setting errno.
        int rc = posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), env);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            closePipe();
            error_ = "cannot start " + program + ": " + std::strerror(rc);
            return false;
        }
    }
    // Once the parent closes its copy of the write end, end of file on the pipe means the child
    // and any helper holding it are gone. Non-blocking reads keep readError from stalling.
    if (errorPipe[0] >= 0) {
        ::close(errorPipe[1]);
        errorPipe_ = errorPipe[0];
        ::fcntl(errorPipe_, F_SETFL, ::fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);
    }
    // All result fields are reset, so a reused object reports only the new child.
    pid_ = pid;
    reaped_ = false;
    exitCode_ = -1;
    termSignal_ = 0;
    exitedNormally_ = false;
    return true;
}

// A child that did not exit normally keeps exitCode_ at -1, which is what wait() returns for it.
void ChildProcess::record(int status) {
    reaped_ = true;
    if (WIFEXITED(status)) {
        exitedNormally_ = true;
        exitCode_ = WEXITSTATUS(status);
    } else {
        exitedNormally_ = false;
        exitCode_ = -1;
        termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

bool ChildProcess::running() {
    // Output is passed on on every poll, not only at the end.
    readError();
    if (reaped_) return false;
    int status = 0;
    // WNOHANG returns 0 while the child still runs.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) record(status);
    else reaped_ = true;  // lost the child (ECHILD): nothing left to wait for
    // What it wrote last; a helper of its own that still holds the pipe is not waited for.
    readError();
    closeError();
    return false;
}

int ChildProcess::wait() {
    // A child that writes to its error pipe would block on a full one: read it while waiting.
    while (errorPipe_ >= 0 && running()) {
        // poll wakes on new output or after 50 ms, whichever comes first, and running() then reads
        // and reaps.
        pollfd p{errorPipe_, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    // Blocks until reaped, retrying after EINTR; any other waitpid error ends the wait as if
    // reaped.
    while (!reaped_) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) record(status);
        else if (r < 0 && errno != EINTR) reaped_ = true;
    }
    return exitCode_;
}

// Polls every 10 ms, so a 500 ms timeout checks about 50 times.
bool ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (reaped_) return;
    ::kill(-pid_, SIGTERM);
    if (!waitFor(grace)) {
        ::kill(-pid_, SIGKILL);
        // wait() reaps the killed child, so reaped_ is set before return.
        wait();
    }
}

bool startDetached(const std::string& program, const std::vector<std::string>& args, pid_t* pid, std::string* error) {
    if (pid) *pid = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Only absolute paths are accepted, so no PATH lookup can choose the program.
    if (program.empty() || program.front() != '/') return fail("not an absolute program path: " + program);
    ArgVector argv(program, args);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // POSIX_SPAWN_SETSID gives the child a new session, and thus its own group, apart from the
    // caller's.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t child = -1;
    // posix_spawn reports a program that cannot be executed (glibc starts it with vfork semantics).
    const int rc = posix_spawn(&child, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));
    // The thread holds only the pid and reaps the child whenever it ends, so no zombie remains.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    if (pid) *pid = child;
    return true;
}

RunResult runAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::function<void()>& pump, const std::function<bool()>& cancel,
                     std::chrono::milliseconds pollInterval, const ProcessOptions& options) {
    RunResult result;
    ChildProcess child;
    if (!child.start(program, args, options)) {
        result.error = child.error();
        return result;
    }
    result.started = true;
    // Each round runs pump, then checks cancel, then sleeps pollInterval.
    while (child.running()) {
        if (pump) pump();
        if (cancel && cancel()) {
            child.terminate();
            result.cancelled = true;
            return result;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    result.exitedNormally = child.exitedNormally();
    result.exitCode = child.exitCode();
    // Only a signal gives an error text; a normal exit with a nonzero code leaves error empty.
    if (!result.exitedNormally)
        result.error =
            child.termSignal() == SIGXFSZ ? program + ": file size limit reached" : program + " was ended by a signal";
    return result;
}

}  // namespace platform::system
