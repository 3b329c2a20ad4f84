// The client program end to end: it finds the component through the registry file only.
#include <gtest/gtest.h>

#include "platform/com/com_base.h"
#include "platform/com/guid.h"
#include "platform/com/registry_file.h"
#include "sumkit/md5.h"
#include "sumkit/sumkit.h"
#include "test_support.h"

using namespace platform::com;

TEST(SumkitClient, PrintsDigestsThroughTheRegisteredComponent) {
    test_support::TempDir dir("client");
    auto reg = dir.path() / "registry.reg";
    std::string env = "SUMKIT_REGISTRY=" + reg.string();

    // Not registered yet: the object cannot be created.
    auto a = sumkit_test::writeFile(dir.path() / "a.bin", sumkit_test::patternBytes(70000, 5));
    auto r0 = test_support::runCapture({SUMKIT_CLIENT, a.string()}, {env});
    EXPECT_EQ(r0.exitCode, 2);
    EXPECT_EQ(r0.out, "");
    // The message says how to register.
    EXPECT_NE(r0.err.find("no class registered as Sumkit.md5ctl"), std::string::npos) << r0.err;
    EXPECT_NE(r0.err.find("com-register"), std::string::npos) << r0.err;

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

// Registered through the version link (as a packager installs it: the file with the full version
// and a link named by the library's SONAME), the class keeps working when an update puts a newer
// file in place and moves the link: the registry names the link, never the file it led to.
TEST(SumkitClient, RegistrationThroughTheVersionLinkSurvivesAnUpdate) {
    namespace fs = std::filesystem;
    test_support::TempDir dir("update");
    auto reg = dir.path() / "registry.reg";
    std::string env = "SUMKIT_REGISTRY=" + reg.string();
    const fs::path libs = dir.path() / "lib";
    fs::create_directories(libs);
    fs::copy_file(SUMKIT_LIBRARY, libs / "libsumkit.so.1.0.0");
    fs::create_symlink("libsumkit.so.1.0.0", libs / "libsumkit.so.1");

    // Named with a "." element: stored absolute, without it, the link itself.
    ASSERT_EQ(sumkit_test::run({COM_REGISTER, (libs / "." / "libsumkit.so.1").string()}, {env}).status, 0);
    auto file = loadRegistryFile(reg);
    ASSERT_TRUE(file);
    const std::string server = "CLSID\\" + formatGuid(sumkit::CLSID_md5ctl) + "\\InprocServer32";
    EXPECT_EQ(file->value(server, ""), (libs / "libsumkit.so.1").string());

    auto b = sumkit_test::writeFile(dir.path() / "b.txt", "abc");
    const std::string line = "900150983cd24fb0d6963f7d28e17f72  " + b.string() + "\n";
    auto before = sumkit_test::run({SUMKIT_CLIENT, b.string()}, {env});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, line);

    // The update: the new file comes, the link moves to it, the old file goes.
    fs::copy_file(SUMKIT_LIBRARY, libs / "libsumkit.so.1.0.1");
    fs::create_symlink("libsumkit.so.1.0.1", libs / "libsumkit.so.1.new");
    fs::rename(libs / "libsumkit.so.1.new", libs / "libsumkit.so.1");
    fs::remove(libs / "libsumkit.so.1.0.0");
    auto after = test_support::runCapture({SUMKIT_CLIENT, b.string()}, {env});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, line);
}
