// Plays the movie appended to this program's own file in a window that fits the stage, looping,
// until the window is closed or Esc is pressed.
//
// ALBIX_PROJECTOR_PROBE=1 loads the movie, draws its first frame, prints what it found on
// standard output and ends without a window (the tests use it).

#include "platform/forms/ending_signals.h"
#include "platform/forms/program_start.h"
#include "platform/projector/appended_movie.h"
#include "platform/swf/mp3/sonify_mp3.h"
#include "platform/swf/player/player_widget.h"
#include "platform/system/file_util.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

using platform::swf::player::PlayerWidget;

int main(int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "projector";
    const std::string name = program.substr(program.rfind('/') + 1);
    platform::forms::keepTerminalToOwnLines(name.c_str());
    // A write past the file size limit fails and is reported; it does not end the program.
    platform::system::ignoreFileSizeSignal();
    // Before the movie's first sound.
    platform::forms::chooseMediaBackend();
    const bool probe = qEnvironmentVariableIntValue("ALBIX_PROJECTOR_PROBE") == 1;
    if (!platform::forms::prepareDisplay(name.c_str(), probe ? platform::forms::WithoutDisplay::OffScreen
                                                             : platform::forms::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    platform::swf::Limits limits;
    std::string error;
    auto movie = platform::projector::readAppendedMovie("/proc/self/exe", limits.maxMovieBytes, &error);
    if (!movie) {
        std::fprintf(stderr, "projector: %s\n", error.c_str());
        return 1;
    }
    QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    PlayerWidget widget(nullptr, platform::swf::sonifyMp3Decoder());
    auto& player = widget.player();
    QByteArray bytes(reinterpret_cast<const char*>(movie->data()), qsizetype(movie->size()));
    movie.reset();
    if (!player.loadMovieData(std::move(bytes), self)) {
        std::fprintf(stderr, "projector: %s\n", player.lastError().toLocal8Bit().constData());
        return 1;
    }

    if (probe) {
        player.Stop();
        QSize stage = player.stageSize();
        QImage img = player.picture(stage.isEmpty() ? QSize(1, 1) : stage);
        QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        std::printf("frames=%d size=%dx%d centre=%s\n", player.TotalFrames(), stage.width(), stage.height(),
                    c.name().toLatin1().constData());
        return 0;
    }

    // The window fits the stage, shrunk "show all" when the screen is smaller.
    QSize size = player.stageSize();
    if (size.isEmpty()) size = QSize(550, 400);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize room = screen->availableGeometry().size() * 0.95;
        if (size.width() > room.width() || size.height() > room.height()) size = size.scaled(room, Qt::KeepAspectRatio);
    }
    widget.setWindowTitle(self);
    widget.resize(size);
    QObject::connect(&widget, &PlayerWidget::escapePressed, &widget, &QWidget::close);
    // TERM, INT and HUP close the window as Esc does.
    platform::forms::EndingSignals endingSignals([&widget](int) { widget.close(); });
    widget.show();
    widget.setFocus();
    return app.exec();
}
