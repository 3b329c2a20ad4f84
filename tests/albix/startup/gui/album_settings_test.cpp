/*
 * Checks AlbumSettings against INI files in a temporary folder. It covers defaults for an empty or
 * missing file, values that survive a write and reopen, hand-edited entries, and limits that
 * accept only positive values. It also checks how the lame and projector program names are turned
 * into paths.
 */
#include "albix/startup/gui/album_settings.h"

#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using Settings = albix::startup::gui::AlbumSettings;
namespace fs = std::filesystem;

TEST(AlbumSettings, DefaultsWhenTheFileIsEmpty) {
    test_support::TempDir dir("album_settings");
    Settings s((dir.path() / "a.ini").string());
    EXPECT_EQ(s.dataKey(), albix::startup::kDefaultDataKey);
    EXPECT_EQ(s.dataKey().size(), 9u);
    EXPECT_EQ(s.lameProgram(), "lame");
}

TEST(AlbumSettings, ValuesSurviveAReopen) {
    test_support::TempDir dir("album_settings");
    auto file = (dir.path() / "b.ini").string();
    {
        Settings s(file);
        // Commas, semicolons, hashes and an equals sign in the key must come back unchanged after
        // sync and a reopen.
        s.setDataKey("a,b;c#d=e");
        s.setLameProgram("/opt/lame/bin/lame");
        ASSERT_TRUE(s.sync());
    }
    Settings s(file);
    EXPECT_EQ(s.dataKey(), "a,b;c#d=e");
    EXPECT_EQ(s.lameProgram(), "/opt/lame/bin/lame");
    EXPECT_EQ(s.lameProgramPath(), "/opt/lame/bin/lame");
}

TEST(AlbumSettings, HandEditedValues) {
    test_support::TempDir dir("album_settings");
    auto file = dir.path() / "c.ini";
    std::ofstream(file) << "[General]\nDataKey=ab, cd, ef\nLameProgram=\n";
    Settings s(file.string());
    EXPECT_EQ(s.dataKey(), "ab,cd,ef");  // a list is joined back, then refused by the key check
    // An empty LameProgram counts as unset and falls back to the default lame.
    EXPECT_EQ(s.lameProgram(), "lame");
}

TEST(AlbumSettings, BareLameNameIsFoundOnPath) {
    test_support::TempDir dir("album_settings");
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
    // A name not found on PATH gives an empty path.
    EXPECT_EQ(s.lameProgramPath(), "");
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(AlbumSettings, CapsTakeOnlyPositiveValues) {
    test_support::TempDir dir("album_settings");
    auto file = dir.path() / "caps.ini";
    // -5 is refused and the default is used, while the positive 1048576 is kept.
    std::ofstream(file) << "[General]\nMaxImagePixels=-5\nMaxLongValueBytes=1048576\n";
    Settings s(file.string());
    EXPECT_EQ(s.maxImagePixels(), albix::startup::kDefaultMaxImagePixels);
    EXPECT_EQ(s.maxLongValueBytes(), 1048576u);
    Settings empty((dir.path() / "none.ini").string());
    EXPECT_EQ(empty.maxLongValueBytes(), albix::startup::kDefaultMaxLongValueBytes);
}

TEST(AlbumSettings, ProjectorIsBesideTheProgramUnlessAPathIsSet) {
    test_support::TempDir dir("album_settings");
    Settings s((dir.path() / "p.ini").string());
    EXPECT_EQ(s.projectorProgram(), "projector");
    // A relative projector name is joined to the given program folder, with or without its
    // trailing slash; an absolute name is used as it is.
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/opt/albix/projector");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix/"), "/opt/albix/projector");
    s.setProjectorProgram("player-head");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/opt/albix/player-head");
    s.setProjectorProgram("/usr/lib/albix/projector");
    EXPECT_EQ(s.projectorProgramPath("/opt/albix"), "/usr/lib/albix/projector");
}

TEST(AlbumSettings, StoredUnderTheirKeyNames) {
    test_support::TempDir dir("album_settings");
    auto file = (dir.path() / "k.ini").string();
    {
        Settings s(file);
        s.setDataKey("K1k2K3k4K");
        s.setLameProgram("/opt/lame");
        s.setProjectorProgram("/opt/head");
        s.setConverterProgram("/opt/conv");
        ASSERT_TRUE(s.sync());
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Each setting appears as its own Key=value line in the file, under the key name used when
    // reading it.
    for (const char* line : {"DataKey=K1k2K3k4K\n", "LameProgram=/opt/lame\n", "ProjectorProgram=/opt/head\n",
                             "ConverterProgram=/opt/conv\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line << " in\n" << text.str();
}
