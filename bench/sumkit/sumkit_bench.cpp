// sumkit_bench [FILE]: digests a 1 GiB file (made in the temp folder unless FILE is given) with the
// component, md5sum and, when installed, openssl, each as a whole process (the component in a
// child of this program); warm cache, best of three; prints the ratios.
#include "tests/support/run/run.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "sumkit/sumkit.h"

using namespace platform::com;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The made file is 2^30 bytes, written as 1024 chunks of 1 MiB.
constexpr std::uint64_t kSize = 1ull << 30;

// Creates or truncates the file with mode 0600 and fills it with kSize bytes from a 64-bit
// Mersenne Twister seeded with 42, so every made file has the same contents and digest. A short or
// failed write closes the file and returns false.
bool makeFile(const fs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<std::uint64_t> chunk((1u << 20) / 8);
    std::mt19937_64 gen(42);
    for (std::uint64_t done = 0; done < kSize; done += chunk.size() * 8) {
        for (auto& w : chunk) w = gen();
        if (::write(fd, chunk.data(), chunk.size() * 8) != static_cast<ssize_t>(chunk.size() * 8)) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// Reads the whole file once and discards the data, so that it sits in the page cache and every
// timed run reads from memory. A file that cannot be opened is skipped silently.
void warm(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buf(1 << 20);
    while (::read(fd, buf.data(), buf.size()) > 0) {}
    ::close(fd);
}

// Runs a program (argument vector, no shell), returns the first 32 characters of its output.
std::optional<std::string> runDigest(const std::vector<std::string>& argv) {
    auto r = test_support::runCapture(argv);
    // A program that cannot start or that exits nonzero yields no digest, which makes best() mark
    // that tool as not ok.
    if (!r.started || r.exitCode != 0) return std::nullopt;
    const std::string& out = r.out;
    // "md5sum": digest first; "openssl dgst": "MD5(file)= digest".
    auto eq = out.find("= ");
    // Without "= " the whole output is kept. Its first 32 characters are then the hexadecimal MD5
    // digest.
    std::string d = eq != std::string::npos ? out.substr(eq + 2) : out;
    return d.substr(0, 32);
}

// seconds starts at 1e300, so the first measured run always replaces it. ok stays false unless
// some run gave a digest.
struct Timing {
    double seconds = 1e300;
    std::string digest;
    bool ok = false;
};

// Runs f three times, timing each whole call with the steady clock, and keeps the shortest time
// and the last digest. A failed first run returns ok false. A failure after a good run stops early
// but keeps the earlier best.
template <typename F> Timing best(F&& f) {
    Timing t;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        std::optional<std::string> d = f();
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (!d) return t;
        t.ok = true;
        t.digest = *d;
        if (s < t.seconds) t.seconds = s;
    }
    return t;
}

// Looks for an executable named program in each PATH entry in turn. The loop runs while s <= size,
// so an entry after a trailing colon is tried too, and an empty entry yields the bare name
// relative to the working directory. Example: PATH="/bin:" tries /bin/program, then program.
bool have(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    std::size_t s = 0;
    while (s <= p.size()) {
        std::size_t e = p.find(':', s);
        if (e == std::string::npos) e = p.size();
        fs::path cand = fs::path(p.substr(s, e - s)) / program;
        if (::access(cand.c_str(), X_OK) == 0) return true;
        s = e + 1;
    }
    return false;
}

// Gives the peak resident size of this process so far, in kilobytes on Linux. Being a peak, it
// never falls, so a difference shows only growth above the earlier peak.
long maxRssKiB() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The child side of our own run: the component digests the file in this process; prints the
// digest and the growth of the peak resident size while it ran.
int digestChild(const fs::path& file) {
    // RTLD_NOW binds every symbol at load, so a library with an unresolved symbol fails here
    // rather than in the middle of the digest.
    void* h = ::dlopen(SUMKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", SUMKIT_LIBRARY, ::dlerror());
        return 1;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    sumkit::Imd5ctl* obj = nullptr;
    // Any failure in getting the class factory or creating the object ends the child with status
    // 1, which the parent counts as a failed run.
    if (!getClassObject ||
        getClassObject(sumkit::CLSID_md5ctl, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        factory->CreateInstance(nullptr, sumkit::IID_Imd5ctl, reinterpret_cast<void**>(&obj)) != S_OK) {
        std::fprintf(stderr, "cannot create md5ctl\n");
        return 1;
    }
    factory->Release();
    // The peak is read just around the digest call, so loading the library and creating the object
    // are not counted.
    long rssBefore = maxRssKiB();
    Bstr name(file.string());
    BSTR n = name.get();
    Bstr out;
    bool ok = obj->get_filename(&n, out.out()) == S_OK;
    long rssGrowth = maxRssKiB() - rssBefore;
    obj->Release();
    // A failed call and a digest that does not convert to UTF-8 both end with status 1 and no
    // output.
    auto digest = ok ? out.utf8() : std::nullopt;
    if (!digest) return 1;
    // The parent parses this output as 32 digest characters, a space, then the growth in KiB.
    std::printf("%s %ld\n", digest->c_str(), rssGrowth);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This is the second mode: the same program, started by the timing loop below, does one digest
    // as a process of its own.
    if (argc == 3 && std::string(argv[1]) == "--digest") return digestChild(argv[2]);
    fs::path file;
    fs::path made;
    if (argc > 1) {
        file = argv[1];
    } else {
        // The process id in the name keeps runs started at the same time from sharing one file.
        made = fs::temp_directory_path() / ("sumkit_bench_" + std::to_string(::getpid()) + ".bin");
        std::printf("making %s (1 GiB)...\n", made.c_str());
        if (!makeFile(made)) {
            std::fprintf(stderr, "cannot write %s\n", made.c_str());
            return 1;
        }
        file = made;
    }
    // std::filesystem::file_size throws if the file is missing, which ends the program before any
    // run.
    std::uint64_t size = fs::file_size(file);
    // The file is warmed once, before all the tools run, so each of them reads the same cached
    // file.
    warm(file);

    // Ours runs as a whole process too (this program started again with --digest), like the peers.
    const std::string self = fs::canonical("/proc/self/exe").string();
    long rssGrowth = 0;
    Timing ours = best([&]() -> std::optional<std::string> {
        auto r = test_support::runCapture({self, "--digest", file.string()});
        if (!r.started || r.exitCode != 0 || r.out.size() < 32) return std::nullopt;
        // atol from offset 32 skips the space after the digest. The growth kept is that of the
        // last successful run.
        rssGrowth = std::atol(r.out.c_str() + 32);
        return r.out.substr(0, 32);
    });

    // A tool not found on PATH gets a default Timing, whose ok is false, and it prints as not
    // available.
    Timing md5sum = have("md5sum") ? best([&] { return runDigest({"md5sum", "-b", file.string()}); }) : Timing{};
    Timing openssl = have("openssl") ? best([&] {
        return runDigest({"openssl", "dgst", "-md5", file.string()});
    })
                                     : Timing{};

    // Throughput divides the file size in MiB by the best time; for example, 1024 MiB in 2 s gives
    // 512 MiB/s.
    double mib = static_cast<double>(size) / (1 << 20);
    auto line = [&](const char* name, const Timing& t) {
        if (!t.ok) {
            std::printf("%-10s not available\n", name);
            return;
        }
        // A peer whose digest differs from ours is flagged on its line. Nothing is flagged when
        // our own run failed.
        std::printf("%-10s %8.3f s  %8.1f MiB/s  %s%s\n", name, t.seconds, mib / t.seconds, t.digest.c_str(),
                    (ours.ok && t.digest != ours.digest) ? "  DIGEST DIFFERS" : "");
    };
    std::printf("file %s, %.0f MiB, warm cache, best of 3\n", file.c_str(), mib);
    line("sumkit", ours);
    line("md5sum", md5sum);
    line("openssl", openssl);
    // Ratios are throughput of ours over the peer's (above 1: we are faster).
    if (ours.ok && md5sum.ok) std::printf("ratio sumkit/md5sum  %.3f\n", md5sum.seconds / ours.seconds);
    if (ours.ok && openssl.ok) std::printf("ratio sumkit/openssl %.3f\n", openssl.seconds / ours.seconds);
    std::printf("peak memory growth during our digest: %ld KiB\n", rssGrowth);
    std::printf("ours command:    %s --digest %s (one process, as the peers)\n", self.c_str(), file.c_str());
    std::printf("peer commands:   md5sum -b %s; openssl dgst -md5 %s\n", file.c_str(), file.c_str());

    // Only a file this program made is deleted; a FILE given on the command line is kept.
    if (!made.empty()) fs::remove(made);
    // Exits 0 only when our digest exists and matches each peer that ran. Peers that are absent do
    // not count against it.
    bool agree =
        ours.ok && (!md5sum.ok || md5sum.digest == ours.digest) && (!openssl.ok || openssl.digest == ours.digest);
    return agree ? 0 : 1;
}
