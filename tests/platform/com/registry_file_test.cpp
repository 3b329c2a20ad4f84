/*
 * Tests RegistryFile, a text registry of keys with a default value and named values, and the
 * registrar that applies a script of keys to it. Parsing and serializing round-trip, key and value
 * names compare without case, and parent keys exist implicitly. registerScript and
 * unregisterScript load the file, apply the script and save it; a file they cannot parse is left
 * untouched. registryPath picks the file from the environment, then a setting, then a default.
 */
#include "platform/com/registry_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/com/registrar.h"
#include "tests/support/tempdir/temp_dir.h"

using namespace platform::com;
namespace fs = std::filesystem;

namespace {
// Reads the whole file as text, so tests can compare it exactly.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(RegistryFile, RoundTripsValuesWithEscapes) {
    RegistryFile r;
    // The value holds a newline, quotes, a backslash, a tab and a control byte, and each must
    // survive serialize and parse.
    r.setDefault("A\\B", "line1\nline2 \"q\" back\\slash \t\x01");
    r.setValue("A\\B", "Name", "v");
    r.ensureKey("Empty");
    auto text = r.serialize();
    auto back = RegistryFile::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("a\\b", ""), "line1\nline2 \"q\" back\\slash \t\x01");
    EXPECT_EQ(back->value("A\\B", "name"), "v");  // case-insensitive
    // "A" was never set; it exists because A\B does.
    EXPECT_TRUE(back->exists("A"));               // parents exist
    EXPECT_TRUE(back->exists("empty"));
    // ensureKey creates a key without a default value, and after the round trip that value is
    // still unset rather than empty.
    EXPECT_EQ(back->find("Empty")->defaultValue, std::nullopt);
    // The parsed copy equals the original as a whole.
    EXPECT_EQ(*back, r);
}

TEST(RegistryFile, RefusesMalformedText) {
    const char* bad[] = {
        "\"x\"=\"y\"\n",                // value before any key
        "[A\n",                         // no closing bracket
        "[A]\n@=\"unterminated\n",      // open quote
        "[A]\n@=\"x\" trailing\n",      // text after value
        "[A]\nnoquotes=\"x\"\n",        // bad name
        "[A]\n@=\"bad \\q escape\"\n",  // unknown escape
        "[A]\n@=\"\\x4\"\n",            // short hex escape
        "[\\A]\n",                      // empty part
        "[A\\\\B]\n",
        "[]\n",
    };
    // Each malformed text fails, and its message names a line.
    for (const char* b : bad) {
        std::string err;
        EXPECT_FALSE(RegistryFile::parse(b, &err)) << b;
        EXPECT_NE(err.find("line"), std::string::npos);
    }
    // Comment lines, blank lines, CRLF endings and leading spaces are all accepted.
    EXPECT_TRUE(RegistryFile::parse("; only a comment\r\n\r\n  [A]\r\n  @=\"x\"\r\n"));
}

TEST(RegistryFile, RemoveTreeTouchesNothingElse) {
    RegistryFile r;
    r.setDefault("CLSID\\{1}\\Inproc", "x");
    r.setDefault("CLSID\\{1}", "c");
    r.setDefault("CLSID\\{10}", "other");  // shares a prefix but is a sibling
    r.setDefault("CLSID\\{2}", "other");
    // Removal ignores case and matches whole path parts, so {10} survives though its name starts
    // with {1}.
    r.removeTree("clsid\\{1}");
    EXPECT_FALSE(r.exists("CLSID\\{1}"));
    EXPECT_FALSE(r.exists("CLSID\\{1}\\Inproc"));
    EXPECT_TRUE(r.exists("CLSID\\{10}"));
    EXPECT_TRUE(r.exists("CLSID\\{2}"));
    // CLSID keeps its other subkeys, while {10} had none of its own.
    EXPECT_TRUE(r.hasSubkeys("CLSID"));
    EXPECT_FALSE(r.hasSubkeys("CLSID\\{10}"));
}

TEST(Registrar, RegisterMergesAndUnregisterRestores) {
    test_support::TempDir dir("albix_reg");
    fs::path file = dir.path() / "sub" / "registry.reg";
    RegistryFile existing;
    existing.setDefault("Other.Prog", "someone else");
    existing.setDefault("CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\InprocServer32", "/lib/other.so");
    // Saved into a folder that does not exist yet, holding keys that belong to someone else.
    ASSERT_TRUE(saveRegistryFile(file, existing));
    const std::string before = slurp(file);

    // Each entry gives a key, its default value, its named values and how unregistering treats it.
    // %MODULE% is replaced with the module path on registering.
    const ScriptKey script[] = {
        {"My.Prog", "My Class", {}, Removal::Remove},
        {"My.Prog\\CLSID", "{1}", {}, Removal::Remove},
        {"CLSID", std::nullopt, {}, Removal::NoRemove},
        {"CLSID\\{1}", "My Class", {}, Removal::ForceRemove},
        {"CLSID\\{1}\\InprocServer32", "%MODULE%", {{"ThreadingModel", "Apartment"}}, Removal::Remove},
    };
    // A stale subkey under the class key goes away on registering (ForceRemove).
    {
        auto r = *loadRegistryFile(file);
        r.setDefault("CLSID\\{1}\\Stale", "old");
        ASSERT_TRUE(saveRegistryFile(file, r));
    }
    // The module path is stored as given, space included.
    ASSERT_EQ(registerScript(file, script, "/opt/my lib.so"), S_OK);
    auto r = loadRegistryFile(file);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value("CLSID\\{1}\\InprocServer32", ""), "/opt/my lib.so");
    EXPECT_EQ(r->value("CLSID\\{1}\\InprocServer32", "ThreadingModel"), "Apartment");
    // Stale is gone because CLSID\{1} is ForceRemove, which clears the key's existing tree before
    // writing it.
    EXPECT_FALSE(r->exists("CLSID\\{1}\\Stale"));
    EXPECT_EQ(r->value("Other.Prog", ""), "someone else");
    // Registering twice changes nothing.
    std::string once = slurp(file);
    ASSERT_EQ(registerScript(file, script, "/opt/my lib.so"), S_OK);
    // A second register writes identical text.
    EXPECT_EQ(slurp(file), once);

    // Unregistering removes the script's keys but keeps CLSID, marked NoRemove, which still holds
    // the other class. The stale key went with CLSID\{1}, so the text equals what was saved before
    // it was added.
    ASSERT_EQ(unregisterScript(file, script), S_OK);
    EXPECT_EQ(slurp(file), before);  // exactly what was there, CLSID kept
    // A second unregister, with nothing left to remove, still returns S_OK and changes nothing.
    ASSERT_EQ(unregisterScript(file, script), S_OK);
    EXPECT_EQ(slurp(file), before);
    // No temporary or stray file is left beside it.
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(file.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // the file and its lock
}

TEST(Registrar, CorruptFileIsLeftAlone) {
    test_support::TempDir dir("albix_reg");
    fs::path file = dir.path() / "registry.reg";
    std::ofstream(file) << "garbage without keys\n";
    const ScriptKey script[] = {{"My.Prog", "x", {}, Removal::Remove}};
    std::string err;
    // Unparsable text gives REGDB_E_READREGDB with a message, and the file is not rewritten.
    EXPECT_EQ(registerScript(file, script, "/x.so", &err), REGDB_E_READREGDB);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(slurp(file), "garbage without keys\n");
    EXPECT_EQ(unregisterScript(file, script), REGDB_E_READREGDB);
}

TEST(Registrar, UnregisterKeepsForeignSubkeys) {
    RegistryFile r;
    const ScriptKey script[] = {
        {"My.Prog", "My Class", {}, Removal::Remove},
        {"My.Prog\\CLSID", "{1}", {}, Removal::Remove},
    };
    // Applied in memory only. An empty module path is enough, since no entry uses %MODULE%.
    applyRegister(r, script, "");
    r.setDefault("My.Prog\\Extra", "added by someone else");
    applyUnregister(r, script);
    EXPECT_FALSE(r.exists("My.Prog\\CLSID"));
    EXPECT_TRUE(r.exists("My.Prog\\Extra"));
    // My.Prog is marked Remove, yet it stays while it holds a subkey the script did not create.
    EXPECT_TRUE(r.exists("My.Prog"));
}

TEST(RegistryPath, EnvironmentThenSettingThenDefault) {
    test_support::TempDir dir("albix_reg");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::unsetenv("SUMKIT_REGISTRY");
    // With no override and no setting file, the path is sumkit/registry.reg under XDG_CONFIG_HOME.
    EXPECT_EQ(registryPath(), dir.path() / "sumkit" / "registry.reg");
    fs::create_directories(dir.path() / "sumkit");
    // A RegistryFile line in sumkit.ini, read past a comment line, takes precedence over the
    // default.
    std::ofstream(dir.path() / "sumkit" / "sumkit.ini") << "# comment\nRegistryFile=/srv/reg/file.reg\n";
    EXPECT_EQ(registryPath(), fs::path("/srv/reg/file.reg"));
    ::setenv("SUMKIT_REGISTRY", "/tmp/explicit.reg", 1);
    // SUMKIT_REGISTRY wins over the setting file.
    EXPECT_EQ(registryPath(), fs::path("/tmp/explicit.reg"));
    ::unsetenv("SUMKIT_REGISTRY");
}
