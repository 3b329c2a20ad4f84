#pragma once
// Tests of the real programs on a virtual X server: the server itself, the environment a
// program runs in there, and the X tools (xwininfo, xdotool, ImageMagick's import) that find,
// click and picture its windows.

#include "platform/system/process.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support::xvfb {

using platform::system::ChildProcess;

// A program's environment: the test's own with these changes.
class Environment {
public:
    void insert(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    // As the process runner takes them ("NAME=value", a bare "NAME" taken away).
    const std::vector<std::string>& changes() const { return changes_; }
    // Options for starting a program in this environment.
    platform::system::ProcessOptions options() const;

private:
    void drop(const std::string& name);
    std::vector<std::string> changes_;
};

// Starts `program` in `env` with its standard error on the test's own; false and a message on
// the test's standard error when it cannot.
bool start(ChildProcess& child, const std::string& program, const std::vector<std::string>& args,
           const Environment& env);
// Asks the program to end (SIGTERM to it alone) and waits up to `ms`; true when it has ended.
bool askToEnd(ChildProcess& child, int ms);

// An Xvfb server on a free display number; stopped when the object goes.
class Display {
public:
    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display();

    bool start(QSize screen = QSize(1280, 800));
    const QString& name() const { return name_; }

    // The environment of a program on this display: the xcb platform, and its temporary,
    // config, data and runtime folders under home (made here, the runtime one private).
    Environment environment(const std::filesystem::path& home) const;

private:
    bool startServer(QSize screen);
    bool answers() const;  // a client can connect
    bool owns();           // our server, still running, is the one listening on the display

    ChildProcess server_;
    QString name_;
};

bool have(const char* program);

// Runs a program to its end (30 s at most); its standard output, and its exit code, -1 after a crash.
QString run(const QString& program, const QStringList& args, const Environment& env, int* code = nullptr);

// Polls `test` every 100 ms, `tries` times at most.
bool waitUntil(const std::function<bool()>& test, int tries = 300);

struct Window {
    QString id;
    QSize size;
};

// The window with that exact caption in the display's tree, mapped or not.
std::optional<Window> findWindow(const QString& caption, const Environment& env);
// Waits for it; gives up early when `app` has ended.
std::optional<Window> waitForWindow(const QString& caption, const Environment& env, ChildProcess* app = nullptr,
                                    int tries = 600);
bool isViewable(const QString& id, const Environment& env);
// Hidden windows stay in the tree, unmapped.
bool waitForUnmapped(const QString& id, const Environment& env);

// A picture of the window ("root" for the whole screen) through a file; a null image when none came.
QImage shot(const QString& window, const QString& file, const Environment& env);
// Waits until `test` holds for a fresh picture of the window, 200 ms between pictures.
bool waitForPicture(const QString& window, const QString& file, const Environment& env,
                    const std::function<bool(const QImage&)>& test, int tries);
// A click of `button` at p in window coordinates.
void click(const QString& window, QPoint p, const Environment& env, int button = 1);

// Ends a started program when the test leaves its scope, whatever way it leaves: asked first,
// killed when it does not end within 5 s.
struct EndOnExit {
    ChildProcess& program;
    explicit EndOnExit(ChildProcess& p) : program(p) {}
    EndOnExit(const EndOnExit&) = delete;
    EndOnExit& operator=(const EndOnExit&) = delete;
    ~EndOnExit();
};

// Albix's work folders under a temporary folder: "<tmp>/albix-<uid>/work-<pid>-XXXXXX/iftmp", one
// per running instance.
std::vector<std::filesystem::path> albixWorkFolders(const std::filesystem::path& tmp);
// The one work folder there; an empty path when there is none or more than one.
std::filesystem::path albixWorkFolder(const std::filesystem::path& tmp);

// How many colours a picture has on a grid of every `step` pixels: a drawn window has many.
size_t colourCount(const QImage& picture, int step);

}  // namespace support::xvfb
