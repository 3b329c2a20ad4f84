// Window by window: every control that names a text shows the table's text for it, and every id a
// control carries is one of the first set, so the loader finds it.
#include "albix/compiler/gui/progress_window.h"
#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/about_dialog.h"
#include "albix/startup/gui/splash_window.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/avi_export.h"
#include "albix/ui/main_window.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/template_dialog.h"
#include "platform/forms/form_texts.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using albix::startup::gui::LoadResString;
namespace forms = platform::forms;

namespace {

// What a control shows where the loader puts its text.
QString shown(const QWidget* w) {
    // A top-level window is checked first, so a dialog reports its caption. A control that is not
    // a window, button, label or group box shows an empty string, so such a control with a table
    // text at its id + 100 fails the comparison.
    if (w->isWindow()) return w->windowTitle();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return {};
}

// One control expected to carry an id. Its table text is looked up at id + 100, so id 104 is
// compared against LoadResString(204).
struct Named {
    const char* name;                  // object name; "" for the window itself
    int id;                            // the id the control carries
    const char* designText = nullptr;  // kept when the table has no text at id + 100
};

// Checks the named controls of one window, then every control of it (not of the windows it
// owns) that carries an id.
void expectTextsFromTable(QWidget* window, std::initializer_list<Named> named) {
    const std::string where = window->objectName().toStdString();
    for (const Named& n : named) {
        // An empty name stands for the window itself, which is how the dialogs' captions are
        // listed, e.g. {"", 186}.
        QWidget* w = *n.name ? window->findChild<QWidget*>(n.name) : window;
        ASSERT_NE(w, nullptr) << where << " " << n.name;
        // The tag is compared as text with the decimal id, so only the plain digits of n.id match.
        EXPECT_EQ(forms::tagOf(w).toStdString(), std::to_string(n.id)) << where << " " << n.name;
        const std::optional<QString> text = LoadResString(n.id + 100);
        // A design text also requires the table to have no entry at id + 100. If the table ever
        // gains that entry, this check fails and the list must drop the design text.
        if (n.designText) {
            EXPECT_FALSE(text.has_value()) << where << " " << n.name;
            EXPECT_EQ(shown(w).toStdString(), n.designText) << where << " " << n.name;
        } else {
            // ASSERT stops this window's checks here, because the comparison below dereferences
            // the optional.
            ASSERT_TRUE(text.has_value()) << where << " " << n.name;
            EXPECT_EQ(shown(w).toStdString(), text->toStdString()) << where << " " << n.name;
        }
    }
    // findChildren also returns controls of dialogs parented to this window. The window itself is
    // prepended so its own tag is checked too.
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    int withId = 0;
    for (QWidget* w : all) {
        // Controls of owned windows, such as the hidden dialogs made by Form_Load, report another
        // window() and are left to that window's own call.
        if (w->window() != window) continue;
        const std::optional<int> id = forms::strictId(forms::tagOf(w));
        // Controls whose tag strictId does not accept are neither counted nor checked.
        if (!id) continue;
        ++withId;
        const std::string what = where + " " + w->objectName().toStdString() + " tag " + std::to_string(*id);
        // The shown sets (2xx, 3xx) are never carried; ids from 1000 name no text on purpose.
        EXPECT_TRUE((*id >= 101 && *id <= 199) || *id >= 1000) << what;
        // This lookup is also made for ids from 1000; a text found there must still match what the
        // control shows.
        if (const std::optional<QString> text = LoadResString(*id + 100)) {
            EXPECT_EQ(shown(w).toStdString(), text->toStdString()) << what;
        }
    }
    // The sweep must have met at least as many id-carrying controls as were named above.
    EXPECT_GE(withId, int(named.size())) << where;
}

}  // namespace

TEST(WindowTexts, MainWindowAndItsDialogs) {
    albix::startup::AlbumState state;
    // AppFolder and ListFolder point at a fresh folder, so Form_Load runs with no list files
    // present.
    state.AppFolder = test_support::freshDir("window_texts").string();
    state.ListFolder = state.AppFolder;
    albix::ui::Frmmain w(state);
    w.Form_Load();
    // The three entries with design text (186, 187, 190) require the table to lack entries 286,
    // 287 and 290.
    expectTextsFromTable(&w, {{"Command5", 104},
                              {"CommandTemplete", 186, "选择模板"},
                              {"CommandReadPhoto", 110},
                              {"CommandSelect", 111},
                              {"CommandTrim", 112},
                              {"CommandMusic", 187, "选择音乐"},
                              {"CommandMake", 113},
                              {"CommandEXE", 116},
                              {"CommandAvi", 152},
                              {"Command1", 106},
                              {"Command2", 108},
                              {"Command6", 157},
                              {"Command8", 164},
                              {"CmdCut", 163},
                              {"Label2", 156},
                              {"Frame2", 155},
                              {"Option1", 158},
                              {"Option2", 159},
                              {"Option3", 160},
                              {"Frameedit", 154},
                              {"CmdLeftRight", 161},
                              {"CmdUpDown", 162},
                              {"CommandBlack", 190, "黑白效果"},
                              {"CmdUndo", 165},
                              {"CommandBK", 166},
                              {"Command7", 153},
                              {"Command9", 114},
                              {"Command10", 143}});

    // The dialog is reached through commands(). Its caption shares id 186 with the main window's
    // CommandTemplete button.
    albix::ui::frmTemplete& t = w.commands().templeteDialog();
    expectTextsFromTable(&t, {{"", 186, "选择模板"},
                              {"SkinLabel1", 150},
                              {"Label3", 151},
                              {"Command3", 137},
                              {"Command4", 138},
                              {"cmdOK", 143},
                              {"Command2", 114}});
    // The note under the list invites a visit of the maker's web page.
    EXPECT_EQ(t.Label3->text(),
              QString::fromStdString(std::string(
                  albix::resources::stringTableEntry(albix::resources::text::kMoreTemplates).value_or(""))) +
                  albix::startup::gui::makerAddress());

    albix::ui::frmMusic& m = w.commands().musicDialog();
    // The caption and the headings 183 to 185 keep design text, so the table must lack entries 287
    // and 283 to 285.
    expectTextsFromTable(&m, {{"", 187, "选择音乐"},
                              {"Frame1Caption", 185, "音乐列表"},
                              {"SkinLabel1", 183, "文件名"},
                              {"SkinLabel2", 184, "播放时间"},
                              {"Command1", 137},
                              {"Command4", 138},
                              {"cmdOK", 143},
                              {"Command2", 114}});
}

TEST(WindowTexts, ProgressWindow) {
    albix::startup::AlbumState state;
    state.AppFolder = test_support::freshDir("window_texts_progress").string();
    state.ListFolder = state.AppFolder;
    albix::ui::Frmmain w(state);
    w.Form_Load();
    // Only Command1 is named; it carries 114, the same id as the main window's Command9 and both
    // dialogs' Command2.
    albix::compiler::gui::frmprograss progress(w, w.jobs(), albix::compiler::gui::JobAction::Nothing);
    expectTextsFromTable(&progress, {{"Command1", 114}});
}

TEST(WindowTexts, AviExportAboutAndSplash) {
    // These three windows get no Form_Load call, so their texts must already be in place after
    // construction.
    albix::ui::frmAvioutput avi(albix::ui::AviExportServices{}, nullptr);
    expectTextsFromTable(&avi, {{"cmdOK", 143}});

    albix::startup::gui::frmAboutme about;
    // The about box's caption carries 106, so it shows text 206, like the main window's Command1.
    expectTextsFromTable(&about, {{"", 106}, {"lblProductName", 182}, {"lblCompany", 144}, {"cmdOK", 143}});

    albix::startup::gui::frmSplash splash;
    expectTextsFromTable(&splash, {{"lblProductName", 182}, {"lblCompany", 144}});
}

// The main window's load makes both dialogs, hidden, and the music dialog's own load reads and
// measures its list then, before the dialog is first shown.
TEST(WindowTexts, LoadMakesBothDialogsWithTheMusicListRead) {
    const std::filesystem::path app = test_support::freshDir("window_texts_lists");
    const std::filesystem::path song = app / "song.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(
        song.string(), support::swf::syntheticFrames({support::swf::kMpeg1, 9, 0, false, support::swf::kMono}, 383)));
    // One list line of name and path separated by a comma and ended by CRLF; binary mode writes
    // the \r\n unchanged.
    std::ofstream(app / "MusicList.ini", std::ios::binary) << "Song," << song.string() << "\r\n";
    albix::startup::AlbumState state;
    state.AppFolder = app.string();
    state.ListFolder = state.AppFolder;
    albix::ui::Frmmain w(state);
    // Constructing the main window alone must not create either dialog; only Form_Load does.
    EXPECT_EQ(w.findChild<albix::ui::frmMusic*>(), nullptr);
    EXPECT_EQ(w.findChild<albix::ui::frmTemplete*>(), nullptr);
    w.Form_Load();
    auto* music = w.findChild<albix::ui::frmMusic*>();
    ASSERT_NE(music, nullptr);
    // The child found here is the very object commands() hands out, so there is one music dialog.
    EXPECT_EQ(music, &w.commands().musicDialog());
    EXPECT_FALSE(music->isVisible());
    // The single ini line gives a single row; column 1 holds the play time, shown as minutes and
    // seconds.
    ASSERT_EQ(music->ListViewTemplete->topLevelItemCount(), 1);
    EXPECT_EQ(music->ListViewTemplete->topLevelItem(0)->text(1), "00:10");
    auto* templete = w.findChild<albix::ui::frmTemplete*>();
    ASSERT_NE(templete, nullptr);
    EXPECT_EQ(templete, &w.commands().templeteDialog());
    EXPECT_FALSE(templete->isVisible());
}
