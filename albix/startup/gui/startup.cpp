/*
 * Runs program start. The single-instance lock decides whether this process hands its photo list
 * to a running one or becomes the running one. The running one prepares the private work folder
 * and temporary names, shows the splash and main windows through StartupHost, and opens the
 * command-line list. Lists handed over by later starts queue in a shared HandedOverLists object,
 * which the instance's command-line callback feeds; they are taken only after Main calls open().
 * After each host step Main checks host.ending(), so a closed window stops the start.
 */
#include "albix/startup/gui/startup.h"

#include "albix/resources/messages.h"
#include "albix/startup/user_outputs.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"
#include "platform/system/process_folder.h"
#include "platform/system/qt/single_instance.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <memory>

namespace albix::startup::gui {

namespace fs = std::filesystem;
using platform::system::SingleInstance;

std::optional<PhotoListFile> readPhotoListFile(const std::string& path) {
    // A missing path or one that is not a regular file gives no list; a failed read is parsed as
    // empty text.
    if (!platform::system::regularFileExists(path)) return std::nullopt;
    std::optional<std::string> bytes = platform::system::readFileHead(path, kMaxPhotoListBytes);
    return parsePhotoList(bytes ? *bytes : std::string());
}

namespace {
constexpr const char* kInstancePrefix = albix::startup::kInstanceFolderPrefix;
}  // namespace

std::optional<std::string> prepareWorkFolder(std::string* error, const std::string& app) {
    auto root = platform::system::privateTempRoot(app, error);
    if (!root) return std::nullopt;
    // Folders of instances that were killed, with the temporaries they left beside the outputs
    // they were writing; a running one (another session's) keeps its own.
    platform::system::removeStaleProcessFolders(*root, kInstancePrefix, albix::startup::removeLeftOutputTemporaries);
    // A fresh folder for each instance keeps this process's temporaries apart from those of
    // another running session.
    auto instance = platform::system::makeProcessFolder(*root, kInstancePrefix, error);
    if (!instance) return std::nullopt;
    fs::path dir = *instance / "iftmp";
    // If the subfolder cannot be made, the instance folder just created is removed, so no empty
    // one is left behind.
    if (!platform::system::ensurePrivateDir(dir, error)) {
        platform::system::removeProcessFolder(*instance);
        return std::nullopt;
    }
    // The result ends with a slash, so callers can append file names directly.
    return dir.string() + "/";
}

bool removeWorkFolder(const std::string& workFolder) {
    std::string dir = workFolder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Only a work folder itself goes, never a path that lost its last element.
    const fs::path work(dir);
    // Only a path whose last element is "iftmp" is removed; "/tmp/x/" or "/" return false without
    // touching anything.
    if (dir.empty() || work.filename() != "iftmp") return false;
    const fs::path instance = work.parent_path();
    // When the parent is an instance folder, the whole instance folder goes; otherwise only iftmp
    // itself is removed.
    if (platform::system::isProcessFolderName(instance.filename().string(), kInstancePrefix))
        return platform::system::removeProcessFolder(instance);
    return platform::system::removeTreeNoFollow(work);
}

std::optional<ReservedNames> reserveNames(const std::string& workFolder, std::string* error) {
    // Two distinct .tmp names are reserved; the MP3 name is derived from the first one in text, so
    // "abc.tmp" becomes "abc.mp3".
    auto first = platform::system::reserveUniqueName(workFolder, "", ".tmp", error);
    if (!first) return std::nullopt;
    auto second = platform::system::reserveUniqueName(workFolder, "", ".tmp", error);
    if (!second) return std::nullopt;
    std::string mp3 = first->string();
    // Drops the four characters of ".tmp".
    mp3.resize(mp3.size() - 4);
    mp3 += ".mp3";
    return ReservedNames{mp3, second->string()};
}

std::string commandLineFile(const std::vector<std::string>& arguments) {
    std::string file;
    // Arguments after the program name are joined with single spaces, which rebuilds a path the
    // shell split at a blank: {"albix", "My", "List.txt"} gives "My List.txt".
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) file += ' ';
        file += arguments[i];
    }
    return file;
}

namespace {
bool prepareFolders(albix::startup::AlbumState& v, StartupHost& host) {
    std::string err;
    // The error text of either step goes into the user message; on a failure v keeps whatever it
    // held before.
    auto work = prepareWorkFolder(&err);
    if (!work) {
        host.showStartFailure(
            QString::fromStdString(resources::messageText(resources::msg::kWorkFolderNotMade, {err})));
        return false;
    }
    v.WorkFolder = *work;
    auto names = reserveNames(v.WorkFolder, &err);
    if (!names) {
        host.showStartFailure(
            QString::fromStdString(resources::messageText(resources::msg::kNoTemporaryFileIn, {v.WorkFolder, err})));
        return false;
    }
    v.TempMp3Name = names->TempMp3Name;
    v.MovieCopyName = names->MovieCopyName;
    return true;
}

std::string appFolder() {
    // Trailing slashes are stripped (a lone "/" is kept), so later joins add exactly one
    // separator.
    std::string dir = QCoreApplication::applicationDirPath().toStdString();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}
}  // namespace

namespace {

// Opens a photo list as the command-line start does: a line too long is reported, and the job
// runs when the file had a line.
void openPhotoList(albix::startup::AlbumState& v, StartupHost& host, const std::string& file,
                   const PhotoListFile& list) {
    // A line that is too long is reported but does not stop the list from loading.
    if (list.longLine > 0) {
        host.showListFailure(QString::fromStdString(
            resources::messageText(resources::msg::kPhotoListLineTooLong, {std::to_string(list.longLine), file})));
    }
    v.PhotoList = list.PhotoList;
    v.MuiltPhoto = list.MuiltPhoto;
    // The job runs only when at least one line was read, so an empty file still replaces v's list
    // but starts nothing.
    if (list.lineCount > 0) host.runJob(JobAction::OpenPhotoList);
}

// Photo lists handed over by later starts. Their senders wait until the main window is up; each
// list is read when taken (so the sender may remove it then) and opened when the window is free.
class HandedOverLists : public std::enable_shared_from_this<HandedOverLists> {
public:
    HandedOverLists(albix::startup::AlbumState& v, StartupHost& host, QObject* owner)
        : v_(v), host_(host), owner_(owner) {}

    void take(const std::vector<std::string>& arguments, SingleInstance::Reply reply) {
        // Exactly one non-empty argument is accepted; anything else is refused at once and never
        // queued.
        if (arguments.size() != 1 || arguments[0].empty()) return reply(false);
        waiting_.push_back({arguments[0], std::move(reply)});
        // Before open(), requests only wait, and their senders get no reply yet.
        if (ready_) acceptWaiting();
    }
    // The main window is up: what waited is taken.
    void open() {
        ready_ = true;
        acceptWaiting();
    }

private:
    struct Waiting {
        std::string file;
        SingleInstance::Reply reply;
    };
    struct Taken {
        std::string file;
        std::optional<PhotoListFile> list;
    };

    void acceptWaiting() {
        if (waiting_.empty()) return;
        while (!waiting_.empty()) {
            Waiting w = std::move(waiting_.front());
            waiting_.pop_front();
            // Once the program is ending, every waiting sender gets false instead of having its
            // list read.
            if (host_.ending()) {
                w.reply(false);
                continue;
            }
            // The file is read before replying true, so the sender may delete it as soon as it has
            // the answer; an unreadable file becomes an entry without a list.
            taken_.push_back({w.file, readPhotoListFile(w.file)});
            w.reply(true);
        }
        host_.raiseMainWindow();
        schedule(0);
    }
    void schedule(int ms) {
        // At most one timer is pending; calls made while one waits are dropped.
        if (scheduled_) return;
        scheduled_ = true;
        // The weak pointer makes a timer that fires after the object is gone do nothing; owner_
        // ties the timer to that QObject's lifetime.
        QTimer::singleShot(ms, owner_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->scheduled_ = false;
                self->openNext();
            }
        });
    }
    void openNext() {
        if (taken_.empty() || host_.ending()) return;
        // While the host is busy the check repeats every 100 ms, and the list stays queued.
        if (host_.busy()) return schedule(100);
        Taken t = std::move(taken_.front());
        taken_.pop_front();
        if (t.list) openPhotoList(v_, host_, t.file, *t.list);
        // Select and trim are enabled after each taken entry, even one whose file could not be
        // read.
        host_.enableSelectAndTrim();
        // One list is opened per timer turn, so the event loop runs between lists.
        if (!taken_.empty()) schedule(0);
    }

    albix::startup::AlbumState& v_;
    StartupHost& host_;
    QObject* owner_;
    bool ready_ = false;
    bool scheduled_ = false;
    std::deque<Waiting> waiting_;
    std::deque<Taken> taken_;
};

// The list's name as the running instance must see it: its folder may differ from this start's.
std::string absoluteName(const std::string& file) {
    // Relative names are resolved against this process's current directory; if that cannot be
    // read, the name is passed on unchanged.
    if (!file.empty() && file[0] == '/') return file;
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? file : (here / file).string();
}

}  // namespace

StartResult Main(const std::vector<std::string>& arguments, albix::startup::AlbumState& v, StartupHost& host,
                 SingleInstance& instance) {
    const std::string file = commandLineFile(arguments);
    const bool plain = file.empty();

    SingleInstance::Role role = instance.acquire();
    if (role == SingleInstance::Role::Secondary) {
        // A second start without a file has nothing to hand over and simply ends.
        if (plain) return StartResult::End;
        const std::string name = absoluteName(file);
        std::string why;
        // The absolute name is sent so the running instance can find the file; a failed hand-over
        // ends this start as Failed, with the reason on stderr.
        if (!instance.handOver({name}, &why)) {
            std::fprintf(stderr, "albix: %s: photo list not handed over to the running instance: %s\n", name.c_str(),
                         why.c_str());
            return StartResult::Failed;
        }
        std::fprintf(stderr, "albix: %s: photo list handed over to the running instance\n", name.c_str());
        return StartResult::End;
    }
    // Still the one instance, but later starts cannot reach it: say so rather than stay silent.
    if (role == SingleInstance::Role::Primary && !instance.error().isEmpty())
        std::fprintf(stderr, "albix: %s\n", instance.error().toLocal8Bit().constData());
    // Failed: no private folder for the lock; the work folder below reports the same cause.
    QObject::connect(&instance, &SingleInstance::raiseRequested, &instance, [&host] { host.raiseMainWindow(); });
    // Shared ownership lets the timer lambdas hold weak references; the onCommandLine callback
    // keeps the object alive for as long as the instance holds that callback.
    auto handed = std::make_shared<HandedOverLists>(v, host, &instance);
    instance.onCommandLine = [handed](const std::vector<std::string>& args, SingleInstance::Reply reply) {
        handed->take(args, std::move(reply));
    };

    v.AppFolder = appFolder();
    // A plain start reads the key before the work folder is made; a start with a file reads it
    // only after the main window is shown.
    if (plain) v.DataKey = host.configuredDataKey().toStdString();
    if (host.ending()) return StartResult::End;
    if (!prepareFolders(v, host)) return StartResult::Failed;

    host.showSplash();
    if (host.ending()) return StartResult::End;
    host.showMainWindow();
    if (host.ending()) return StartResult::End;
    if (plain) {
        // A plain start has no list of its own, so handed-over lists may be taken at once.
        handed->open();
        return StartResult::Run;
    }

    v.DataKey = host.configuredDataKey().toStdString();
    if (host.ending()) return StartResult::End;
    // A missing list is skipped without a message, and select and trim are still enabled.
    if (auto list = readPhotoListFile(file)) {
        openPhotoList(v, host, file, *list);
        if (host.ending()) return StartResult::End;
    }
    host.enableSelectAndTrim();
    // open() comes last, so handed-over lists are opened after the command-line list.
    handed->open();
    return StartResult::Run;
}

}  // namespace albix::startup::gui
