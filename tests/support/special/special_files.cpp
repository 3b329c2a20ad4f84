#include "tests/support/special/special_files.h"

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace test_support {

Fifo::Fifo(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove(path_);
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
}

Fifo::~Fifo() {
    if (made_) ::unlink(path_.c_str());
}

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
        if (cv.wait_for(lock, limit, [&] { return ended; })) return;
        released = true;
        // A reader stuck in open() or read() is let go: a writer comes and leaves at once.
        // Opening without blocking fails while no reader is there, so try until the call ends.
        while (!ended) {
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
        ended = true;
    }
    cv.notify_all();
    watchdog.join();
    return !released;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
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

}  // namespace test_support
