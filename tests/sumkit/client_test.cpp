// The client program end to end: it finds the component through the registry file only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/com_base.h"
#include "sumkit/md5.h"
#include "test_support.h"

using namespace platform::com;

TEST(SumkitClient, PrintsDigestsThroughTheRegisteredComponent) {
  sumkit_test::TempDir dir("client");
  auto reg = dir.path / "registry.reg";
  std::string env = "SUMKIT_REGISTRY=" + reg.string();

  // Not registered yet: the object cannot be created.
  auto a = sumkit_test::writeFile(dir.path / "a.bin", sumkit_test::patternBytes(70000, 5));
  auto r0 = sumkit_test::run({SUMKIT_CLIENT, a.string()}, {env});
  EXPECT_EQ(r0.status, 2);
  EXPECT_EQ(r0.out, "");

  ::setenv("SUMKIT_REGISTRY", reg.c_str(), 1);
  void* h = ::dlopen(SUMKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto reg_fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(h, "DllRegisterServer"));
  ASSERT_EQ(reg_fn(), S_OK);
  ::dlclose(h);
  ::unsetenv("SUMKIT_REGISTRY");

  auto b = sumkit_test::writeFile(dir.path / "b c.txt", "abc");
  auto missing = dir.path / "missing";
  auto r1 = sumkit_test::run({SUMKIT_CLIENT, a.string(), b.string()}, {env});
  EXPECT_EQ(r1.status, 0);
  EXPECT_EQ(r1.out, sumkit::md5Hex(sumkit_test::patternBytes(70000, 5)) + "  " + a.string() + "\n" +
                        "900150983cd24fb0d6963f7d28e17f72  " + b.string() + "\n");

  auto r2 = sumkit_test::run({SUMKIT_CLIENT, "--", missing.string(), b.string()}, {env});
  EXPECT_EQ(r2.status, 1);
  EXPECT_EQ(r2.out, "ERROR  " + missing.string() + "\n900150983cd24fb0d6963f7d28e17f72  " + b.string() + "\n");

  EXPECT_EQ(sumkit_test::run({SUMKIT_CLIENT}, {env}).status, 2);
}
