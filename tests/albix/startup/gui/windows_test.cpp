/*
 * Checks the startup windows. LoadFormTexts must replace the text of widgets tagged with a string
 * id, and LoadResString and ResText must look texts up. The splash window must close on its timer
 * tick, and the about window's address labels and OK button must work. Dialog tests queue a
 * zero-delay single shot before exec(), so the checks run inside the dialog's own event loop.
 */
#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/about_dialog.h"
#include "albix/startup/gui/splash_window.h"
#include "albix/startup/gui/ui_texts.h"
#include "platform/forms/external_open.h"
#include "platform/forms/form_texts.h"

#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace albix::startup::gui;

TEST(UiTexts, TheSimplifiedChineseSetIsShown) {
    QWidget w;
    // Tagged widgets get their id's text, while the untagged label keeps the text it was made
    // with.
    platform::forms::setTag(&w, "106");
    auto* make = new QPushButton("design", &w);
    platform::forms::setTag(make, "113");
    auto* label = new QLabel("design", &w);
    LoadFormTexts(&w);
    EXPECT_EQ(w.windowTitle(), albix::startup::gui::ResText(albix::resources::text::kAbout));
    EXPECT_EQ(make->text(), albix::startup::gui::ResText(albix::resources::text::kExportMovie));
    EXPECT_EQ(label->text(), "design");
    // The table's text, then the configured address.
    EXPECT_EQ(*LoadResString(251),
              QString::fromStdString(std::string(
                  albix::resources::stringTableEntry(albix::resources::text::kMoreTemplates).value_or(""))) +
                  makerAddress());
    // 274 lies in a gap of the Chinese set, so LoadResString gives no value and ResText falls back
    // to an empty string.
    EXPECT_FALSE(LoadResString(274));
    EXPECT_EQ(ResText(274), "");
}

TEST(Splash, ClosesItselfOnTheFirstTickAfterShowing) {
    frmSplash s;
    EXPECT_EQ(s.Timer1.interval(), 1500);
    EXPECT_FALSE(s.Timer1.isActive()) << "disabled until the window shows";
    EXPECT_EQ(s.labelProduct->text(), albix::startup::gui::ResText(albix::resources::text::kProductTitle));
    EXPECT_EQ(s.labelVersion->text(), "Version 3.00");
    EXPECT_EQ(s.labelMaker->text(), albix::startup::gui::ResText(albix::resources::text::kProductName));
    bool activeWhileShown = false;
    // exec() blocks, so the check and the tick are queued to run from inside its loop; calling
    // Timer1_Timer directly avoids waiting 1500 ms.
    QTimer::singleShot(0, &s, [&] {
        activeWhileShown = s.Timer1.isActive();
        s.Timer1_Timer();  // the tick 1500 ms after the window showed
    });
    s.exec();
    EXPECT_TRUE(activeWhileShown);
    // After the tick the window is hidden and its timer is stopped, which is what lets exec()
    // return.
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.Timer1.isActive());
}

TEST(About, TextsButtonAndAddressLabels) {
    std::vector<QString> opened;
    frmAboutme a;
    // The opener records each address and reports success instead of opening anything.
    a.addressOpener = [&](const QUrl& u) {
        opened.push_back(u.toString());
        return true;
    };
    EXPECT_EQ(a.windowTitle(), albix::startup::gui::ResText(albix::resources::text::kAbout));
    EXPECT_EQ(a.cmdOK->text(), albix::startup::gui::ResText(albix::resources::text::kOk));
    EXPECT_EQ(a.labelProduct->text(), albix::startup::gui::ResText(albix::resources::text::kProductTitle));
    EXPECT_EQ(a.labelDesigners->text(), albix::startup::gui::ResText(albix::resources::text::kDesigners))
        << "ids without a string keep their text";
    // Only labels 1 and 2 open an address: label 1 opens makerAddress and label 2 a mailto:
    // address. Labels 0 and 3 open nothing and return false.
    EXPECT_FALSE(a.Label1_Click(0));
    EXPECT_TRUE(a.Label1_Click(1));
    EXPECT_TRUE(a.Label1_Click(2));
    EXPECT_FALSE(a.Label1_Click(3));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], makerAddress());
    EXPECT_TRUE(opened[1].startsWith("mailto:"));
    bool closed = false;
    // closed is read right after the click, so OK must hide the window before click() returns.
    QTimer::singleShot(0, &a, [&] {
        a.cmdOK->click();
        closed = !a.isVisible();
    });
    a.exec();
    EXPECT_TRUE(closed);
}
