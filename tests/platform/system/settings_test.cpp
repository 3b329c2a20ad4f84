#include "platform/system/qt/settings.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using platform::system::Settings;
namespace fs = std::filesystem;

TEST(Settings, DefaultsWhenTheFileIsEmpty) {
    test_support::TempDir dir("albix_settings");
    Settings s((dir.path() / "a.ini").string());
    EXPECT_EQ(s.dataKey(), platform::system::kDefaultDataKey);
    EXPECT_EQ(s.dataKey().size(), 9u);
    EXPECT_EQ(s.lameProgram(), "lame");
    EXPECT_EQ(s.getInteger("MaxPixels", 4096), 4096);
    EXPECT_EQ(s.getDouble("Ratio", 1.5), 1.5);
    EXPECT_TRUE(s.getBool("Flag", true));
    EXPECT_EQ(s.getText("Projector", "none"), "none");
}

TEST(Settings, ValuesSurviveAReopen) {
    test_support::TempDir dir("albix_settings");
    auto file = (dir.path() / "b.ini").string();
    {
        Settings s(file);
        s.setDataKey("a,b;c#d=e");
        s.setLameProgram("/opt/lame/bin/lame");
        s.setInteger("Caps/MaxPixels", 9000000000LL);
        s.setDouble("Caps/Ratio", 0.1);
        s.setBool("Caps/Flag", false);
        s.setText("Text", "  spaced \"quoted\" ");
        ASSERT_TRUE(s.sync());
    }
    Settings s(file);
    EXPECT_EQ(s.dataKey(), "a,b;c#d=e");
    EXPECT_EQ(s.lameProgram(), "/opt/lame/bin/lame");
    EXPECT_EQ(s.lameProgramPath(), "/opt/lame/bin/lame");
    EXPECT_EQ(s.getInteger("Caps/MaxPixels", 0), 9000000000LL);
    EXPECT_EQ(s.getDouble("Caps/Ratio", 0), 0.1);
    EXPECT_FALSE(s.getBool("Caps/Flag", true));
    EXPECT_EQ(s.getText("Text", ""), "  spaced \"quoted\" ");
    s.remove("Text");
    EXPECT_FALSE(s.contains("Text"));
}

TEST(Settings, HandEditedValues) {
    test_support::TempDir dir("albix_settings");
    auto file = dir.path() / "c.ini";
    std::ofstream(file) << "[General]\nDataKey=ab, cd, ef\nNumber=twelve\nFlag=maybe\nLameProgram=\n";
    Settings s(file.string());
    EXPECT_EQ(s.dataKey(), "ab,cd,ef");  // a list is joined back, then refused by the key check
    EXPECT_EQ(s.getInteger("Number", 3), 3);
    EXPECT_TRUE(s.getBool("Flag", true));
    EXPECT_EQ(s.lameProgram(), "lame");
}

TEST(Settings, BareLameNameIsFoundOnPath) {
    test_support::TempDir dir("albix_settings");
    auto bin = dir.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "lame") << "#!/bin/sh\n";
    fs::permissions(bin / "lame", fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    std::string saved = old ? old : "";
    ::setenv("PATH", bin.c_str(), 1);
    Settings s((dir.path() / "d.ini").string());
    EXPECT_EQ(s.lameProgramPath(), (bin / "lame").string());
    s.setLameProgram("no-such-program-here");
    EXPECT_EQ(s.lameProgramPath(), "");
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Settings, UserFileLivesInTheConfigFolder) {
    test_support::TempDir dir("albix_settings");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    Settings s;
    EXPECT_EQ(s.fileName(), (dir.path() / "albix" / "albix.ini").string());
}

TEST(Settings, CapsTakeOnlyPositiveValues) {
    test_support::TempDir dir("albix_settings");
    auto file = dir.path() / "caps.ini";
    std::ofstream(file) << "[General]\nMaxImagePixels=-5\nMaxLongValueBytes=1048576\n";
    Settings s(file.string());
    EXPECT_EQ(s.maxImagePixels(), platform::system::kDefaultMaxImagePixels);
    EXPECT_EQ(s.maxLongValueBytes(), 1048576u);
    Settings empty((dir.path() / "none.ini").string());
    EXPECT_EQ(empty.maxLongValueBytes(), platform::system::kDefaultMaxLongValueBytes);
}

TEST(Settings, ProjectorIsBesideTheProgramUnlessAPathIsSet) {
    test_support::TempDir dir("albix_settings");
    Settings s((dir.path() / "p.ini").string());
    EXPECT_EQ(s.projectorProgram(), "projector");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/opt/albix/projector");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix/"), "/opt/albix/projector");
    s.setProjectorProgram("player-head");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/opt/albix/player-head");
    s.setProjectorProgram("/usr/lib/albix/projector");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/usr/lib/albix/projector");
}
