// Times every photo editor command on a 4000 x 3000 photo, on the real main window offscreen,
// against the same edit done on the full-size photo (what an editor without a screen-sized
// copy does per command), and prints the ratio. The save, which does the full-size work once,
// is timed too. The double click row is the real path: the first click on the selected photo
// starts its decode, the open waits for what is left of it.
//
// Usage: bench_editor_commands [rounds]   (default 15; the median of the rounds is printed)

#include "albix/compiler/job_context.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/ui/main_window.h"
#include "albix/ui/photo_editor.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "bench/support/bench_support.h"
#include "platform/imaging/image.h"
#include "tests/support/jpeg/jpeg_fixture.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like picture: coloured regions with noise, so the decoder does real work.
testsupport::jpeg::Picture photoLike(int w, int h) {
    testsupport::jpeg::Picture p(w, h);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = 40 + 180 * x / w, g = 60 + 150 * y / h, b = 120 + (x ^ y) % 90;
            auto c = [&](int v) { return uint8_t(std::clamp(v + noise(rng), 0, 255)); };
            p.set(x, y, {c(r), c(g), c(b)});
        }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    fs::path dir = fs::temp_directory_path() / ("bench_editor-" + std::to_string(::getpid()));
    fs::create_directories(dir / "iftmp");
    fs::permissions(dir / "iftmp", fs::perms::owner_all);
    const fs::path a = dir / "a.jpg", b = dir / "b.jpg";
    std::printf("writing two 4000x3000 photos...\n");
    const auto pic = photoLike(4000, 3000);
    if (!testsupport::jpeg::writeJpeg(a, pic, 92) || !testsupport::jpeg::writeJpeg(b, pic, 92)) return 1;

    albix::startup::AlbumState state;
    state.AppFolder = dir.string();
    state.WorkFolder = (dir / "iftmp").string() + "/";
    state.CropSize = {"640x480", "640x480"};
    state.PictureCount = 2;
    albix::ui::Frmmain w(state);
    w.setMessageSink([](const QString&, const QString& t) { std::printf("message: %s\n", t.toUtf8().constData()); });
    w.Form_Load();
    w.show();
    w.photoLists().addSelectEntry(a.string());
    w.photoLists().addSelectEntry(b.string());
    w.ViewRefreshSelect();
    w.photoEditor().OpenPhotoEditor(1);
    std::printf("view %dx%d of the 4000x3000 photo\n\n", w.photoEditor().editorImage().width(),
                w.photoEditor().editorImage().height());

    // Processor time of the whole process (all threads): on a busy machine wall time waits for
    // a core, this does not.
    auto cpuMs = [] {
        struct rusage ru {};
        ::getrusage(RUSAGE_SELF, &ru);
        return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    };
    double lastCpu = 0;
    auto time = [&](const std::function<void()>& f) {
        const double c0 = cpuMs();
        auto t0 = Clock::now();
        f();
        QApplication::processEvents();
        lastCpu = cpuMs() - c0;
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // The peer: the same edit on the full-size photo, decoded afresh as such an editor would.
    auto fullSize = [&](const std::function<bool(platform::imaging::Image&)>& op) {
        return [&, op] {
            platform::imaging::Image im;
            if (!im.load(a) || !op(im)) std::printf("full-size edit failed: %s\n", im.error().c_str());
        };
    };
    struct Row {
        const char* name;
        std::function<void()> setup;  // untimed, before each round
        std::function<void()> ours;
        std::function<void()> peer;
    };
    using Img = platform::imaging::Image;
    auto at = [&](int i, bool settled) {
        return [&w, i, settled] {
            w.photoEditor().OpenPhotoEditor(i);
            if (settled) w.photoEditor().waitForEditorPrefetch();  // the user looked at the photo for a moment
        };
    };
    auto edited = [&](bool settled) {
        return [&w, settled] {
            w.photoEditor().OpenPhotoEditor(1);
            controlsOf(w).CmdLeft->click();
            if (settled) w.photoEditor().waitForEditorPrefetch();
        };
    };
    auto nothing = [] {};
    // The user's double click on the selected photo in the edit mode: the first click, the
    // pause between the two (untimed), then the second press, the double click and the release.
    const int clickGapMs = 120;
    auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
        QWidget* box = w.selectEntry(1).box;
        const QPointF where(3, 3);
        QMouseEvent e(t, where, box->mapToGlobal(where), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(box, &e);
    };
    auto firstClick = [&] {
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(clickGapMs));
    };
    auto secondClick = [&] {
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    };
    // A photo not decoded before: a new change time makes every copy decoded ahead stale.
    auto touch = [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now()); };
    const std::vector<Row> table = {
        {"open, photo seen before", nothing, [&] { w.photoEditor().OpenPhotoEditor(1); },
         fullSize([](Img&) { return true; })},
        {"open, photo never decoded", [&] { touch(a); }, [&] { w.photoEditor().OpenPhotoEditor(1); },
         fullSize([](Img&) { return true; })},
        {"double click, never decoded",
         [&] {
             controlsOf(w).CommandBK->click();
             touch(a);
             firstClick();
         },
         secondClick, fullSize([](Img&) { return true; })},
        {"turn left", nothing, [&] { controlsOf(w).CmdLeft->click(); },
         fullSize([](Img& i) { return i.rotate(9000); })},
        {"turn right", nothing, [&] { controlsOf(w).CmdRight->click(); },
         fullSize([](Img& i) { return i.rotate(-9000); })},
        {"mirror", nothing, [&] { controlsOf(w).CmdLeftRight->click(); }, fullSize([](Img& i) { return i.mirror(); })},
        {"flip", nothing, [&] { controlsOf(w).CmdUpDown->click(); }, fullSize([](Img& i) { return i.flip(); })},
        {"grey", nothing, [&] { controlsOf(w).CommandBlack->click(); }, fullSize([](Img& i) { return i.grayscale(); })},
        {"crop panel + frame", nothing, [&] { controlsOf(w).CmdCut->click(); }, fullSize([](Img&) { return true; })},
        {"apply crop", [&] { controlsOf(w).CmdCut->click(); }, [&] { controlsOf(w).Command10->click(); },
         fullSize([](Img& i) { return i.crop(500, 0, 3000, 2250); })},
        {"undo (settled)", edited(true), [&] { controlsOf(w).CmdUndo->click(); }, fullSize([](Img&) { return true; })},
        {"next photo (settled)", at(1, true), [&] { controlsOf(w).Cmdpicright->click(); },
         fullSize([](Img&) { return true; })},
        {"previous photo (settled)", at(2, true), [&] { controlsOf(w).Cmdpicleft->click(); },
         fullSize([](Img&) { return true; })},
        {"next photo, at once",
         [&] {
             touch(b);
             at(1, false)();
         },
         [&] { controlsOf(w).Cmdpicright->click(); }, fullSize([](Img&) { return true; })},
        {"return", at(1, true), [&] { controlsOf(w).CommandBK->click(); }, fullSize([](Img&) { return true; })},
    };
    std::printf("%-26s %12s %10s %14s %8s\n", "command", "ours ms", "(cpu ms)", "full-size ms", "ratio");
    double worst = 0;
    for (const Row& r : table) {
        std::vector<double> ours, peer, cpu;
        for (int i = 0; i < rounds; ++i) {
            r.setup();
            ours.push_back(time(r.ours));
            cpu.push_back(lastCpu);
            peer.push_back(time(r.peer));
        }
        const double o = bench_support::median(ours), p = bench_support::median(peer);
        if (std::string(r.name).find("at once") == std::string::npos &&
            std::string(r.name).find("never") == std::string::npos)
            worst = std::max(worst, o);
        std::printf("%-26s %12.2f %10.2f %14.2f %8.3f\n", r.name, o, bench_support::median(cpu), p, p > 0 ? o / p : 0);
    }
    std::printf("slowest median of the commands on a shown photo: %.2f ms (limit 150 ms)\n", worst);
    std::printf("(double click: timed from its second press; the first click came %d ms before)\n", clickGapMs);

    // The save: turn and crop, then the full-size replay once.
    std::vector<double> saves;
    for (int i = 0; i < std::max(1, rounds / 3); ++i) {
        w.photoEditor().OpenPhotoEditor(1);
        controlsOf(w).CmdRight->click();
        controlsOf(w).CmdCut->click();
        controlsOf(w).Command10->click();
        albix::compiler::NullJobContext job;
        if (i == 0) {
            std::printf("saving %s with", w.editorPhoto.XpressFilename.c_str());
            for (const auto& st : w.editSteps()) std::printf(" %s", st.c_str());
            std::printf(" (view %dx%d)\n", w.photoEditor().editorImage().width(),
                        w.photoEditor().editorImage().height());
        }
        saves.push_back(time([&] {
            auto r = albix::compiler::SaveEditedPhoto(w.model(), w.editorPhoto, w, job);
            if (!r.done()) std::printf("save failed: %s\n", r.message.c_str());
        }));
        // Back to the unedited photo for the next round.
        albix::compiler::SelectedEntry e = w.photoLists().selectedEntry(1);
        e.photoPath = a.string();
        w.photoLists().setSelectedEntry(1, e);
    }
    std::printf("save (turn + crop replayed at full size, JPEG written): %.2f ms\n", bench_support::median(saves));
    fs::remove_all(dir);
    return 0;
}
