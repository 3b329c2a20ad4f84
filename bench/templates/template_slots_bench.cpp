// Opens templates of 2,000, 5,000, 20,000 and 32,767 slots written by the template maker: the
// template read (slot count, every slot's size, the preview) through the data-file reader, and the
// whole open in the main window (offscreen) with its real preview, against the floor of one walk
// over the resource table reading each slot's size with our reader, and against an independent
// reader of the same table (mdb-export, a program of its own, start included). Prints processor
// seconds (less sensitive to a busy machine than wall time; the best of five runs, the window
// open once) and the ratios to the floor and to mdb-export.
//
// Usage: bench_template_slots [slots ...]   (default 2000 5000 20000 32767)

// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"
#include "albix/ui/main_window.h"
#include "platform/jet/reader.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/run/run.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kKey = "Tq7Lm2Xr9";

// Processor seconds of this thread over f, the best of `runs`.
double secondsOf(const std::function<void()>& f, int runs = 5) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        f();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        best = std::min(best, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {2000, 5000, 20000, 32767};
    const bool haveExport = test_support::haveProgram("mdb-export");
    const fs::path dir = fs::temp_directory_path() / ("bench-template-slots-" + std::to_string(::getpid()));
    fs::create_directories(dir / "work");
    std::printf("%8s %9s %9s %9s %9s %9s %8s %9s %8s %9s\n", "slots", "file KB", "floor s", "export s", "read s",
                "window s", "read/fl", "read/exp", "win/fl", "win/exp");
    int failures = 0;
    for (int n : counts) {
        std::vector<std::string> sizes;
        for (int k = 1; k <= n; ++k) sizes.push_back(std::to_string(640 + k % 7) + "x480");
        const fs::path tpl = dir / ("slots" + std::to_string(n) + ".tpe");
        std::string error;
        if (!make_template::writeTemplate(tpl, make_template::Kind::Tpe, make_template::placeholderMovie(sizes),
                                          {kKey, std::string("Kz4Pw8Nv1"), "", ""}, &error)) {
            std::fprintf(stderr, "cannot write the template: %s\n", error.c_str());
            return 1;
        }

        // The floor: one opening, one walk over the resource table.
        size_t walked = 0;
        const double floor = secondsOf([&] {
            walked = 0;
            auto db = platform::jet::Database::open(tpl, &error);
            auto t = db ? db->openTable("RESOURCE", &error) : nullptr;
            for (int k = 1; t && k <= n; ++k)
                if (t->moveTo(size_t(2 * k - 1), &error) && t->field("SIZE", &error)) ++walked;
        });

        // The independent reader: every row of the same table, its binary fields left out.
        double exported = 0;
        bool exportOk = !haveExport;
        for (int i = 0; haveExport && i < 5; ++i) {
            auto run = test_support::runMeasured({"mdb-export", "-b", "strip", tpl.string(), "RESOURCE"});
            exportOk = run.ok;
            if (run.ok && (i == 0 || run.cpuSeconds < exported)) exported = run.cpuSeconds;
        }

        albix::startup::AlbumState state;
        bool readOk = true;
        const double read = secondsOf([&] {
            state = {};
            state.DataKey = kKey;
            state.DataKind = "TPE";
            test_support::FakeDataFileServices services;
            auto source = albix::startup::makeJetTemplateSource(64u << 20);
            albix::startup::DataFileContext ctx{state, services, *source};
            auto r = albix::startup::ReadDataFile(ctx, tpl.string(), (dir / "preview.swf").string(), "Tempete", 3, "");
            readOk = readOk && r.kind == albix::startup::DataFileResult::Kind::True && state.CropSize == sizes;
        });

        albix::startup::AlbumState windowState;
        windowState.DataKey = kKey;
        windowState.WorkFolder = (dir / "work").string() + "/";
        windowState.MovieCopyName = (dir / "work" / "copy.tmp").string();
        bool windowOk = false;
        double window = 0;
        {
            albix::ui::Frmmain w(windowState);
            w.Form_Load();
            w.setMessageSink([](const QString&, const QString& text, albix::ui::MessageIcon) {
                std::fprintf(stderr, "message: %s\n", text.toStdString().c_str());
            });
            w.commands().wireOpenJobs(w.jobs(), 64u << 20);
            w.show();
            app.processEvents();
            windowState.SelectName = tpl.string();
            window = secondsOf(
                [&] {
                    w.runJob(albix::compiler::gui::JobAction::OpenTemplete);
                    app.processEvents();
                },
                1);
            windowOk =
                windowState.Dbname == tpl.string() && windowState.PictureCount == n && windowState.CropSize == sizes;
        }
        const bool ok = walked == size_t(n) && readOk && windowOk && exportOk;
        if (!ok) ++failures;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%8d %9.0f %9.4f %9.4f %9.4f %9.4f %8.2f %9.2f %8.2f %9.2f%s\n", n,
                    double(fs::file_size(tpl)) / 1024, floor, exported, read, window, ratio(read, floor),
                    ratio(read, exported), ratio(window, floor), ratio(window, exported), ok ? "" : "  (FAILED)");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures ? 1 : 0;
}
