// The template and movie opening jobs over the main window, and what the template reader
// touches of it.

#include "albix/compiler/open_template.h"
#include "albix/startup/album_model.h"
#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"
#include "albix/ui/main_commands.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/preview_slot.h"
#include "albix/ui/user_messages.h"
#include "platform/forms/event_pump.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace albix::ui {

namespace {

using albix::compiler::Command;
using albix::compiler::JobContext;

// Adapts the main window to the compiler's OpenJobWindow. The preview movie goes through the
// preview slot, the counts come from the album model, and the buttons and captions come from the
// main controls. It holds references only, so the slot, the model and the controls must outlive
// it.
class OpenJobWindowOf final : public albix::compiler::OpenJobWindow {
public:
    OpenJobWindowOf(PreviewSlot& preview, const albix::startup::AlbumModel& model, MainControls& c)
        : preview_(preview), model_(model), c_(c) {}
    std::string previewMovie() const override { return preview_.previewMovie(); }
    void setPreviewMovie(const std::string& path) override { preview_.setPreviewMovie(path); }
    int selectedCount() const override { return model_.selected().count(); }
    int gridCount() const override { return model_.grid().count(); }
    // A command that button() does not map gives nullptr and is ignored.
    void setCommandEnabled(Command c, bool enabled) override {
        if (QPushButton* b = button(c)) b->setEnabled(enabled);
    }
    // Writes "selected/pictureCount", for example 12/20, in blue when enough is true and in black
    // otherwise.
    void showCounter(int selected, int pictureCount, bool enough) override {
        c_.LabelInfS->setText(QString("%1/%2").arg(selected).arg(pictureCount));
        c_.LabelInfS->setStyleSheet(enough ? "color: #0000ff;" : "color: #000000;");
    }
    // Reads the two captions as they stand; setTemplateCaptions writes the same pair back.
    TemplateCaptions templateCaptions() const override {
        return {c_.LabelMusicLength->text().toStdString(), c_.Label7->text().toStdString()};
    }
    void setTemplateCaptions(const TemplateCaptions& captions) override {
        c_.LabelMusicLength->setText(QString::fromStdString(captions.musicLength));
        c_.Label7->setText(QString::fromStdString(captions.label7));
    }

private:
    // The switch covers each listed Command; a value outside them falls through to nullptr.
    QPushButton* button(Command c) const {
        switch (c) {
        case Command::Play: return c_.CommandPlay;
        case Command::Stop: return c_.CommandStop;
        case Command::Full: return c_.CommandFull;
        case Command::Pause: return c_.CmdPause;
        case Command::FastForward: return c_.CmdFF;
        case Command::Rewind: return c_.CmdRw;
        case Command::Music: return c_.CommandMusic;
        case Command::ReadPhoto: return c_.CommandReadPhoto;
        case Command::Select: return c_.CommandSelect;
        case Command::Trim: return c_.CommandTrim;
        case Command::Make: return c_.CommandMake;
        case Command::Exe: return c_.CommandEXE;
        case Command::Avi: return c_.CommandAvi;
        }
        return nullptr;
    }
    PreviewSlot& preview_;
    const albix::startup::AlbumModel& model_;
    MainControls& c_;
};

// The template reader's services over the main window. Caption texts go straight into
// LabelMusicLength and Label7, and messages go through UserMessages under kMessageCaption.
class WindowReaderServices final : public albix::startup::DataFileServices {
public:
    WindowReaderServices(const UserMessages& messages, MainControls& c) : messages_(messages), c_(c) {}
    void setMusicLengthCaption(const std::string& text) override {
        c_.LabelMusicLength->setText(QString::fromStdString(text));
    }
    void setLabel7Caption(const std::string& text) override { c_.Label7->setText(QString::fromStdString(text)); }
    void showMessage(const std::string& text) override {
        // The template reader's boxes have no icon.
        messages_.showMessage(kMessageCaption, QString::fromStdString(text), MessageIcon::None);
    }
    // Asked once a slot: processed on a clock.
    void processMessages() override { pump_.pump(); }

private:
    const UserMessages& messages_;
    MainControls& c_;
    platform::forms::EventPump pump_;
};

// State shared by both opening jobs: the window adapter, the reader services and a Jet template
// source limited to maxLongValueBytes. Both job lambdas hold it by shared_ptr, so it lives as long
// as either of them.
struct OpenJobs {
    OpenJobs(PreviewSlot& preview, const albix::startup::AlbumModel& model, MainControls& c,
             std::shared_ptr<albix::startup::DataFileServices> readerServices, uint64_t maxLongValueBytes)
        : window(preview, model, c), services(std::move(readerServices)),
          source(albix::startup::makeJetTemplateSource(maxLongValueBytes)) {}
    OpenJobWindowOf window;
    std::shared_ptr<albix::startup::DataFileServices> services;
    std::unique_ptr<albix::startup::TemplateSource> source;
};

}  // namespace

// Made on the first call; every later call returns the same instance, so all readers share one
// event pump.
std::shared_ptr<albix::startup::DataFileServices> MainCommands::readerServices() {
    if (!readerServices_) readerServices_ = std::make_shared<WindowReaderServices>(s_.messages, c_);
    return readerServices_;
}

void MainCommands::wireOpenJobs(albix::compiler::gui::JobFunctions& f, uint64_t maxLongValueBytes) {
    // One OpenJobs serves both OpenTemplete and OpenSwf. The lambdas capture this, so MainCommands
    // must outlive the job functions.
    auto jobs = std::make_shared<OpenJobs>(s_.preview, s_.model, c_, readerServices(), maxLongValueBytes);
    f[albix::startup::JobAction::OpenTemplete] = [this, jobs](JobContext& ctx) {
        // Each call builds a fresh DataFileContext from the album as it is at that moment. It then
        // reads db into out under the "Tempete" name.
        auto read = [this, jobs](const std::string& db, const std::string& out) {
            albix::startup::DataFileContext dctx{s_.model.album(), *jobs->services, *jobs->source};
            return albix::startup::ReadDataFile(dctx, db, out, "Tempete", 3, "");
        };
        // Reads "RESOURCE" with no output path. Only a Bytes result is returned; any other kind
        // gives nullopt.
        auto firstChunk = [this, jobs](const std::string& db) -> std::optional<std::vector<uint8_t>> {
            albix::startup::DataFileContext dctx{s_.model.album(), *jobs->services, *jobs->source};
            auto r = albix::startup::ReadDataFile(dctx, db, "", "RESOURCE", 0, "");
            if (r.kind != albix::startup::DataFileResult::Kind::Bytes) return std::nullopt;
            return std::move(r.bytes);
        };
        return albix::compiler::OpenTemplete(s_.model.album(), jobs->window, ctx, read, firstChunk);
    };
    f[albix::startup::JobAction::OpenSwf] = [this, jobs](JobContext& ctx) {
        return albix::compiler::OpenSwf(s_.model.album(), jobs->window, ctx);
    };
}

}  // namespace albix::ui
