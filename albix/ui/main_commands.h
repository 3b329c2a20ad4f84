#pragma once
// The main window's command row, its template and music dialogs and the preview's player
// buttons: the open and save dialogs, the jobs they start and the states of the commands
// afterwards. A child object of the window, made once its controls exist; it holds the services
// it uses, not the window.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::forms {
class HoldStepper;
}
namespace albix::startup {
class AlbumModel;
class DataFileServices;
}  // namespace albix::startup
namespace albix::compiler::gui {
struct JobFunctions;
}

namespace albix::ui {

struct MainControls;
class CommonDialog;
class ControlPlacer;
class ExportStarter;
class JobRunner;
class PreviewSlot;
class UserMessages;
class frmTemplete;
class frmMusic;
class PreviewStepTarget;

class MainCommands : public QObject {
    Q_OBJECT
public:
    // What the commands use; the window hands in itself behind these, tests their fakes.
    struct Services {
        albix::startup::AlbumModel& model;
        JobRunner& jobs;
        UserMessages& messages;
        ControlPlacer& placer;  // the surface, its twips per pixel
        PreviewSlot& preview;
        ExportStarter& exports;
        CommonDialog& open;
        CommonDialog& save;
        // The template and music dialogs, made on first use.
        std::function<frmTemplete*()> makeTemplete;
        std::function<frmMusic*()> makeMusic;
    };

    // Connects the command row and the preview buttons.
    MainCommands(Services services, MainControls& controls);
    ~MainCommands() override;

    // The template and music dialogs, made hidden with the window and kept for its lifetime.
    frmTemplete& templeteDialog();
    frmMusic& musicDialog();
    // Puts the template and movie opening jobs into the job table.
    void wireOpenJobs(albix::compiler::gui::JobFunctions& f, uint64_t maxLongValueBytes);
    // What the template reader touches of the window: the music and title labels, its boxes.
    std::shared_ptr<albix::startup::DataFileServices> readerServices();

    void Command5_Click();
    void CommandReadPhoto_Click();
    void CommandMake_Click();
    void CommandEXE_Click();
    void CommandSelect_Click();
    void CommandTrim_Click();
    void Command6_Click();
    void CommandTemplete_Click();
    void CommandMusic_Click();
    void CommandPlay_Click();
    void CmdPause_Click();
    void CommandStop_Click();
    // The hold-to-step loops' stop flag: set once a step loop has ended.
    bool stepLoopStopped() const { return Mup; }

private:
    void wireCommandHandlers();
    void wirePreviewButtons();

    Services s_;
    MainControls& c_;
    frmTemplete* templete_ = nullptr;
    frmMusic* music_ = nullptr;
    platform::forms::HoldStepper* ffStepper_ = nullptr;
    platform::forms::HoldStepper* rwStepper_ = nullptr;
    bool Mup = false;  // stop flag of the hold-to-step preview loops
    std::shared_ptr<PreviewStepTarget> stepTarget_;
    bool commandBusy_ = false;  // a command's dialog or job is under way
    std::shared_ptr<albix::startup::DataFileServices> readerServices_;
};

}  // namespace albix::ui
