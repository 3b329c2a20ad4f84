/*
 * Exercises Settings backed by an INI file. The tests cover defaults for missing keys, values that
 * survive sync and reopen, hand-edited values that do not parse, program lookup on PATH, and where
 * the default file lives. ScopedEnv changes PATH or XDG_CONFIG_HOME for one test and puts the old
 * value back afterwards.
 */
#include "platform/system/qt/settings.h"

#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using platform::system::Settings;
namespace fs = std::filesystem;

namespace {
// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    // An empty optional means the variable was not set. The destructor then unsets it rather than
    // setting it to an empty value.
    std::optional<std::string> old;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        if (const char* v = std::getenv(n)) old = v;
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};
}  // namespace

TEST(Settings, DefaultsWhenTheFileIsEmpty) {
    test_support::TempDir dir("platform_settings");
    Settings s((dir.path() / "a.ini").string());
    EXPECT_EQ(s.getInteger("MaxPixels", 4096), 4096);
    EXPECT_EQ(s.getDouble("Ratio", 1.5), 1.5);
    EXPECT_TRUE(s.getBool("Flag", true));
    EXPECT_EQ(s.getText("Projector", "none"), "none");
    EXPECT_EQ(s.getProgram("Tool", "tool"), "tool");
}

TEST(Settings, ValuesSurviveAReopen) {
    test_support::TempDir dir("platform_settings");
    auto file = (dir.path() / "b.ini").string();
    {
        Settings s(file);
        // Commas, a semicolon, a hash and an equals sign are characters an INI reader could take
        // as list separators or comment marks.
        s.setText("Key", "a,b;c#d=e");
        // The value is larger than a 32-bit integer holds.
        s.setInteger("Caps/MaxPixels", 9000000000LL);
        s.setDouble("Caps/Ratio", 0.1);
        s.setBool("Caps/Flag", false);
        // The leading and trailing blanks and the quotes must all survive the round trip.
        s.setText("Text", "  spaced \"quoted\" ");
        s.setText("Tool", "/opt/tool/bin/tool");
        ASSERT_TRUE(s.sync());
    }
    Settings s(file);
    EXPECT_EQ(s.getText("Key", ""), "a,b;c#d=e");
    EXPECT_EQ(s.getInteger("Caps/MaxPixels", 0), 9000000000LL);
    EXPECT_EQ(s.getDouble("Caps/Ratio", 0), 0.1);
    EXPECT_FALSE(s.getBool("Caps/Flag", true));
    EXPECT_EQ(s.getText("Text", ""), "  spaced \"quoted\" ");
    // A stored absolute path is returned as it is.
    EXPECT_EQ(s.programOnPath("Tool", "tool"), "/opt/tool/bin/tool");
    s.remove("Text");
    EXPECT_FALSE(s.contains("Text"));
}

TEST(Settings, HandEditedValues) {
    test_support::TempDir dir("platform_settings");
    auto file = dir.path() / "c.ini";
    std::ofstream(file) << "[General]\nKey=ab, cd, ef\nNumber=twelve\nFlag=maybe\nTool=\n";
    Settings s(file.string());
    // Unquoted commas make the value a list. getText joins the items with "," and drops the blanks
    // after the commas.
    EXPECT_EQ(s.getText("Key", ""), "ab,cd,ef");  // a list is joined back
    // A value that does not parse gives back the default, as do "maybe" for a flag and an empty
    // program.
    EXPECT_EQ(s.getInteger("Number", 3), 3);
    EXPECT_TRUE(s.getBool("Flag", true));
    EXPECT_EQ(s.getProgram("Tool", "tool"), "tool");
}

TEST(Settings, BareProgramNameIsFoundOnPath) {
    test_support::TempDir dir("platform_settings");
    auto bin = dir.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "tool") << "#!/bin/sh\n";
    fs::permissions(bin / "tool", fs::perms::owner_all);
    // PATH holds only the new bin folder, so tool can be found nowhere else.
    ScopedEnv path("PATH", bin.string());
    Settings s((dir.path() / "d.ini").string());
    EXPECT_EQ(s.programOnPath("Tool", "tool"), (bin / "tool").string());
    s.setText("Tool", "no-such-program-here");
    // A stored name that is not on PATH yields an empty string, not the name itself.
    EXPECT_EQ(s.programOnPath("Tool", "tool"), "");
}

TEST(Settings, UserFileLivesInTheConfigFolder) {
    test_support::TempDir dir("platform_settings");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    Settings s;
    // With XDG_CONFIG_HOME set, the default file is albix/albix.ini inside that folder.
    EXPECT_EQ(s.fileName(), (dir.path() / "albix" / "albix.ini").string());
}
