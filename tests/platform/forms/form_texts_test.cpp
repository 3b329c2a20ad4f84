/*
 * Checks loadTexts, which walks a window's controls, takes an id from each control's tag or from
 * where its kind keeps one (combo item data, tab data, header data, help context property, tool
 * tip) and, when the table has a text for the shown id, puts that text in place of the design
 * text. The Window fixture builds one control of each kind plus odd tags, and table() is the
 * lookup. Every expected text is the id plus 100, so tag 113 becomes "T213". The parsers strictId,
 * leadingNumber and shownText are also checked on their own.
 */
#include "platform/forms/form_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>

using namespace platform::forms;

namespace {
// A small table: "T<id>" for the ids it holds.
TextLookup table() {
    // The map is built once, on the first call. An id it lacks gives nullopt, and the tests expect
    // the control then to keep its design text.
    return [](int id) -> std::optional<QString> {
        // Entry 209 holds a text that starts with a digit, so a second run can show that a loaded
        // tool tip is not read back as an id.
        static const std::map<int, QString> t = {{201, "T201"}, {205, "T205"}, {209, "1.T209"}, {213, "T213"},
                                                 {214, "T214"}, {243, "T243"}, {282, "T282"}};
        auto it = t.find(id);
        if (it == t.end()) return std::nullopt;
        return it->second;
    };
}

// A widget of no special kind that has a caption.
class CaptionWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    using QWidget::QWidget;
    QString caption() const { return caption_; }
    void setCaption(const QString& c) { caption_ = c; }

private:
    // Starts as "design" like the other controls, so a caption that was not loaded still reads as
    // that word.
    QString caption_ = "design";
};

// Every widget is created with w, or a child of w, as its parent, so destroying w frees them all.
// The pointers are kept only to read texts back.
struct Window {
    QWidget w;
    QLabel* numbered;
    QLabel* untagged;
    QLabel* nonNumeric;
    QLabel* overflow;
    QLabel* missing;
    QPushButton* command;
    QPushButton* hiddenCommand;
    QCheckBox* check;
    QRadioButton* option;
    QGroupBox* frame;
    QComboBox* combo;
    QTabBar* tabs;
    QToolBar* toolbar;
    QAction* toolAction;
    QTreeWidget* list;
    QAction* menuItem;
    QAction* menuItemZero;
    CaptionWidget* other;
    CaptionWidget* pathTagged;
    QWidget* tipNumber;
    QWidget* tipText;
    QWidget* tipLoadedDigit;
    QDialog* child;
    QLabel* childLabel;

    Window() {
        setTag(&w, "182");
        numbered = label("113");
        untagged = label("");
        nonNumeric = label("abc");
        overflow = label("32700");
        missing = label("150");
        command = new QPushButton("design", &w);
        setTag(command, "113");
        hiddenCommand = new QPushButton("design", &w);
        setTag(hiddenCommand, "114");
        hiddenCommand->setVisible(false);
        check = new QCheckBox("design", &w);
        setTag(check, "101");
        option = new QRadioButton("design", &w);
        setTag(option, "105");
        frame = new QGroupBox("design", &w);
        // The spaces around the number check that a tag is trimmed before it is parsed: " 143 "
        // gives 243.
        setTag(frame, " 143 ");
        combo = new QComboBox(&w);
        combo->addItem("a");
        combo->setItemData(0, 101, kItemDataRole);
        combo->addItem("b");  // no ItemData: keeps its text
        tabs = new QTabBar(&w);
        tabs->addTab("t0");
        // The tab data holds the id as a string. The second tab has none and keeps "t1".
        tabs->setTabData(0, "105");
        tabs->addTab("t1");
        toolbar = new QToolBar(&w);
        toolAction = toolbar->addAction("tool");
        setTag(toolAction, "113");
        list = new QTreeWidget(&w);
        list->setColumnCount(2);
        list->setHeaderLabels({"c0", "c1"});
        // Only column 0 gets an id, so column 1 keeps its header "c1".
        list->headerItem()->setData(0, kTagRole, "101");
        auto* bar = new QMenuBar(&w);
        QMenu* menu = bar->addMenu("menu");
        menuItem = menu->addAction("item");
        menuItem->setProperty(kHelpContextProperty, 105);
        menuItemZero = menu->addAction("zero");
        // A help context of 0 still becomes id 100, which the table lacks, so the item keeps
        // "zero".
        menuItemZero->setProperty(kHelpContextProperty, 0);
        other = new CaptionWidget(&w);
        // This is neither a label nor a button, so only the leading number counts: "101abc" gives
        // 101 and the caption "T201".
        setTag(other, "101abc");
        pathTagged = new CaptionWidget(&w);
        // With no leading digits the leading number is 0, giving id 100, which has no entry. The
        // caption stays "design" and the tag itself is left untouched.
        setTag(pathTagged, "/photos/1.jpg");
        tipNumber = new QWidget(&w);
        tipNumber->setToolTip("105");
        tipText = new QWidget(&w);
        tipText->setToolTip("plain words");
        tipLoadedDigit = new QWidget(&w);
        // Loads as "1.T209", a text that itself begins with a digit.
        tipLoadedDigit->setToolTip("109");
        // A dialog is a window of its own, so loading w leaves the label inside the dialog alone.
        child = new QDialog(&w);
        childLabel = new QLabel("child design", child);
        setTag(childLabel, "113");
    }
    QLabel* label(const char* tag) {
        auto* l = new QLabel("design", &w);
        setTag(l, tag);
        return l;
    }

    // Gathers every checked text in a fixed order, so two runs can be compared item by item.
    std::vector<QString> snapshot() const {
        return {w.windowTitle(),
                numbered->text(),
                untagged->text(),
                nonNumeric->text(),
                overflow->text(),
                missing->text(),
                command->text(),
                check->text(),
                option->text(),
                frame->title(),
                combo->itemText(0),
                combo->itemText(1),
                tabs->tabText(0),
                tabs->tabText(1),
                toolAction->text(),
                toolAction->toolTip(),
                list->headerItem()->text(0),
                list->headerItem()->text(1),
                menuItem->text(),
                menuItemZero->text(),
                other->caption(),
                pathTagged->caption(),
                tipNumber->toolTip(),
                tipText->toolTip(),
                tipLoadedDigit->toolTip(),
                childLabel->text()};
    }
};
}  // namespace

TEST(LoadTexts, EachKindTakesItsTextFromItsOwnId) {
    Window f;
    loadTexts(&f.w, table());
    EXPECT_EQ(f.w.windowTitle(), "T282");
    EXPECT_EQ(f.numbered->text(), "T213");
    EXPECT_EQ(f.untagged->text(), "design");
    EXPECT_EQ(f.nonNumeric->text(), "design");
    // 32700 plus 100 is 32800, which is beyond the 32767 a signed 16-bit id allows, so the label
    // keeps its text.
    EXPECT_EQ(f.overflow->text(), "design") << "an id whose shown id leaves 16 bits fails";
    EXPECT_EQ(f.missing->text(), "design") << "an id without a text keeps the design text";
    EXPECT_EQ(f.command->text(), "T213");
    // Loading sets the text of a hidden button too, but does not show the button.
    EXPECT_FALSE(f.hiddenCommand->isVisibleTo(&f.w)) << "a hidden button stays hidden";
    EXPECT_EQ(f.hiddenCommand->text(), "T214");
    EXPECT_EQ(f.check->text(), "T201");
    EXPECT_EQ(f.option->text(), "T205");
    EXPECT_EQ(f.frame->title(), "T243");
    EXPECT_EQ(f.combo->itemText(0), "T201");
    EXPECT_EQ(f.combo->itemText(1), "b");
    EXPECT_EQ(f.tabs->tabText(0), "T205");
    EXPECT_EQ(f.tabs->tabText(1), "t1");
    EXPECT_EQ(f.toolAction->text(), "T213");
    EXPECT_EQ(f.toolAction->toolTip(), "T213");
    EXPECT_EQ(f.list->headerItem()->text(0), "T201");
    EXPECT_EQ(f.list->headerItem()->text(1), "c1");
    EXPECT_EQ(f.menuItem->text(), "T205");
    EXPECT_EQ(f.menuItemZero->text(), "zero") << "id 100 has no entry";
    EXPECT_EQ(f.other->caption(), "T201") << "other kinds take the leading number of the tag";
    EXPECT_EQ(f.pathTagged->caption(), "design");
    EXPECT_EQ(tagOf(f.pathTagged), "/photos/1.jpg") << "the tag itself is never changed";
    EXPECT_EQ(f.tipNumber->toolTip(), "T205");
    EXPECT_EQ(f.tipText->toolTip(), "plain words");
    EXPECT_EQ(f.tipLoadedDigit->toolTip(), "1.T209");
    EXPECT_EQ(f.childLabel->text(), "child design") << "controls of another window are that window's";
}

TEST(LoadTexts, RunningTwiceGivesTheSameTexts) {
    Window f;
    loadTexts(&f.w, table());
    auto once = f.snapshot();
    loadTexts(&f.w, table());
    // After the first run the tip reads "1.T209". If that text were parsed as an id, 1 would give
    // 101 and the tip would turn into "T201".
    EXPECT_EQ(f.snapshot(), once) << "a loaded tool tip that starts with a digit is not read as an id";
}

// strictId takes only digits, with optional surrounding spaces, and refuses 40000 as past 16 bits.
// leadingNumber reads an optional sign and digits after any leading spaces, and gives 0 when the
// text starts with anything else.
TEST(LoadTexts, IdParsing) {
    EXPECT_EQ(strictId("113"), 113);
    EXPECT_EQ(strictId(" 113 "), 113);
    EXPECT_FALSE(strictId(""));
    EXPECT_FALSE(strictId("11a"));
    EXPECT_FALSE(strictId("40000"));
    EXPECT_EQ(leadingNumber("  105 tip"), 105);
    EXPECT_EQ(leadingNumber("-3x"), -3);
    EXPECT_EQ(leadingNumber("x105"), 0);
    EXPECT_FALSE(shownText(table(), 32700)) << "32800 is past 16 bits";
}

#include "form_texts_test.moc"
