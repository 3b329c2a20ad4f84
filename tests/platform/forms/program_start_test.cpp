// What a program settles before its QApplication: the media back end and whether a display is there.
#include "platform/forms/program_start.h"

#include <QtGlobal>

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets (or with nullopt takes away) an environment variable for one scope.
class Scoped {
public:
    // Keeps the old value only if the variable was set, so the destructor can tell an unset
    // variable from an empty one and restore exactly what was there.
    Scoped(const char* name, std::optional<std::string> value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name).toStdString();
        if (value) qputenv(name, QByteArray::fromStdString(*value));
        else qunsetenv(name);
    }
    ~Scoped() {
        if (old_) qputenv(name_, QByteArray::fromStdString(*old_));
        else qunsetenv(name_);
    }
    // Copies are refused because each copy would restore the variable again when it is destroyed.
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// chooseMediaBackend writes "ffmpeg" only when the variable is unset. A value the user already set
// is left as it is.
TEST(ProgramStart, TheMediaBackEndIsFfmpegUnlessTheUserNamedOne) {
    {
        Scoped none("QT_MEDIA_BACKEND", std::nullopt);
        platform::forms::chooseMediaBackend();
        EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), "ffmpeg");
    }
    {
        Scoped users("QT_MEDIA_BACKEND", "gstreamer");
        platform::forms::chooseMediaBackend();
        EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), "gstreamer");
    }
}

// The cases set out the rules. Offscreen and minimal need nothing. Xcb needs DISPLAY, and wayland
// or wayland-egl needs WAYLAND_DISPLAY. Text after a colon does not change the platform, one
// usable entry of a semicolon list is enough, and empty variables count as unset.
TEST(ProgramStart, WhereQtFindsADisplay) {
    using V = std::optional<std::string>;
    struct Case {
        V display, wayland, platform;
        bool available;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {":0", std::nullopt, std::nullopt, true},
        {std::nullopt, "wayland-0", std::nullopt, true},
        {std::nullopt, std::nullopt, "offscreen", true},
        {std::nullopt, std::nullopt, "minimal", true},
        {std::nullopt, std::nullopt, "xcb", false},
        {std::nullopt, "wayland-0", "xcb", false},
        {":0", std::nullopt, "xcb:nograb", true},
        {":0", std::nullopt, "wayland", false},
        {std::nullopt, "wayland-0", "wayland-egl", true},
        {":0", std::nullopt, "wayland;xcb", true},
        {std::nullopt, std::nullopt, "wayland;xcb", false},
        {std::nullopt, std::nullopt, "", false},
        {"", "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.value_or("-") + " " + c.wayland.value_or("-") + " " + c.platform.value_or("-"));
        // The three guards are destroyed at the end of each pass, so no case sees the values of
        // the case before it.
        Scoped d("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland), p("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(platform::forms::displayAvailable(), c.available);
    }
}

TEST(ProgramStart, WithoutADisplayAnOffScreenProgramGetsTheOffscreenPlatform) {
    Scoped d("DISPLAY", std::nullopt), w("WAYLAND_DISPLAY", std::nullopt), p("QT_QPA_PLATFORM", std::nullopt);
    // Refuse returns false and sets nothing. OffScreen sets QT_QPA_PLATFORM to "offscreen" and
    // returns true.
    EXPECT_FALSE(platform::forms::prepareDisplay("test", platform::forms::WithoutDisplay::Refuse));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    EXPECT_TRUE(platform::forms::prepareDisplay("test", platform::forms::WithoutDisplay::OffScreen));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
}
