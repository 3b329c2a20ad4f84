#pragma once
// The start of the album program: one instance per user, the private work folder, the two
// reserved names, the splash, the main window and a photo-list file named on the command line.

#include "albix/startup/album_state.h"
#include "albix/startup/job_action.h"
#include "albix/startup/list_files.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {
class SingleInstance;
}

namespace albix::startup::gui {

// A photo-list file's content: one path per line; CR LF, LF or CR end a line; a last line
// without an ending counts; each line is trimmed of blanks; entries are joined by NUL.
using albix::startup::parsePhotoList;
using albix::startup::PhotoListFile;

// Photo-list files larger than this are read only up to it.
constexpr uint64_t kMaxPhotoListBytes = 16u << 20;

// Reads a photo-list file; nothing when it is not a regular file. An unreadable file gives
// what could be read (nothing).
std::optional<PhotoListFile> readPhotoListFile(const std::string& path);

// Makes this instance's private work folder: "iftmp" in a folder of this process's own under
// the user's private temporary folder (each 0700, owner checked), so instances of other sessions
// keep theirs. Folders that ended instances left are removed first, without following links.
// The result ends with "/". Nothing, with a reason, when the folder cannot be made.
std::optional<std::string> prepareWorkFolder(std::string* error = nullptr, const std::string& app = "albix");

// Removes a work folder that prepareWorkFolder made, with its instance folder; a path whose last
// element is not "iftmp" is left alone (false).
bool removeWorkFolder(const std::string& workFolder);

// Reserves TempMp3Name and MovieCopyName in the work folder.
struct ReservedNames {
    std::string TempMp3Name;
    std::string MovieCopyName;
};
std::optional<ReservedNames> reserveNames(const std::string& workFolder, std::string* error = nullptr);

// What the start needs from the windows; the program supplies it.
class StartupHost {
public:
    virtual ~StartupHost() = default;
    virtual QString configuredDataKey() = 0;
    virtual void showSplash() = 0;      // modal; returns when the splash has closed
    virtual void showMainWindow() = 0;  // load and show, not waiting
    virtual void raiseMainWindow() = 0;
    // Shows the progress window modally over `job`.
    virtual void runJob(JobAction job) = 0;
    virtual void enableSelectAndTrim() = 0;
    virtual void showStartFailure(const QString& message) = 0;
    // A message about the photo list named on the command line.
    virtual void showListFailure(const QString& message) = 0;
    // The program was asked to end (a signal) while starting: the start goes no further.
    virtual bool ending() const { return false; }
    // A job or a modal window holds the main window: a handed-over photo list waits for it.
    virtual bool busy() const { return false; }
};

enum class StartResult {
    Run,     // the main window is up: run the event loop
    End,     // another instance runs, or the program was asked to end: end quietly
    Failed,  // the start could not prepare its folder, or could not hand its photo list over: a
             // message was shown
};

// The command line's file name: the arguments after the program name joined by blanks, as
// they stand (bytes, as the system gave them: a name need not be UTF-8); empty for a plain start.
std::string commandLineFile(const std::vector<std::string>& arguments);

// The start in the order it must happen; sets AppFolder, WorkFolder (private, ending "/"),
// TempMp3Name (".mp3"; its ".tmp" twin is reserved), MovieCopyName (".tmp", reserved), DataKey,
// PhotoList and MuiltPhoto in `state`. `instance` is not yet acquired.
//
// A start that meets a running instance hands it its photo-list file (as an absolute name) and
// ends once the instance has taken it, or says on standard error that it could not (Failed).
// The running instance takes lists once its main window is up (those that came earlier wait),
// reads each when it takes it, and opens them one after another whenever no job or modal window
// holds the main window.
StartResult Main(const std::vector<std::string>& arguments, albix::startup::AlbumState& state, StartupHost& host,
                 platform::system::SingleInstance& instance);

}  // namespace albix::startup::gui
