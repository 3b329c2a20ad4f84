#include "albix/startup/gui/startup.h"
#include "platform/system/qt/single_instance.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace albix::startup::gui;
namespace fs = std::filesystem;

namespace {
std::string nul(std::initializer_list<const char*> parts) {
    std::string s;
    bool first = true;
    for (const char* p : parts) {
        if (!first) s.push_back('\0');
        s += p;
        first = false;
    }
    return s;
}

// Each test gets its own system temporary folder, so the user's own work folder is never touched.
struct TempHome {
    fs::path dir;
    std::string oldTmp;
    explicit TempHome(const std::string& name) {
        dir = fs::temp_directory_path() / ("startup_test-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* t = std::getenv("TMPDIR");
        oldTmp = t ? t : "";
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempHome() {
        if (oldTmp.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", oldTmp.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path work() const { return dir / ("albix-" + std::to_string(::geteuid())) / "iftmp"; }
};

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(PhotoList, OnlyRegularFilesAreRead) {
    TempHome home("list");
    fs::path file = home.dir / "list.txt";
    std::ofstream(file, std::ios::binary) << "/p/a.jpg\r\n/p/b.jpg";
    auto f = readPhotoListFile(file.string());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->PhotoList, nul({"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_FALSE(readPhotoListFile((home.dir / "missing.txt").string()));
    EXPECT_FALSE(readPhotoListFile(home.dir.string())) << "a folder is no list";
    EXPECT_FALSE(readPhotoListFile(""));
}

TEST(WorkFolder, EmptiedPrivateAndLinksNotFollowed) {
    TempHome home("work");
    // An earlier run left files, a read-only file and a link to a file that must survive.
    fs::path outside = home.dir / "precious.jpg";
    std::ofstream(outside) << "keep";
    fs::create_directories(home.work() / "sub");
    std::ofstream(home.work() / "old.jpg") << "x";
    std::ofstream(home.work() / "sub" / "ro.jpg") << "x";
    fs::permissions(home.work() / "sub" / "ro.jpg", fs::perms::owner_read);
    fs::create_symlink(outside, home.work() / "link.jpg");
    fs::create_directory_symlink(home.dir, home.work() / "linkdir");
    fs::permissions(home.work(), fs::perms::all);

    std::string err;
    auto work = prepareWorkFolder(&err);
    ASSERT_TRUE(work) << err;
    EXPECT_EQ(*work, home.work().string() + "/") << "the work folder keeps its trailing separator";
    EXPECT_TRUE(fs::is_empty(home.work()));
    EXPECT_EQ(modeOf(home.work()), 0700u);
    EXPECT_EQ(modeOf(home.work().parent_path()), 0700u);
    EXPECT_TRUE(fs::exists(outside)) << "a link's target is never removed";
    EXPECT_TRUE(fs::exists(home.dir));
}

TEST(WorkFolder, APlantedLinkIsReplacedByARealFolder) {
    TempHome home("planted");
    fs::path elsewhere = home.dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    fs::create_directories(home.work().parent_path());
    fs::permissions(home.work().parent_path(), fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, home.work());
    auto work = prepareWorkFolder();
    ASSERT_TRUE(work);
    EXPECT_FALSE(fs::is_symlink(home.work()));
    EXPECT_TRUE(fs::is_directory(home.work()));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

TEST(WorkFolder, AFolderThatCannotBeMadeIsReported) {
    TempHome home("blocked");
    // The user's private root is a plain file: no folder can be made under it.
    std::ofstream(home.dir / ("albix-" + std::to_string(::geteuid()))) << "x";
    std::string err;
    EXPECT_FALSE(prepareWorkFolder(&err));
    EXPECT_FALSE(err.empty());
}

TEST(ReservedNames, TwoDistinctNamesInTheWorkFolder) {
    TempHome home("names");
    auto work = prepareWorkFolder();
    ASSERT_TRUE(work);
    auto names = reserveNames(*work);
    ASSERT_TRUE(names);
    fs::path mp3 = names->TempMp3Name, copy = names->MovieCopyName;
    EXPECT_EQ(mp3.parent_path(), home.work());
    EXPECT_EQ(copy.parent_path(), home.work());
    EXPECT_EQ(mp3.extension(), ".mp3");
    EXPECT_EQ(copy.extension(), ".tmp");
    EXPECT_NE(mp3.stem(), copy.stem());
    EXPECT_FALSE(fs::exists(mp3)) << "no .mp3 file is made";
    fs::path twin = mp3;
    twin.replace_extension(".tmp");
    EXPECT_TRUE(fs::is_regular_file(twin)) << "the name is held by its empty .tmp twin";
    EXPECT_EQ(fs::file_size(twin), 0u);
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(fs::file_size(copy), 0u);
    auto again = reserveNames(*work);
    ASSERT_TRUE(again);
    EXPECT_NE(again->MovieCopyName, names->MovieCopyName);
}

namespace {
struct FakeHost : StartupHost {
    std::vector<std::string> events;
    albix::startup::AlbumState* state = nullptr;
    std::string listAtJob;
    bool multiAtJob = false;
    QString configuredDataKey() override {
        events.push_back("key");
        return "Tq7Lm2Xr9";
    }
    void showSplash() override { events.push_back("splash"); }
    void showMainWindow() override { events.push_back("main"); }
    void raiseMainWindow() override { events.push_back("raise"); }
    void runJob(const std::string& job) override {
        events.push_back("job " + job);
        listAtJob = state->PhotoList;
        multiAtJob = state->MuiltPhoto;
    }
    void enableSelectAndTrim() override { events.push_back("enable"); }
    void showStartFailure(const QString&) override { events.push_back("failure"); }
};
using Events = std::vector<std::string>;
}  // namespace

TEST(Main, PlainStart) {
    TempHome home("plain");
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
    EXPECT_EQ(Main({"albix"}, state, host, instance), StartResult::Run);
    EXPECT_EQ(host.events, (Events{"key", "splash", "main"}));
    EXPECT_EQ(state.WorkFolder, home.work().string() + "/");
    EXPECT_EQ(state.DataKey, "Tq7Lm2Xr9");
    EXPECT_FALSE(state.TempMp3Name.empty());
    EXPECT_FALSE(state.MovieCopyName.empty());
    EXPECT_EQ(state.AppFolder, QCoreApplication::applicationDirPath().toStdString());
}

TEST(Main, CommandLineStartReadsTheListAfterTheMainWindow) {
    TempHome home("cmdline");
    fs::path list = home.dir / "my list.txt";
    std::ofstream(list, std::ios::binary) << " /p/a.jpg\r\n\r\n/p/b.jpg \r\n";
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
    // A name with a blank arrives as two arguments when it was not quoted: they are joined again.
    QString dir = QString::fromStdString(home.dir.string());
    EXPECT_EQ(Main({"albix", dir + "/my", "list.txt"}, state, host, instance), StartResult::Run);
    EXPECT_EQ(host.events, (Events{"splash", "main", "key", "job OPENPHOTOLIST", "enable"}));
    EXPECT_EQ(host.listAtJob, nul({"/p/a.jpg", "", "/p/b.jpg"}));
    EXPECT_TRUE(host.multiAtJob);
    EXPECT_EQ(state.PrograssStype, "OPENPHOTOLIST");
}

TEST(Main, MissingOrEmptyListRunsNoJobButEnablesTheButtons) {
    TempHome home("nolist");
    fs::path empty = home.dir / "empty.txt";
    std::ofstream(empty).flush();
    for (const std::string& file : {(home.dir / "missing.txt").string(), empty.string()}) {
        albix::startup::AlbumState state;
        FakeHost host;
        host.state = &state;
        platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
        EXPECT_EQ(Main({"albix", QString::fromStdString(file)}, state, host, instance), StartResult::Run);
        EXPECT_EQ(host.events, (Events{"splash", "main", "key", "enable"})) << file;
        EXPECT_TRUE(state.PhotoList.empty());
        EXPECT_FALSE(state.MuiltPhoto);
    }
}

TEST(Main, SecondInstanceTouchesNothing) {
    TempHome home("second");
    QString instDir = QString::fromStdString((home.dir / "inst").string());
    platform::system::SingleInstance first("albix-test", instDir);
    ASSERT_EQ(first.acquire(), platform::system::SingleInstance::Role::Primary);
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance second("albix-test", instDir);
    EXPECT_EQ(Main({"albix"}, state, host, second), StartResult::End);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(fs::exists(home.work())) << "no work folder is made by a second start";
}

TEST(Main, AWorkFolderThatCannotBeMadeStopsTheStart) {
    TempHome home("stop");
    std::ofstream(home.dir / ("albix-" + std::to_string(::geteuid()))) << "x";
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
    EXPECT_EQ(Main({"albix"}, state, host, instance), StartResult::Failed);
    EXPECT_EQ(host.events, (Events{"key", "failure"}));
}
