// Opens templates of 2,000, 5,000 and 20,000 slots written by the template maker: the template
// read (slot count, every slot's size, the preview) through the data-file reader, and the whole
// open in the main window (offscreen) with its real preview, against the floor of one walk over
// the resource table reading each slot's size. Prints the times and their ratios to the floor.
//
// Usage: bench_template_slots [slots ...]   (default 2000 5000 20000; each open is timed once)

// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"
#include "albix/ui/main_window.h"
#include "platform/jet/reader.h"
#include "tests/support/datafile/fake_data_file_services.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kKey = "Tq7Lm2Xr9";

double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {2000, 5000, 20000};
    const fs::path dir = fs::temp_directory_path() / ("bench-template-slots-" + std::to_string(::getpid()));
    fs::create_directories(dir / "work");
    std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "slots", "file KB", "floor s", "read s", "window s", "read/fl",
                "window/fl");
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
            auto db = platform::jet::Database::open(tpl, &error);
            auto t = db ? db->openTable("RESOURCE", &error) : nullptr;
            for (int k = 1; t && k <= n; ++k)
                if (t->moveTo(size_t(2 * k - 1), &error) && t->field("SIZE", &error)) ++walked;
        });

        albix::startup::AlbumState state;
        state.DataKey = kKey;
        state.DataKind = "TPE";
        test_support::FakeDataFileServices services;
        auto source = albix::startup::makeJetTemplateSource(64u << 20);
        albix::startup::DataFileContext ctx{state, services, *source};
        albix::startup::DataFileResult r;
        const double read = secondsOf([&] {
            r = albix::startup::ReadDataFile(ctx, tpl.string(), (dir / "preview.swf").string(), "Tempete", 3, "");
        });
        const bool readOk = r.kind == albix::startup::DataFileResult::Kind::True && state.CropSize == sizes;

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
            window = secondsOf([&] {
                w.runJob(albix::compiler::gui::JobAction::OpenTemplete);
                app.processEvents();
            });
            windowOk =
                windowState.Dbname == tpl.string() && windowState.PictureCount == n && windowState.CropSize == sizes;
        }
        if (walked != size_t(n) || !readOk || !windowOk) ++failures;
        std::printf("%8d %10.0f %12.4f %12.4f %12.4f %10.1f %10.1f%s\n", n, double(fs::file_size(tpl)) / 1024, floor,
                    read, window, read / floor, window / floor,
                    walked != size_t(n) || !readOk || !windowOk ? "  (FAILED)" : "");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures ? 1 : 0;
}
