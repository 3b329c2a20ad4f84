#include "tests/support/tempdir/temp_dir.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace test_support {

namespace {

// Test names may hold '/' (parameterised cases), which a folder name cannot.
std::string folderName(const std::string& tag) {
    std::string s = tag.empty() ? "test" : tag;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    return s;
}

// Folders of freshDir, removed at exit by the process that made them (not by a forked child
// that exits through exit()).
struct MadeFolders {
    pid_t owner = ::getpid();
    std::vector<fs::path> dirs;
    ~MadeFolders() {
        if (::getpid() != owner) return;
        for (const auto& d : dirs) removeTempDir(d);
    }
};

MadeFolders& madeFolders() {
    static MadeFolders m;
    return m;
}

}  // namespace

std::string makeTempDir(const std::string& tag) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = tmp && *tmp == '/' ? tmp : "/tmp";
    std::string pattern = (root / ("albix-test-" + folderName(tag) + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

fs::path freshDir(const std::string& tag) {
    std::string d = makeTempDir(tag);
    if (d.empty()) throw std::runtime_error("cannot make a temporary folder for " + tag);
    madeFolders().dirs.push_back(d);
    return d;
}

TempDir::TempDir(const std::string& tag) {
    std::string d = makeTempDir(tag);
    if (d.empty()) throw std::runtime_error("cannot make a temporary folder for " + tag);
    path_ = d;
}

TempDir::~TempDir() { removeTempDir(path_); }

void removeTempDir(const fs::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    // Folders a test made unreadable or unwritable are opened again so that their contents go too.
    if (fs::is_directory(fs::symlink_status(dir, ec))) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);  // removes links, never what they point to
}

}  // namespace test_support
