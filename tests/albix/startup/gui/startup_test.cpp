#include "albix/resources/messages.h"
#include "albix/startup/gui/startup.h"
#include "albix/startup/user_outputs.h"
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "platform/system/qt/single_instance.h"
#include "tests/support/photolist/nul_list.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace albix::startup::gui;
namespace fs = std::filesystem;

namespace {

// Each test gets its own system temporary folder, so the user's own work folder is never touched.
struct TempHome {
    fs::path dir;
    std::string oldTmp;
    explicit TempHome(const std::string& name) {
        dir = test_support::freshDir("startup_test-" + name);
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
    fs::path root() const { return dir / ("albix-" + std::to_string(::geteuid())); }
    // The instance folders under the root, by name.
    std::set<std::string> instances() const {
        std::set<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec))
            names.insert(it->path().filename().string());
        return names;
    }
};

// A process number that no process has now: a child's, once it has ended.
pid_t endedPid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// "<root>/work-<pid>-XXXXXX/iftmp/" for this process, its instance folder's name in *name.
bool isOwnWorkFolder(const std::string& work, const fs::path& root, std::string* name = nullptr) {
    if (work.empty() || work.back() != '/') return false;
    const fs::path dir = fs::path(work).parent_path();
    const std::string prefix = "work-" + std::to_string(::getpid()) + "-";
    const std::string instance = dir.parent_path().filename().string();
    if (name) *name = instance;
    return dir.filename() == "iftmp" && dir.parent_path().parent_path() == root &&
           instance.compare(0, prefix.size(), prefix) == 0 && instance.size() == prefix.size() + 6;
}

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
    EXPECT_EQ(f->PhotoList, test_support::nulJoined({"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_FALSE(readPhotoListFile((home.dir / "missing.txt").string()));
    EXPECT_FALSE(readPhotoListFile(home.dir.string())) << "a folder is no list";
    EXPECT_FALSE(readPhotoListFile(""));
}

// Each start makes a fresh private folder of its own; folders that ended instances left are
// removed without following links, those of running ones (another session's) are kept.
TEST(WorkFolder, OwnFolderEachStartAndOnlyEndedInstancesSwept) {
    TempHome home("work");
    const fs::path outside = home.dir / "precious.jpg";
    std::ofstream(outside) << "keep";
    fs::create_directories(home.root());
    fs::permissions(home.root(), fs::perms::owner_all);
    const std::string dead = "work-" + std::to_string(endedPid()) + "-abc123";
    const std::string running = "work-" + std::to_string(::getppid()) + "-abc123";
    const std::string locked = "work-" + std::to_string(endedPid()) + "-lock01";
    const std::string notOurs = "other-" + std::to_string(endedPid()) + "-abc123";
    for (const std::string& name : {dead, running, locked, notOurs}) {
        const fs::path w = home.root() / name / "iftmp";
        fs::create_directories(w / "sub");
        std::ofstream(w / "old.jpg") << "x";
        std::ofstream(w / "sub" / "ro.jpg") << "x";
        fs::permissions(w / "sub" / "ro.jpg", fs::perms::owner_read);
        fs::create_symlink(outside, w / "link.jpg");
        fs::create_directory_symlink(home.dir, w / "linkdir");
    }
    // A link named like an ended instance's folder is not followed into its target.
    const fs::path elsewhere = home.dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    const std::string planted = "work-" + std::to_string(endedPid()) + "-link01";
    fs::create_directory_symlink(elsewhere, home.root() / planted);
    // An instance whose number ended but whose lock is held (another process namespace) runs.
    const int held = ::open((home.root() / locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    std::string err, name;
    auto work = prepareWorkFolder(&err);
    ASSERT_TRUE(work) << err;
    EXPECT_TRUE(isOwnWorkFolder(*work, home.root(), &name)) << *work;
    EXPECT_TRUE(fs::is_empty(*work));
    EXPECT_EQ(modeOf(*work), 0700u);
    EXPECT_EQ(modeOf(home.root() / name), 0700u);
    EXPECT_EQ(modeOf(home.root()), 0700u);
    EXPECT_EQ(home.instances(), (std::set<std::string>{name, running, locked, notOurs, planted}))
        << "only the ended instance's folder went";
    EXPECT_TRUE(fs::exists(outside)) << "a link's target is never removed";
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_TRUE(fs::exists(home.root() / running / "iftmp" / "old.jpg"));
    ::close(held);

    // A second start in the same temporary folder (another session) gets a folder of its own, and
    // its end leaves the first one's work alone.
    std::ofstream(fs::path(*work) / "trimmed.jpg") << "trim";
    auto second = prepareWorkFolder(&err);
    ASSERT_TRUE(second) << err;
    EXPECT_NE(*second, *work);
    EXPECT_TRUE(isOwnWorkFolder(*second, home.root()));
    EXPECT_TRUE(removeWorkFolder(*second));
    EXPECT_FALSE(fs::exists(fs::path(*second).parent_path().parent_path())) << "its instance folder goes with it";
    EXPECT_TRUE(fs::exists(fs::path(*work) / "trimmed.jpg"));
    // The end of the program removes its own folder whole.
    EXPECT_TRUE(removeWorkFolder(*work));
    EXPECT_FALSE(fs::exists(home.root() / name));
}

// An instance killed while it wrote an output beside the user's files left its hidden temporary
// there; the next start removes it, and nothing else in that folder.
TEST(WorkFolder, TheNextStartSweepsTheTemporaryAKilledInstanceLeftBesideItsOutput) {
    TempHome home("killed-export");
    const fs::path albums = home.dir / "albums";
    fs::create_directories(albums);
    const fs::path album = albums / "holiday.swf";
    std::ofstream(album) << "the album as it was";
    // Not noted by anyone: another program's temporary of the same form stays.
    std::ofstream(albums / ".other.swf.tmpAbC123") << "other";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto work = prepareWorkFolder();
        if (!work) ::_exit(2);
        albix::startup::noteUserOutput(*work, album.string());
        platform::system::AtomicFile out(album);
        if (!out.isOpen() || !out.write("half an album", 13)) ::_exit(3);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(4);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    auto leftovers = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(albums)) names.insert(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(leftovers().size(), 3u) << "the export's temporary is there while it runs";
    // The next start while it still runs leaves its temporary alone.
    auto running = prepareWorkFolder();
    ASSERT_TRUE(running);
    EXPECT_EQ(leftovers().size(), 3u);
    ASSERT_TRUE(removeWorkFolder(*running));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    auto work = prepareWorkFolder();
    ASSERT_TRUE(work);
    EXPECT_EQ(leftovers(), (std::set<std::string>{"holiday.swf", ".other.swf.tmpAbC123"}));
    std::ifstream in(album);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the album as it was");
    EXPECT_TRUE(removeWorkFolder(*work));
}

TEST(WorkFolder, OnlyAWorkFolderIsRemoved) {
    TempHome home("remove");
    fs::create_directories(home.dir / "keep");
    for (std::string path : {(home.dir / "keep").string(), (home.dir / "keep").string() + "/", std::string()})
        EXPECT_FALSE(removeWorkFolder(path)) << path;
    EXPECT_TRUE(fs::exists(home.dir / "keep"));
    // A work folder outside an instance folder goes alone.
    fs::create_directories(home.dir / "plain" / "iftmp");
    EXPECT_TRUE(removeWorkFolder((home.dir / "plain" / "iftmp").string() + "/"));
    EXPECT_FALSE(fs::exists(home.dir / "plain" / "iftmp"));
    EXPECT_TRUE(fs::exists(home.dir / "plain"));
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
    EXPECT_EQ(mp3.parent_path(), fs::path(*work).parent_path());
    EXPECT_EQ(copy.parent_path(), fs::path(*work).parent_path());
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
    std::vector<std::string> lists;  // PhotoList at each job
    bool multiAtJob = false;
    QString configuredDataKey() override {
        events.push_back("key");
        return "Tq7Lm2Xr9";
    }
    std::function<void()> duringSplash;
    void showSplash() override {
        events.push_back("splash");
        if (duringSplash) duringSplash();
    }
    void showMainWindow() override { events.push_back("main"); }
    void raiseMainWindow() override { events.push_back("raise"); }
    std::vector<albix::startup::JobAction> jobs;  // the jobs handed over, in order
    void runJob(albix::startup::JobAction job) override {
        events.push_back("job");
        jobs.push_back(job);
        listAtJob = state->PhotoList;
        lists.push_back(state->PhotoList);
        multiAtJob = state->MuiltPhoto;
    }
    void enableSelectAndTrim() override { events.push_back("enable"); }
    void showStartFailure(const QString&) override { events.push_back("failure"); }
    void showListFailure(const QString& message) override { events.push_back("list " + message.toStdString()); }
    // The event after which a signal asks the program to end.
    std::string endAfter;
    bool ending() const override {
        return !endAfter.empty() && std::find(events.begin(), events.end(), endAfter) != events.end();
    }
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
    EXPECT_TRUE(isOwnWorkFolder(state.WorkFolder, home.root())) << state.WorkFolder;
    EXPECT_EQ(state.DataKey, "Tq7Lm2Xr9");
    EXPECT_FALSE(state.TempMp3Name.empty());
    EXPECT_FALSE(state.MovieCopyName.empty());
    EXPECT_EQ(state.AppFolder, QCoreApplication::applicationDirPath().toStdString());
}

TEST(Main, CommandLineStartReadsTheListAfterTheMainWindow) {
    TempHome home("cmdline");
    // The name holds bytes that are no UTF-8, as a Linux name may: they arrive as they are.
    fs::path list = home.dir / "my \xFF\xFElist.txt";
    std::ofstream(list, std::ios::binary) << " /p/a.jpg\r\n\r\n/p/b.jpg \r\n";
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
    // A name with a blank arrives as two arguments when it was not quoted: they are joined again.
    const std::string dir = home.dir.string();
    EXPECT_EQ(Main({"albix", dir + "/my", "\xFF\xFElist.txt"}, state, host, instance), StartResult::Run);
    EXPECT_EQ(host.events, (Events{"splash", "main", "key", "job", "enable"}));
    EXPECT_EQ(host.listAtJob, test_support::nulJoined({"/p/a.jpg", "", "/p/b.jpg"}));
    EXPECT_TRUE(host.multiAtJob);
    EXPECT_EQ(host.jobs, std::vector<albix::startup::JobAction>{albix::startup::JobAction::OpenPhotoList});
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
        EXPECT_EQ(Main({"albix", file}, state, host, instance), StartResult::Run);
        EXPECT_EQ(host.events, (Events{"splash", "main", "key", "enable"})) << file;
        EXPECT_TRUE(state.PhotoList.empty());
        EXPECT_FALSE(state.MuiltPhoto);
    }
}

TEST(Main, AListWithALineLongerThanAnyPathIsRefusedWithOneMessage) {
    TempHome home("longline");
    const fs::path list = home.dir / "list.txt";
    std::ofstream(list, std::ios::binary) << "/p/a.jpg\r\n" << std::string(3u << 20, 'x') << "\r\n";
    albix::startup::AlbumState state;
    FakeHost host;
    host.state = &state;
    platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
    EXPECT_EQ(Main({"albix", list.string()}, state, host, instance), StartResult::Run);
    const std::string message =
        albix::resources::messageText(albix::resources::msg::kPhotoListLineTooLong, {"2", list.string()});
    EXPECT_EQ(host.events, (Events{"splash", "main", "key", "list " + message, "enable"}));
    EXPECT_TRUE(state.PhotoList.empty());
}

// A signal during any step of the start (the splash, a box about the key or the list) ends it
// there: nothing after that step runs.
TEST(Main, AskedToEndWhileStartingGoesNoFurther) {
    TempHome home("ending");
    const fs::path list = home.dir / "list.txt";
    std::ofstream(list, std::ios::binary) << "/p/a.jpg\r\n";
    struct Case {
        bool plain;
        const char* endAfter;
        Events events;
    } cases[] = {
        {true, "key", {"key"}},
        {true, "splash", {"key", "splash"}},
        {true, "main", {"key", "splash", "main"}},
        {false, "key", {"splash", "main", "key"}},
        {false, "job", {"splash", "main", "key", "job"}},
    };
    for (const Case& c : cases) {
        albix::startup::AlbumState state;
        FakeHost host;
        host.state = &state;
        host.endAfter = c.endAfter;
        platform::system::SingleInstance instance("albix-test", QString::fromStdString((home.dir / "inst").string()));
        std::vector<std::string> args{"albix"};
        if (!c.plain) args.push_back(list.string());
        EXPECT_EQ(Main(args, state, host, instance), StartResult::End) << c.endAfter;
        EXPECT_EQ(host.events, c.events) << c.endAfter;
        if (std::string(c.endAfter) == "key" && c.plain) {
            EXPECT_TRUE(home.instances().empty()) << "no work folder is made once asked to end";
        }
        albix::startup::gui::removeWorkFolder(state.WorkFolder);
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
    EXPECT_TRUE(home.instances().empty()) << "no work folder is made by a second start";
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

namespace {
// A later start of the program's single-instance layer handing `list` over (the probe program).
struct Sender {
    platform::system::ChildProcess p;
    fs::path out;
    Sender(const fs::path& dir, const std::string& instance, const std::string& list, int i) {
        out = dir / ("sender" + std::to_string(i) + ".out");
        platform::system::ProcessOptions options;
        options.outputFile = out;
        options.errorToCaller = true;
        EXPECT_TRUE(p.start(PROBE_PATH, {instance, "send", list}, options)) << p.error();
    }
    std::string said() const { return platform::system::readFile(out).value_or(""); }
};

// Runs the event loop until `done` or `ms` have passed.
bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}
}  // namespace

// Lists of later starts that come while the first instance is starting wait for its main window,
// then open one after another; their starts end only once their list was taken. When the first
// instance ends while starting, the waiting starts are told that theirs was not.
TEST(Main, PhotoListsHandedOverWhileStartingOpenInTurnOnceTheWindowIsUp) {
    TempHome home("handed");
    const std::string instDir = (home.dir / "inst").string();
    std::vector<std::string> files, expected;
    for (int k = 0; k < 4; ++k) {
        const fs::path f = home.dir / ("list " + std::to_string(k) + ".txt");
        std::ofstream(f, std::ios::binary) << "/p/" << k << ".jpg\r\n/p/" << k << "-b.jpg\r\n";
        files.push_back(f.string());
        expected.push_back(
            test_support::nulJoined({"/p/" + std::to_string(k) + ".jpg", "/p/" + std::to_string(k) + "-b.jpg"}));
    }
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the first instance ends while starting" : "the first instance starts");
        std::vector<std::unique_ptr<Sender>> senders;
        albix::startup::AlbumState state;
        FakeHost host;
        host.state = &state;
        if (ends) host.endAfter = "splash";
        host.duringSplash = [&] {
            for (size_t k = 0; k < files.size(); ++k)
                senders.push_back(std::make_unique<Sender>(home.dir, instDir, files[k], int(k)));
            // Each has found the first instance; none may end before the window is up.
            EXPECT_TRUE(spinUntil([&] {
                return std::all_of(senders.begin(), senders.end(),
                                   [](auto& s) { return s->said().rfind("secondary\n", 0) == 0; });
            }));
            spinUntil([] { return false; }, 300);  // time for a wrong early answer to arrive
            for (auto& s : senders) {
                EXPECT_TRUE(s->p.running()) << "a start ended before the window was up";
            }
        };
        {
            platform::system::SingleInstance instance("albix-test", QString::fromStdString(instDir));
            const StartResult r = Main({"albix"}, state, host, instance);
            if (!ends) {
                ASSERT_EQ(r, StartResult::Run);
                EXPECT_TRUE(spinUntil([&] { return host.lists.size() == files.size(); }));
            } else {
                EXPECT_EQ(r, StartResult::End);
            }
        }
        for (auto& s : senders) {
            EXPECT_TRUE(s->p.waitFor(std::chrono::seconds(40)));
            EXPECT_EQ(s->p.exitCode(), ends ? 1 : 0) << s->said();
            EXPECT_EQ(s->said().find(ends ? "not taken" : "taken\n") != std::string::npos, true) << s->said();
        }
        if (ends) {
            EXPECT_TRUE(host.lists.empty());
            continue;
        }
        std::vector<std::string> opened = host.lists;
        std::sort(opened.begin(), opened.end());
        EXPECT_EQ(opened, expected) << "each list opened once";
        EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "enable"), 4);
        removeWorkFolder(state.WorkFolder);
    }
}
