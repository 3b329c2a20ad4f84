#pragma once
// What a windowed program settles before it makes its QApplication: whether there is a display
// at all (Qt aborts without one), which media back end plays its sound (Qt picks it when the
// first multimedia object is made, and keeps it), and what reaches its terminal.

namespace platform::forms {

// Qt Multimedia's FFmpeg back end unless the user's QT_MEDIA_BACKEND names another. The
// GStreamer one blocks the window in its audio set-up where its plugin packages are missing.
// Call before the first multimedia object, best first thing in main().
void chooseMediaBackend();

// Whether Qt finds a display here: QT_QPA_PLATFORM names one that needs none (offscreen,
// minimal, ...), or the display that its platform (X11 or Wayland, either when none is named)
// needs is set in DISPLAY or WAYLAND_DISPLAY.
bool displayAvailable();

enum class WithoutDisplay {
    Refuse,     // the program shows windows: it cannot run
    OffScreen,  // it draws off screen anyway: Qt's offscreen platform serves
};

// Before QApplication. With a display, or when `use` allows the offscreen platform (which it then
// picks), true. Otherwise "<program>: ..." in one line on standard error and false: the caller
// exits non-zero.
bool prepareDisplay(const char* program, WithoutDisplay use = WithoutDisplay::Refuse);

// Only the program's own lines reach its terminal: the sound and media libraries' chatter (a
// missing sound server, the decoders' notes) is kept off unless ALBIX_LOG is set
// (platform/system/qt/program_log.h). Call first thing in main().
void keepTerminalToOwnLines(const char* program);

}  // namespace platform::forms
