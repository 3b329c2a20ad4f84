// Registering writes exactly the class's entries into the registry file and unregistering
// takes exactly those away again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/com/bstr.h"
#include "platform/com/inproc_client.h"
#include "platform/com/registry_file.h"
#include "sumkit/sumkit.h"
#include "test_support.h"

using namespace platform::com;

namespace {
// Reads the whole file as text, so the before and after contents can be compared byte for byte.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// The library is registered under the path it was loaded by, links not resolved.
std::string libraryAsLoaded() { return SUMKIT_LIBRARY; }
// Each call opens the library, runs one export and closes it again; a failed open or a missing
// symbol gives E_FAIL.
HRESULT callExport(const char* name) {
    void* h = ::dlopen(SUMKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!h) return E_FAIL;
    auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(h, name));
    HRESULT hr = fn ? fn() : E_FAIL;
    ::dlclose(h);
    return hr;
}
}  // namespace

// The class, its type library (in this same file) and the interface that library describes.
TEST(Registration, WritesExactlyTheClassEntriesAndRemovesThem) {
    test_support::TempDir dir("reg");
    auto file = dir.path() / "registry.reg";
    ::setenv("SUMKIT_REGISTRY", file.c_str(), 1);

    // Entries belonging to other components that share the CLSID, TypeLib and Interface parent
    // keys; registering must add to them and unregistering must leave them as they were.
    RegistryFile foreign;
    foreign.setDefault("Other.Thing", "kept");
    foreign.setDefault("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "/usr/lib/other.so");
    // Another component's library and interface stay when ours go.
    foreign.setDefault("TypeLib\\{00000000-1111-2222-3333-555555555555}\\2.0", "Other Type Library");
    foreign.setDefault("Interface\\{00000000-1111-2222-3333-666666666666}", "IOther");
    ASSERT_TRUE(saveRegistryFile(file, foreign));
    // Snapshot taken before registering, to compare with the file after unregistering.
    const std::string before = slurp(file);

    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
    auto reg = loadRegistryFile(file);
    ASSERT_TRUE(reg);

    const std::string cls = "CLSID\\{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}";
    const std::string lib = "TypeLib\\{BA81C07E-375D-4065-ABD4-6EE3E162EAA1}";
    const std::string itf = "Interface\\{21D357F4-64F8-46BE-9E52-A48F515FCCE8}";
    struct Entry {
        std::string key;
        std::optional<std::string> def;
        std::vector<std::pair<std::string, std::string>> values;
    };
    // Every key the file should hold after registering, the foreign ones included; parent keys
    // with no value of their own, such as "CLSID", appear as entries with no default.
    const std::vector<Entry> expected = {
        {"CLSID", std::nullopt, {}},
        {"CLSID\\{00000000-1111-2222-3333-444444444444}", std::nullopt, {}},
        {"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "/usr/lib/other.so", {}},
        {cls, "md5ctl Class", {}},
        {cls + "\\InprocServer32", libraryAsLoaded(), {{"ThreadingModel", "Apartment"}}},
        {cls + "\\ProgID", "Sumkit.md5ctl.1", {}},
        {cls + "\\Programmable", std::nullopt, {}},
        {cls + "\\TypeLib", "{BA81C07E-375D-4065-ABD4-6EE3E162EAA1}", {}},
        {cls + "\\VersionIndependentProgID", "Sumkit.md5ctl", {}},
        {"Interface", std::nullopt, {}},
        {"Interface\\{00000000-1111-2222-3333-666666666666}", "IOther", {}},
        {itf, "Imd5ctl", {}},
        {itf + "\\ProxyStubClsid32", "{00020424-0000-0000-C000-000000000046}", {}},
        {itf + "\\TypeLib", "{BA81C07E-375D-4065-ABD4-6EE3E162EAA1}", {{"Version", "1.0"}}},
        {"Other.Thing", "kept", {}},
        {"Sumkit.md5ctl", "md5ctl Class", {}},
        {"Sumkit.md5ctl\\CLSID", "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}", {}},
        {"Sumkit.md5ctl\\CurVer", "Sumkit.md5ctl.1", {}},
        {"Sumkit.md5ctl.1", "md5ctl Class", {}},
        {"Sumkit.md5ctl.1\\CLSID", "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}", {}},
        {"TypeLib", std::nullopt, {}},
        {"TypeLib\\{00000000-1111-2222-3333-555555555555}", std::nullopt, {}},
        {"TypeLib\\{00000000-1111-2222-3333-555555555555}\\2.0", "Other Type Library", {}},
        {lib, std::nullopt, {}},
        {lib + "\\1.0", "Sumkit 1.0 Type Library", {}},
        {lib + "\\1.0\\0", std::nullopt, {}},
        {lib + "\\1.0\\0\\linux", libraryAsLoaded(), {}},
        {lib + "\\1.0\\FLAGS", "0", {}},
    };
    // Matching the count and then finding each expected key means the file holds these keys and no
    // others.
    ASSERT_EQ(reg->size(), expected.size());
    for (const auto& e : expected) {
        const auto* k = reg->find(e.key);
        ASSERT_NE(k, nullptr) << e.key;
        EXPECT_EQ(k->defaultValue, e.def) << e.key;
        EXPECT_EQ(k->values, e.values) << e.key;
    }

    // Created by either ProgID or by class id through the file.
    {
        // Creates objects through the registry file alone: a ProgID, a versioned ProgID or a class
        // id each lead to the registered library.
        InprocServers servers(file);
        auto path = sumkit_test::writeFile(dir.path() / "abc", "abc");
        for (const char* name : {"Sumkit.md5ctl", "Sumkit.md5ctl.1", "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}"}) {
            sumkit::Imd5ctl* obj = nullptr;
            ASSERT_EQ(servers.createInstance(name, nullptr, sumkit::IID_Imd5ctl, reinterpret_cast<void**>(&obj)), S_OK)
                << name << ": " << servers.lastError();
            Bstr in(path.string());
            BSTR n = in.get();
            Bstr out;
            EXPECT_EQ(obj->get_filename(&n, out.out()), S_OK);
            EXPECT_EQ(out.utf8(), "900150983cd24fb0d6963f7d28e17f72");
            obj->Release();
        }
    }

    ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    // Unregistering removes only the class's keys, and the file comes back identical, with shared
    // parents such as CLSID kept because foreign keys still sit under them.
    EXPECT_EQ(slurp(file), before);
    ::unsetenv("SUMKIT_REGISTRY");
}

// With no registry file at all, unregistering succeeds without creating one.
TEST(Registration, UnregisterOnAFreshRegistryCreatesNothing) {
    test_support::TempDir dir("reg2");
    auto file = dir.path() / "registry.reg";
    ::setenv("SUMKIT_REGISTRY", file.c_str(), 1);
    EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Registering into a corrupt file fails and leaves it.
    std::ofstream(file) << "[unterminated\n";
    // The file cannot be parsed, so registering fails with SELFREG_E_CLASS and leaves the file
    // untouched, as the next line checks.
    EXPECT_EQ(callExport("DllRegisterServer"), SELFREG_E_CLASS);
    EXPECT_EQ(slurp(file), "[unterminated\n");
    ::unsetenv("SUMKIT_REGISTRY");
}
