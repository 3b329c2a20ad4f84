// The album program: starts as one instance per user, prepares its private work folder, shows
// the splash and the main window, and reads a photo-list file named on the command line (or hands
// it to the running instance).

#include "albix/app/job_wiring.h"
#include "albix/startup/album_state.h"
#include "albix/startup/allocator_settings.h"
#include "albix/startup/data_key.h"
#include "albix/startup/gui/album_settings.h"
#include "albix/startup/gui/splash_window.h"
#include "albix/startup/gui/startup.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "platform/forms/ending_signals.h"
#include "platform/forms/program_start.h"
#include "platform/forms/qt_translations.h"
#include "platform/imaging/image.h"
#include "platform/swf/mp3/sonify_mp3.h"
#include "platform/system/file_util.h"
#include "platform/system/qt/single_instance.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace {

class AppHost final : public albix::startup::gui::StartupHost {
public:
    explicit AppHost(albix::startup::AlbumState& state) : state_(state) {}

    QString configuredDataKey() override {
        std::string key = albix::startup::gui::AlbumSettings().dataKey();
        if (auto problem = albix::startup::dataKeyProblem(key)) {
            // Templates written with the default key still open; the message never shows the key.
            QMessageBox::warning(nullptr, albix::ui::Frmmain::kCaption, QString::fromStdString(*problem));
            key = std::string(albix::startup::kDefaultDataKey);
        }
        return QString::fromStdString(key);
    }
    void showSplash() override {
        albix::startup::gui::frmSplash splash;
        splash.exec();
    }
    void showMainWindow() override {
        main_ = std::make_unique<albix::ui::Frmmain>(state_, nullptr, platform::swf::sonifyMp3Decoder());
        main_->setImageLimits({albix::startup::gui::AlbumSettings().maxImagePixels()});
        albix::app::wireJobs(*main_, state_);
        main_->Form_Load();
        main_->show();
    }
    void raiseMainWindow() override {
        if (main_) main_->bringToFront();
    }
    void runJob(albix::startup::JobAction job) override {
        if (main_) main_->runJob(job);
    }
    void enableSelectAndTrim() override {
        if (main_) main_->enableSelectAndTrim();
    }
    // The program is asked to end (TERM, INT, HUP): as on close, once a running job has seen
    // its cancel and unwound; the start stops at its next step.
    void terminate() {
        ending_ = true;
        if (main_ && main_->jobRunning()) {
            platform::forms::EndingSignals::closeModalWindows();
            QTimer::singleShot(100, [this] { terminate(); });
            return;
        }
        unload();
        // Also ends the loops of boxes opened from here on.
        QCoreApplication::exit(0);
    }
    // The main window unloads (once), or without one the work folder goes.
    void unload() {
        if (main_) main_->Form_Unload();
        else albix::startup::gui::removeWorkFolder(state_.WorkFolder);
    }
    bool ending() const override { return ending_; }
    bool busy() const override { return (main_ && main_->jobRunning()) || QApplication::activeModalWidget(); }
    void showStartFailure(const QString& message) override {
        QMessageBox::critical(nullptr, albix::ui::Frmmain::kCaption, message);
    }
    void showListFailure(const QString& message) override {
        if (main_) main_->showMessage(albix::ui::Frmmain::kCaption, message);
    }

private:
    albix::startup::AlbumState& state_;
    std::unique_ptr<albix::ui::Frmmain> main_;
    bool ending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit fails and is reported; it does not end the program.
    platform::system::ignoreFileSizeSignal();
    albix::startup::keepFreedPhotoBuffers();  // photo jobs reuse their pixel buffers
    albix::startup::boundThreadMemory();
    // The media back end and its decoders talk on the terminal; only our own lines go there.
    platform::forms::keepTerminalToOwnLines("albix");
    // Before the preview makes its first sound object.
    platform::forms::chooseMediaBackend();
    if (!platform::forms::prepareDisplay("albix")) return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName("albix");
    QApplication::setOrganizationName("albix");
    // The main window's close ends the program; the splash closing must not.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialog texts and standard buttons in the user's language; ours stay as written.
    platform::forms::installQtTranslations(app);

    albix::startup::AlbumState state;
    AppHost host(state);

    // Signals reach the UI thread, so the work folder is removed there, box or no box.
    platform::forms::EndingSignals endingSignals([&host](int) { host.terminate(); });
    platform::system::SingleInstance instance("albix");
    // The arguments as the bytes they are (Qt has taken its own options out of argv): a file name
    // need not be UTF-8, and a QString would change such bytes.
    const std::vector<std::string> arguments(argv, argv + argc);
    const auto started = albix::startup::gui::Main(arguments, state, host, instance);
    // Asked to end while starting: the start has stopped, possibly before the job it ran had
    // unwound and the window could unload.
    if (host.ending()) {
        host.unload();
        return 0;
    }
    switch (started) {
    case albix::startup::gui::StartResult::End: return 0;
    case albix::startup::gui::StartResult::Failed: return 1;
    case albix::startup::gui::StartResult::Run: break;
    }
    return app.exec();
}
