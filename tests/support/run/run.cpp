#include "tests/support/run/run.h"

#include "platform/system/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

// Output goes to unlinked temporary files, so a chatty child can never block on a full pipe.
int anonymousFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/test-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.data());
    return fd;
}

std::string readAll(int fd) {
    std::string s;
    if (fd < 0) return s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    ::close(fd);
    return s;
}

int spawnAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd,
                 int errFd, bool& started) {
    started = false;
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extraEnv) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

RunOutput runCapture(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    RunOutput r;
    int outFd = anonymousFile();
    int errFd = anonymousFile();
    r.exitCode = spawnAndWait(argv, extraEnv, outFd, errFd, r.started);
    r.out = readAll(outFd);
    r.err = readAll(errFd);
    return r;
}

int runQuiet(const std::vector<std::string>& argv) {
    bool started = false;
    int code = spawnAndWait(argv, {}, -1, -1, started);
    return started && code < 128 ? code : -1;
}

bool haveProgram(const std::string& name) { return platform::system::findProgram(name).has_value(); }

} // namespace test_support
