// The client program end to end: it finds the component through the registry file only.
#include <gtest/gtest.h>

#include "platform/com/com_base.h"
#include "sumkit/md5.h"
#include "test_support.h"

using namespace platform::com;

TEST(SumkitClient, PrintsDigestsThroughTheRegisteredComponent) {
    test_support::TempDir dir("client");
    auto reg = dir.path() / "registry.reg";
    std::string env = "SUMKIT_REGISTRY=" + reg.string();

    // Not registered yet: the object cannot be created.
    auto a = sumkit_test::writeFile(dir.path() / "a.bin", sumkit_test::patternBytes(70000, 5));
    auto r0 = sumkit_test::run({SUMKIT_CLIENT, a.string()}, {env});
    EXPECT_EQ(r0.status, 2);
    EXPECT_EQ(r0.out, "");

    ASSERT_EQ(sumkit_test::run({COM_REGISTER, SUMKIT_LIBRARY}, {env}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(reg));

    auto b = sumkit_test::writeFile(dir.path() / "b c.txt", "abc");
    auto missing = dir.path() / "missing";
    auto r1 = sumkit_test::run({SUMKIT_CLIENT, a.string(), b.string()}, {env});
    EXPECT_EQ(r1.status, 0);
    EXPECT_EQ(r1.out, sumkit::md5Hex(sumkit_test::patternBytes(70000, 5)) + "  " + a.string() + "\n" +
                          "900150983cd24fb0d6963f7d28e17f72  " + b.string() + "\n");

    auto r2 = sumkit_test::run({SUMKIT_CLIENT, "--", missing.string(), b.string()}, {env});
    EXPECT_EQ(r2.status, 1);
    EXPECT_EQ(r2.out, "ERROR  " + missing.string() + "\n900150983cd24fb0d6963f7d28e17f72  " + b.string() + "\n");

    EXPECT_EQ(sumkit_test::run({SUMKIT_CLIENT}, {env}).status, 2);

    // Unregistered again: the class is gone and the client cannot create it.
    ASSERT_EQ(sumkit_test::run({COM_REGISTER, "-u", SUMKIT_LIBRARY}, {env}).status, 0);
    EXPECT_EQ(sumkit_test::run({SUMKIT_CLIENT, b.string()}, {env}).status, 2);
    EXPECT_EQ(sumkit_test::run({COM_REGISTER, (dir.path() / "nothing.so").string()}, {env}).status, 1);
}
