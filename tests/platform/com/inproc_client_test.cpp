/*
 * Tests InprocServers reading a registry file. classIdOf turns a ProgID or GUID text into a CLSID,
 * following CurVer. createInstance looks up the class's InprocServer32 path. Each failure is
 * reported as its own HRESULT.
 */
#include "platform/com/inproc_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/com/guid.h"
#include "tests/support/tempdir/temp_dir.h"

using namespace platform::com;
namespace fs = std::filesystem;

TEST(InprocServers, ResolvesProgIdsAndReportsWhatIsMissing) {
    fs::path dir = test_support::freshDir("albix_inproc");
    fs::path file = dir / "registry.reg";
    RegistryFile r;
    r.setDefault("Good.Prog\\CLSID", "{11111111-2222-3333-4444-555555555555}");
    r.setDefault("Versionless\\CurVer", "Good.Prog");
    r.setDefault("Bad.Prog\\CLSID", "not a guid");
    r.setDefault("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", (dir / "missing.so").string());
    r.setDefault("Relative\\CLSID", "{99999999-2222-3333-4444-555555555555}");
    r.setDefault("CLSID\\{99999999-2222-3333-4444-555555555555}\\InprocServer32", "libc.so.6");
    ASSERT_TRUE(saveRegistryFile(file, r));

    InprocServers servers(file);
    CLSID id;
    // The lookup ignores case: "good.prog" finds Good.Prog.
    ASSERT_EQ(servers.classIdOf("good.prog", &id), S_OK);
    EXPECT_EQ(formatGuid(id), "{11111111-2222-3333-4444-555555555555}");
    // Versionless has no CLSID of its own. Its CurVer names Good.Prog, whose CLSID is returned.
    ASSERT_EQ(servers.classIdOf("Versionless", &id), S_OK);
    EXPECT_EQ(formatGuid(id), "{11111111-2222-3333-4444-555555555555}");
    // A CLSID entry that is not a GUID and a name absent from the file both give CO_E_CLASSSTRING.
    EXPECT_EQ(servers.classIdOf("Bad.Prog", &id), CO_E_CLASSSTRING);
    EXPECT_EQ(servers.classIdOf("Nobody", &id), CO_E_CLASSSTRING);
    EXPECT_EQ(servers.classIdOf("{bad", &id), CO_E_CLASSSTRING);
    EXPECT_EQ(servers.classIdOf("Good.Prog", nullptr), E_POINTER);

    // Set non-null on purpose, so the test sees createInstance clear the out pointer on failure.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(servers.createInstance("Good.Prog", nullptr, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
    EXPECT_EQ(p, nullptr);
    // A bare library name in InprocServer32 gives the same code as a missing absolute path.
    EXPECT_EQ(servers.createInstance("Relative", nullptr, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
    // A GUID text with no class entry reports REGDB_E_CLASSNOTREG.
    EXPECT_EQ(servers.createInstance("{12345678-2222-3333-4444-555555555555}", nullptr, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(servers.createInstance("Good.Prog", nullptr, IID_IUnknown, nullptr), E_POINTER);
    fs::remove_all(dir);
}

TEST(InprocServers, UnreadableRegistryIsAnError) {
    fs::path dir = test_support::freshDir("albix_inproc2");
    // An unclosed key bracket makes the file unparsable.
    std::ofstream(dir / "r.reg") << "[broken\n";
    InprocServers servers(dir / "r.reg");
    CLSID id;
    // The parse error surfaces on first use as REGDB_E_READREGDB, and lastError() keeps the
    // reason.
    EXPECT_EQ(servers.classIdOf("Any", &id), REGDB_E_READREGDB);
    EXPECT_FALSE(servers.lastError().empty());
    fs::remove_all(dir);
}
