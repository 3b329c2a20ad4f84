/*
 * Tests digestFile, which takes a pointer to a BSTR path and writes a new BSTR: the hex digest
 * with S_OK, the text "ERROR" with S_FALSE when the name reaches no readable regular file, or
 * E_POINTER when there is nowhere to write. It also tests digestStream directly on a std::FILE
 * that fails part way through reading. The helper digestOf wraps each call and turns the result
 * into UTF-8.
 */
#include "sumkit/md5ctl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/com/bstr.h"
#include "sumkit/md5.h"
#include "test_support.h"
#include "tests/support/special/special_files.h"

using namespace platform::com;
using sumkit::digestFile;

namespace {
struct Result {
    HRESULT hr;
    std::string text;
};
// Passes the name's address, as digestFile expects a BSTR*; a result that cannot become UTF-8
// shows as "<null>".
Result digestOf(BSTR name) {
    Bstr out;
    HRESULT hr = digestFile(&name, out.out());
    return {hr, out.utf8().value_or("<null>")};
}
Result digestOf(const std::string& path) {
    Bstr name(path);
    return digestOf(name.get());
}
}  // namespace

TEST(Md5ctl, FilesAroundBlockAndReadBoundaries) {
    test_support::TempDir dir("len");
    // Lengths around the 64-byte block and around multiples of 64 KiB; each file's expected digest
    // comes from md5Hex on the same bytes, so the file path must match the in-memory one.
    for (std::size_t n : {0u, 3u, 55u, 56u, 63u, 64u, 65u, 65535u, 65536u, 65537u, 131072u, 200001u}) {
        std::string bytes = sumkit_test::patternBytes(n, static_cast<unsigned>(n) + 1);
        auto p = sumkit_test::writeFile(dir.path() / (sumkit_test::numbered("f", n)), bytes);
        auto r = digestOf(p.string());
        EXPECT_EQ(r.hr, S_OK) << n;
        EXPECT_EQ(r.text, sumkit::md5Hex(bytes)) << n;
    }
    auto abc = sumkit_test::writeFile(dir.path() / "abc", "abc");
    EXPECT_EQ(digestOf(abc.string()).text, "900150983cd24fb0d6963f7d28e17f72");
    auto empty = sumkit_test::writeFile(dir.path() / "empty", "");
    EXPECT_EQ(digestOf(empty.string()).text, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5ctl, NamesThatReachNoFileGiveError) {
    test_support::TempDir dir("err");
    sumkit_test::writeFile(dir.path() / "a", "abc");
    // 0xD800 is a high surrogate with no low one after it, so the name has no UTF-8 form and
    // cannot be opened.
    const char16_t lone[] = {u'/', 0xD800, 0};
    Bstr loneName(allocString(lone));
    // "<dir>/a" followed by a zero unit and more: must not digest "<dir>/a".
    std::u16string withZero = *utf8ToUtf16((dir.path() / "a").string());
    withZero.push_back(0);
    withZero += u"tail";
    Bstr zeroName(allocStringLen(withZero.data(), static_cast<UINT>(withZero.size())));
    // A string of length zero, which is not the same as a null BSTR; both must give "ERROR".
    Bstr emptyName(allocStringLen(nullptr, 0));

    struct Case {
        const char* what;
        BSTR name;
    };
    Bstr missing((dir.path() / "missing").string());
    Bstr folder(dir.path().string());
    Bstr procMem(std::string("/proc/self/mem"));  // opens, but the first read fails
    const Case cases[] = {
        {"null name", nullptr},        {"empty name", emptyName.get()},        {"missing", missing.get()},
        {"folder", folder.get()},      {"unpaired surrogate", loneName.get()}, {"embedded zero", zeroName.get()},
        {"read error", procMem.get()},
    };
    for (const auto& c : cases) {
        auto r = digestOf(c.name);
        EXPECT_EQ(r.hr, S_FALSE) << c.what;
        EXPECT_EQ(r.text, "ERROR") << c.what;
    }
    // A null pointer to the name is an empty name too.
    Bstr out;
    EXPECT_EQ(digestFile(nullptr, out.out()), S_FALSE);
    EXPECT_EQ(out.utf8(), "ERROR");
    // Root ignores the missing permission bits, so the unreadable-file check runs only for other
    // users.
    if (::geteuid() != 0) {
        auto locked = sumkit_test::writeFile(dir.path() / "locked", "x");
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(digestOf(locked.string()).text, "ERROR");
    }
}

// A pipe would keep the call waiting for a writer and /dev/zero never ends: only regular files
// are read, the rest gets "ERROR" at once.
TEST(Md5ctl, SpecialFilesGiveErrorAtOnce) {
    test_support::TempDir dir("special");
    test_support::Fifo fifo(dir.path() / "pipe");
    ASSERT_TRUE(fifo.made());
    for (const std::string& path : {fifo.path().string(), std::string("/dev/zero"), std::string("/dev/null")}) {
        Result r{E_FAIL, ""};
        EXPECT_TRUE(test_support::endsWithoutAWriter(fifo, [&] { r = digestOf(path); })) << path << " blocked";
        EXPECT_EQ(r.hr, S_FALSE) << path;
        EXPECT_EQ(r.text, "ERROR") << path;
    }
    // Trying to digest the pipe must leave it in place as a pipe.
    EXPECT_TRUE(fifo.stillAPipe());
}

TEST(Md5ctl, NullResultPointerIsEPointer) {
    Bstr name(std::string("/etc/hostname"));
    BSTR n = name.get();
    // The path is valid, but with no place for the result the call fails with E_POINTER rather
    // than producing "ERROR".
    EXPECT_EQ(digestFile(&n, nullptr), E_POINTER);
}

TEST(Md5ctl, NonAsciiNames) {
    test_support::TempDir dir("utf");
    // The name is given as UTF-8 bytes, so this checks that a non-ASCII path survives the UTF-16
    // BSTR and back.
    auto p = sumkit_test::writeFile(dir.path() / "\xE7\x85\xA7\xE7\x89\x87 1.jpg", "abc");
    EXPECT_EQ(digestOf(p.string()).text, "900150983cd24fb0d6963f7d28e17f72");
}

namespace {
// A stream that yields `good` bytes and then fails, like a disk error part way through a file.
struct FailingSource {
    std::size_t good;
    std::size_t pos = 0;
};
// Read callback for fopencookie: it hands out 'x' bytes until `good` have been given, then each
// later call fails with EIO.
ssize_t failingRead(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<FailingSource*>(cookie);
    if (s->pos >= s->good) {
        errno = EIO;
        return -1;
    }
    // Never goes past `good`, so pos equals good exactly once the failure is reached.
    std::size_t n = std::min(size, s->good - s->pos);
    std::memset(buf, 'x', n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}
}  // namespace

TEST(Md5ctl, ReadErrorPartWayThroughIsNoDigest) {
    // 0 fails on the first read; the others fail after part of one 64 KiB stretch, after exactly
    // one, or after three and a bit.
    for (std::size_t good : {0u, 100u, 65536u, 65536u * 3 + 17}) {
        FailingSource src{good};
        cookie_io_functions_t io{failingRead, nullptr, nullptr, nullptr};
        std::FILE* f = ::fopencookie(&src, "rb", io);
        ASSERT_NE(f, nullptr);
        std::string hex = "untouched";
        // On ReadError no digest is written, so hex keeps its earlier value.
        EXPECT_EQ(sumkit::digestStream(f, &hex), sumkit::StreamDigest::ReadError) << good;
        EXPECT_EQ(hex, "untouched");
        EXPECT_EQ(src.pos, good);  // it read up to the failure, then stopped
        std::fclose(f);
    }
}
