// Our digests against md5sum, an independent implementation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/com/bstr.h"
#include "sumkit/md5ctl.h"
#include "test_support.h"

using namespace platform::com;

namespace {
// Any result other than S_OK becomes "failed", so a failed digest shows up as a mismatch against
// md5sum.
std::string ours(const std::filesystem::path& p) {
    Bstr name(p.string());
    BSTR n = name.get();
    Bstr out;
    if (sumkit::digestFile(&n, out.out()) != S_OK) return "failed";
    return out.utf8().value_or("");
}
std::string md5sum(const std::filesystem::path& p) {
    // -b reads the file in binary mode; the output starts with the 32 hex digits, followed by the
    // file name.
    auto r = sumkit_test::run({"md5sum", "-b", p.string()});
    return r.status == 0 ? r.out.substr(0, 32) : "md5sum failed";
}
}  // namespace

TEST(Md5sumCheck, BoundaryLengths) {
    test_support::TempDir dir("md5sum");
    // The same block and 64 KiB boundary lengths as the direct tests, now checked against a
    // separate tool.
    for (std::size_t n : {0u, 55u, 56u, 63u, 64u, 65535u, 65536u, 65537u}) {
        auto p = sumkit_test::writeFile(dir.path() / (sumkit_test::numbered("f", n)),
                                        sumkit_test::patternBytes(n, 11 + static_cast<unsigned>(n)));
        EXPECT_EQ(ours(p), md5sum(p)) << n;
    }
}

TEST(Md5sumCheck, SparseFileOver512MiB) {
    test_support::TempDir dir("sparse");
    auto p = dir.path() / "sparse.bin";
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 600 MiB plus 12345 bytes; from 2^29 bytes up the message length in bits is at least 2^32, so
    // the high half of MD5's 64-bit length field must be right.
    const off_t size = (600ll << 20) + 12345;  // past 2^29 bytes, so the bit count passes 2^32
    ASSERT_EQ(::ftruncate(fd, size), 0);
    // A few islands of data so the digest depends on where they are.
    std::string island = sumkit_test::patternBytes(4096, 9);
    // Islands at the start, straddling offset 65535, at 2^29 and at the very end; ftruncate leaves
    // the gaps reading as zeros.
    for (off_t at : {off_t{0}, off_t{65535}, off_t{1} << 29, size - 4096}) {
        ASSERT_EQ(::pwrite(fd, island.data(), island.size(), at), static_cast<ssize_t>(island.size()));
    }
    ::close(fd);
    EXPECT_EQ(ours(p), md5sum(p));
}
