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
    platform::forms::setTag(&w, "106");
    auto* make = new QPushButton("design", &w);
    platform::forms::setTag(make, "113");
    auto* label = new QLabel("design", &w);
    LoadFormTexts(&w);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("关于"));
    EXPECT_EQ(make->text(), QString::fromUtf8("导出Swf文件"));
    EXPECT_EQ(label->text(), "design");
    EXPECT_EQ(*LoadResString(251), QString::fromUtf8("获取更多模板，请访问") + makerAddress());
    EXPECT_FALSE(LoadResString(274));
    EXPECT_EQ(ResText(274), "");
}

TEST(Splash, ClosesItselfOnTheFirstTickAfterShowing) {
    frmSplash s;
    EXPECT_EQ(s.Timer1.interval(), 1500);
    EXPECT_FALSE(s.Timer1.isActive()) << "disabled until the window shows";
    EXPECT_EQ(s.labelProduct->text(), QString::fromUtf8("专业电子相册制作系统"));
    EXPECT_EQ(s.labelVersion->text(), "Version 3.00");
    EXPECT_EQ(s.labelMaker->text(), QString::fromUtf8("Albix 电子相册软件"));
    bool activeWhileShown = false;
    QTimer::singleShot(0, &s, [&] {
        activeWhileShown = s.Timer1.isActive();
        s.Timer1_Timer();  // the tick 1500 ms after the window showed
    });
    s.exec();
    EXPECT_TRUE(activeWhileShown);
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.Timer1.isActive());
}

TEST(About, TextsButtonAndAddressLabels) {
    std::vector<QString> opened;
    frmAboutme a;
    a.addressOpener = [&](const QUrl& u) {
        opened.push_back(u.toString());
        return true;
    };
    EXPECT_EQ(a.windowTitle(), QString::fromUtf8("关于"));
    EXPECT_EQ(a.cmdOK->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(a.labelProduct->text(), QString::fromUtf8("专业电子相册制作系统"));
    EXPECT_EQ(a.labelDesigners->text(), QString::fromUtf8("设计：Albix 开发组"))
        << "ids without a string keep their text";
    EXPECT_FALSE(a.Label1_Click(0));
    EXPECT_TRUE(a.Label1_Click(1));
    EXPECT_TRUE(a.Label1_Click(2));
    EXPECT_FALSE(a.Label1_Click(3));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], makerAddress());
    EXPECT_TRUE(opened[1].startsWith("mailto:"));
    bool closed = false;
    QTimer::singleShot(0, &a, [&] {
        a.cmdOK->click();
        closed = !a.isVisible();
    });
    a.exec();
    EXPECT_TRUE(closed);
}
