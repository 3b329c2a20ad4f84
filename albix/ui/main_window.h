#pragma once
// The main window: the album's shell. It carries every control with its text id, lays out the
// two photo panes, keeps the template list, runs jobs in the progress window and removes the
// work folder when it closes.

#include "albix/compiler/gui/job_table.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/main_window_services.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/startup/album_model.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/file_dialogs.h"
#include "albix/ui/job_runner.h"
#include "albix/ui/list_layout.h"
#include "albix/ui/main_commands.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "albix/ui/template_list.h"
#include "albix/ui/thumbnail_source.h"
#include "albix/ui/user_messages.h"
#include "platform/forms/external_open.h"
#include "platform/imaging/image.h"
#include "platform/swf/model/sound_shape.h"

#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace platform::forms {
class Skin;
}  // namespace platform::forms
namespace albix::startup {
class DataFileServices;
}
class QFrame;
class QMenu;
namespace platform::imaging {
class Image;
}

namespace albix::ui {

class ExportCommands;
class PhotoEditor;
class PhotoLists;
class PhotoPane;
struct PaneEntry;
class WheelHook;

class Frmmain : public QWidget,
                public albix::compiler::gui::ProgressHost,
                public albix::compiler::MainWindowServices,
                public albix::compiler::EditList,
                public JobRunner,
                public UserMessages,
                public ControlPlacer,
                public PreviewSlot,
                public ListLayout,
                public ThumbnailSource,
                private MainControls {
    Q_OBJECT
    // Tests press the window's buttons and read its labels; the program's own parts go through the window.
    friend MainControls& controlsOf(Frmmain& window);

public:
    static constexpr const char* kCaption = kMessageCaption;
    // Client area as designed, in twips.
    static constexpr double kClientWidth = 15360;
    static constexpr double kClientHeight = 10860;

    // `mp3` decodes the MP3 event sounds of the movies the preview and the full-screen player play.
    explicit Frmmain(albix::startup::AlbumState& state, QWidget* parent = nullptr, platform::swf::Mp3Decoder mp3 = {});
    ~Frmmain() override;

    albix::startup::AlbumState& state() { return state_; }
    // The name of the next job for the progress window; runJob hands it over.
    std::string PrograssStype;
    // The selected-list photo last pressed or open in the editor (Showindex), and the editor's file.
    albix::compiler::EditorPhoto editorPhoto;
    // The photo lists and album fields the panes show and the jobs change.
    albix::startup::AlbumModel& model() { return model_; }

    // Load: texts, skins, images, place, pointers, template list, twips per pixel, panes, tip.
    void Form_Load();
    // Removes the work folder (links not followed). The program ends after it.
    void Form_Unload();

    // Loads (false) or saves (true) "List.ini". A file that cannot be read or written shows a
    // message and keeps the list; returns whether the file was handled.
    bool Resfile(bool writefile);
    std::vector<TemplateItem>& ListViewTemplete() { return templates_; }
    int templeteScrollMax() const { return templeteScrollMax_; }

    // The selected list's layout.
    void ViewRefreshSelect() override;

    // Entries: 1-based, element 0 is the template.
    PhotoPane& gridPane() { return *grid_; }
    PhotoPane& selectPane() { return *select_; }
    int gridCount() const;
    PaneEntry& gridPaneEntry(int i);
    PaneEntry& selectEntry(int i);

    // The counter and the compile command follow the number of selected photos, while a
    // template is open; `exportCommands` applies the rule to the EXE and AVI commands too.
    void applyCounterRule(bool exportCommands) override;
    // A photo list handed over at start leaves the selection and trimming open.
    void enableSelectAndTrim();

    // Thumbnail of a photo fitted into the template box: the shared thumbnail procedure unless
    // replaced (tests draw their own).
    using ThumbnailLoader = std::function<Thumbnail(const std::string& path, int boxWidthPx, int boxHeightPx)>;
    void setThumbnailLoader(ThumbnailLoader loader) { thumbnails_ = std::move(loader); }
    Thumbnail loadThumbnail(const std::string& path) const override;

    // What photos the window and its jobs load may hold (the user's setting, passed in).
    void setImageLimits(const platform::imaging::Limits& limits) { imageLimits_ = limits; }
    const platform::imaging::Limits& imageLimits() const { return imageLimits_; }

    // The movie preview (the SWF player; tests may put another in its place).
    PreviewControl* moviePreview() override { return preview_; }
    void setPreview(PreviewControl* preview);

    // Runs a job in the progress window, modally. Refused (false) while another job runs.
    bool runJob(albix::compiler::gui::JobAction job) override;
    // How the last job with a result ended (Done or not); empty when the last job had none.
    std::optional<bool> lastJobDone() const override { return LastJobDone; }
    // PrograssStype before the command's dialog is up; runJob sets it again.
    void nameNextJob(albix::compiler::gui::JobAction job) override;
    // The jobs the progress window runs: filled in by the program (or a test) after construction.
    albix::compiler::gui::JobFunctions& jobs() { return jobs_; }

    // Messages to the user, with the icon each box shows: the box unless another sink is set
    // (tests record them).
    void showMessage(const QString& caption, const QString& text,
                     MessageIcon icon = MessageIcon::Warning) const override {
        messages_(caption, text, icon);
    }
    void setMessageSink(MessageSink sink) { messages_ = std::move(sink); }
    // Opens the maker's addresses here and in the about box.
    void setAddressOpener(platform::forms::AddressOpener opener) { addressOpener_ = std::move(opener); }

    platform::forms::Skin* skin2() override { return skin2_; }
    WheelHook& wheelHook() { return *wheel_; }

    void Label3_Click();
    void Skin1_TitleButtonClick(const QString& name);
    void bringToFront();

    int selectedCount() const;
    // The editor's edit steps, as the model keeps them.
    std::vector<std::string> editSteps() const override;
    void clearEditSteps() override;
    // What the random selection uses of the window.
    void SelectCounterRule() override { applyCounterRule(false); }

    // ProgressHost
    albix::startup::AlbumState& album() override { return state_; }
    std::string previewMovie() const override;
    void setPreviewMovie(const std::string& path) override;
    void previewPlay() override;
    void previewStop() override;
    QString musicLengthCaption() const override;
    void setMusicLengthCaption(const QString& caption) override;
    std::string ReadMusicLenngth(const std::string& path) override;
    // A failed job's message under the program's error caption unless it names its own.
    void showJobFailure(const albix::compiler::JobResult& result) override;

    // The screen's twips per pixel, read at Load.
    int twipsPerPixelX() const override { return TwipsPerPixelX; }
    int twipsPerPixelY() const override { return TwipsPerPixelY; }

    // A control placed in twips, placed again once Load has read the screen's twips per pixel;
    // and a button made so. The handler groups lay out their controls with them.
    QWidget& surface() override { return *this; }
    void place(QWidget* w, double l, double t, double width, double height) override;
    QPushButton* button(const QString& name, const QString& designText, const char* tag, double l, double t, double w,
                        double h, QWidget* parent = nullptr, bool enabled = true) override;

    // The handler groups: parts the window owns and wires, each in files of its own with the
    // controls it works on.

    // -- Commands, template and music dialogs, preview buttons (main_commands.cpp, preview_controls.cpp)
    // The window's open and save dialogs; the dialogs of the window use them too.
    CommonDialog CommonDialogOpen{this};
    CommonDialog CommonDialogSave{this};
    // The command row, the template and music dialogs and the preview's player buttons.
    MainCommands& commands() { return *commands_; }

    // -- Photo grid, selected list and mouse modes (photo_grid.cpp, selected_list.cpp, selection_modes.cpp)
    PhotoLists& photoLists() { return *photoLists_; }

    // -- Photo editor and crop frame (photo_editor.cpp, crop_frame.cpp)
    // Its commands, the view, the crop frame; its edit steps are the model's.
    PhotoEditor& photoEditor() { return *photoEditor_; }

    // -- Full-screen player and AVI export (fullscreen_player.cpp, avi_export.cpp)
    // The full-screen player and the AVI export.
    ExportCommands& exports() { return *exports_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    MainControls& controls() { return *this; }
    // Scroll bars to their frames' right edges.
    void Form_Resize();
    void showAbout();
    QLabel* label(const QString& name, const QString& designText, const char* tag, double l, double t, double w,
                  double h, QWidget* parent = nullptr);
    void buildControls();
    void layoutContainers();
    void message(const QString& title, const QString& text);

    albix::startup::AlbumState& state_;
    albix::startup::AlbumModel model_{state_};
    MessageSink messages_;
    platform::forms::AddressOpener addressOpener_ = platform::forms::desktopAddressOpener();
    int TwipsPerPixelX = 15;
    int TwipsPerPixelY = 15;
    platform::swf::Mp3Decoder mp3_;
    platform::forms::Skin* skin1_;
    platform::forms::Skin* skin2_;
    PhotoPane* grid_ = nullptr;    // picturephoto(0)
    PhotoPane* select_ = nullptr;  // picturephoto(1)
    WheelHook* wheel_ = nullptr;
    PreviewControl* preview_ = nullptr;
    std::vector<TemplateItem> templates_;
    // Lines of "List.ini" not shown (a data file missing for now), saved back with the list.
    std::vector<std::string> templateListUnshown_;
    int templeteScrollMax_ = 0;
    ThumbnailLoader thumbnails_;
    platform::imaging::Limits imageLimits_;
    albix::compiler::gui::JobFunctions jobs_;
    bool unloaded_ = false;

    struct Placed {
        QWidget* w;
        double l, t, width, height;
    };
    std::vector<Placed> placed_;

    // Private state of the handler groups, under the same headings.

    // -- Commands, template and music dialogs, preview buttons
    MainCommands* commands_ = nullptr;  // a child object of the window
    // How the last job ended (Done or not); empty when it ran no job. Set by runJob.
    std::optional<bool> LastJobDone;

    // -- Photo grid, selected list and mouse modes
    PhotoLists* photoLists_ = nullptr;  // a child object of the window

    // -- Photo editor and crop frame
    PhotoEditor* photoEditor_ = nullptr;  // child object: the editor's state and its event filter

    // -- Full-screen player and AVI export
    ExportCommands* exports_ = nullptr;  // a child object of the window
};

}  // namespace albix::ui
