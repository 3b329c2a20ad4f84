#pragma once
// Temporary folders for tests: each one new (a unique name, mode 0700) in $TMPDIR (or /tmp), so
// tests running side by side never share one.

#include <filesystem>
#include <string>

namespace test_support {

// A new empty folder named after `tag`; the caller removes it (or leaves it for inspection).
// Empty when it could not be made.
std::string makeTempDir(const std::string& tag);

// The same, removed with everything in it when the test program ends. Throws when it cannot be made.
std::filesystem::path freshDir(const std::string& tag);

// The same, removed with everything in it (links removed, never followed; folders the test closed
// opened again first) when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Removes a test's folder as TempDir does.
void removeTempDir(const std::filesystem::path& dir);

}  // namespace test_support
