/*
 * Builds a fixed-size modal dialog whose tree mirrors the main window's template vector
 * (main_.ListViewTemplete()), keeping each entry's name as the row text and its path as the row's
 * UserRole data. Each showing runs syncFromList, which rebuilds the tree only when a name or path
 * differs. Adding (Command3) and deleting (Command4, the Delete key) change the main window's
 * vector first and then rebuild the tree from it. Choosing (OK or a double click) needs an earlier
 * click to have set ItemClicked; it hands the row's path and name to the main state and runs the
 * OpenTemplete job.
 */
#include "albix/ui/template_dialog.h"

#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

namespace albix::ui {

using albix::startup::gui::ResText;

namespace {
// Description and pattern pairs separated by '|'; the first pair accepts all three extensions at
// once.
constexpr const char* kTemplateFilter = "All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe|*.Dma|*.dma|*.Mfd|*.mfd";

// The display name: the file name less its extension and dot.
QString displayName(const QString& fileName) {
    // Names longer than four characters lose their last four, so "Wedding.tpe" gives "Wedding"; a
    // name of four or fewer falls back to completeBaseName, so "a.tp" gives "a".
    return fileName.size() > 4 ? fileName.left(fileName.size() - 4) : QFileInfo(fileName).completeBaseName();
}
}  // namespace

frmTemplete::frmTemplete(Frmmain& main) : QDialog(&main), main_(main) {
    setObjectName("frmTemplete");
    setWindowTitle(QString::fromUtf8("选择模板"));
    platform::forms::setTag(this, "186");
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const int tx = 15, ty = 15;  // the dialog's own layout is designed at 15 twips a pixel
    const platform::forms::TwipsPlacer place{tx, ty};
    // At 15 twips a pixel the dialog is about 459 by 362 pixels and cannot be resized.
    setFixedSize(platform::forms::toPixels(6885, tx), platform::forms::toPixels(5430, ty));

    SkinLabel1 = new QLabel(albix::startup::gui::ResText(albix::resources::text::kTemplateList), this);
    SkinLabel1->setObjectName("SkinLabel1");
    platform::forms::setTag(SkinLabel1, "150");
    place(SkinLabel1, 120, 90, 4000, 300);

    auto* frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setFrameShape(QFrame::Box);
    place(frame, 120, 420, 6645, 3300);
    ListViewTemplete = new QTreeWidget(frame);
    ListViewTemplete->setObjectName("ListViewTemplete");
    ListViewTemplete->setColumnCount(1);
    ListViewTemplete->setHeaderLabels({"Name"});
    ListViewTemplete->setRootIsDecorated(false);
    // Several rows can be selected at once, which is why delete and add work on lists of row
    // indices.
    ListViewTemplete->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The tree's own bar is off; VScroll1 scrolls it instead, one position per item.
    ListViewTemplete->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(ListViewTemplete, 30, 30, 6300, 3240);
    VScroll1 = new QScrollBar(Qt::Vertical, frame);
    VScroll1->setObjectName("VScroll1");
    // The range stays 1..1 until setScrollMax sets it from the item count.
    VScroll1->setMinimum(1);
    VScroll1->setMaximum(1);
    place(VScroll1, 6345, 30, 270, 3240);

    auto* strip = new QFrame(this);
    strip->setObjectName("Picture4");
    place(strip, 120, 3780, 6645, 840);
    Label3 = new QLabel(strip);
    Label3->setObjectName("Label3");
    platform::forms::setTag(Label3, "151");
    Label3->setWordWrap(true);
    Label3->setToolTip(albix::startup::gui::makerAddress());
    place(Label3, 600, 60, 5900, 720);

    // Each button's design text is the shown text of its id.
    auto button = [&](const char* name, const char* tag, int textId, double l) {
        auto* b = new QPushButton(albix::startup::gui::ResText(textId), this);
        b->setObjectName(name);
        platform::forms::setTag(b, tag);
        place(b, l, 4770, 1245, 495);
        return b;
    };
    Command3 = button("Command3", "137", albix::resources::text::kImportTemplate, 120);
    Command4 = button("Command4", "138", albix::resources::text::kDeleteTemplate, 1485);
    cmdOK = button("cmdOK", "143", albix::resources::text::kOk, 4185);
    Command2 = button("Command2", "114", albix::resources::text::kCancel, 5520);

    connect(cmdOK, &QPushButton::clicked, this, &frmTemplete::cmdOK_Click);
    connect(Command2, &QPushButton::clicked, this, &frmTemplete::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmTemplete::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmTemplete::Command4_Click);
    // Any click arms choose(); without a click since the last choice, OK and double click do
    // nothing.
    connect(ListViewTemplete, &QTreeWidget::itemClicked, this, [this] { ItemClicked = true; });
    connect(ListViewTemplete, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewTemplete_DblClick(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int v) {
        // Item v (from 1) into view; a value with no item does nothing.
        if (QTreeWidgetItem* it = ListViewTemplete->topLevelItem(v - 1)) ListViewTemplete->scrollToItem(it);
    });
    // Lets eventFilter catch the Delete key before the tree handles it.
    ListViewTemplete->installEventFilter(this);

    // The default asks through a message box; the member can be replaced so the question is
    // answered without one.
    askYesNo = [this](const QString& title, const QString& text) {
        return askYesNoBox(this, title, text, MessageIcon::Information);
    };

    // Texts and skin are applied only after every child exists, so they reach all of them; the
    // dialog then stays hidden until shown.
    albix::startup::gui::LoadFormTexts(this);
    if (platform::forms::Skin* s = main_.skin2()) s->applySkin(this);
    hide();
}

void frmTemplete::setColumnWidths() { ListViewTemplete->setColumnWidth(0, ListViewTemplete->viewport()->width()); }

void frmTemplete::showEvent(QShowEvent* e) {
    // Runs before the base handler so the rows are current when the dialog appears.
    syncFromList();
    QDialog::showEvent(e);
}

void frmTemplete::syncFromList() {
    const auto& items = main_.ListViewTemplete();
    // Counts are compared first, then each row's name and path in order; any difference rebuilds
    // with no selection. For example, an entry added in the main window makes the counts differ
    // and clears the selection, while an unchanged list keeps it.
    bool same = int(items.size()) == ListViewTemplete->topLevelItemCount();
    for (int i = 0; same && i < int(items.size()); ++i) {
        QTreeWidgetItem* it = ListViewTemplete->topLevelItem(i);
        same = it->text(0) == QString::fromStdString(items[size_t(i)].text) &&
               it->data(0, Qt::UserRole).toString() == QString::fromStdString(items[size_t(i)].tag);
    }
    if (!same) rebuild({});
}

std::vector<int> frmTemplete::selectedRows() const {
    std::vector<int> rows;
    // Indices come out in ascending order, which removeSelected relies on.
    for (int i = 0; i < ListViewTemplete->topLevelItemCount(); ++i)
        if (ListViewTemplete->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

void frmTemplete::rebuild(const std::vector<int>& selected) {
    // Signals stay blocked while the tree is cleared and refilled.
    const QSignalBlocker block(ListViewTemplete);
    ListViewTemplete->clear();
    const auto& items = main_.ListViewTemplete();
    for (size_t i = 0; i < items.size(); ++i) {
        auto* it = new QTreeWidgetItem(ListViewTemplete, {QString::fromStdString(items[i].text)});
        it->setData(0, Qt::UserRole, QString::fromStdString(items[i].tag));  // the item's Tag
        // An index past the end of the new list selects nothing.
        if (std::find(selected.begin(), selected.end(), int(i)) != selected.end()) it->setSelected(true);
    }
    setScrollMax();
}

// Never below the minimum of 1: no items gives 1..1 and seven items give 1..7, where value v
// scrolls to row v-1.
void frmTemplete::setScrollMax() { VScroll1->setMaximum(std::max(1, ListViewTemplete->topLevelItemCount())); }

void frmTemplete::cmdOK_Click() { choose(); }
void frmTemplete::ListViewTemplete_DblClick() { choose(); }

void frmTemplete::choose() {
    if (!ItemClicked) return;
    QTreeWidgetItem* it = ListViewTemplete->currentItem();
    // The current row is used when it is selected; otherwise the first selected row is used, and
    // with none the call returns and leaves ItemClicked set.
    if (!it || !it->isSelected()) {
        auto rows = selectedRows();
        if (rows.empty()) return;
        it = ListViewTemplete->topLevelItem(rows.front());
    }
    const std::string tag = it->data(0, Qt::UserRole).toString().toStdString();
    const std::string text = it->text(0).toStdString();
    // The dialog is hidden and repainted before the job starts.
    hide();
    repaint();
    auto& state = main_.state();
    state.SelectName = tag;
    state.ShowName = text;
    main_.runJob(albix::compiler::gui::JobAction::OpenTemplete);
    // ItemClicked is cleared only once a template was handed over.
    ItemClicked = false;
}

void frmTemplete::Command3_Click() {
    CommonDialog& d = main_.CommonDialogOpen;
    d.Filter = kTemplateFilter;
    d.DialogTitle = ResText(270);
    d.Flags = CommonDialog::kMultiOpen;
    d.MaxFileSize = 24576;
    // Cleared so a previous run's names cannot be taken for a new choice.
    d.FileName.clear();
    d.FileTitle.clear();
    d.DefaultExt.clear();
    d.ShowOpen();
    // An empty FileName means nothing was chosen.
    if (d.FileName.isEmpty()) return;
    repaint();
    QCoreApplication::processEvents();
    auto& items = main_.ListViewTemplete();
    // The selection is taken before the appends; new entries go only at the end, so the old
    // indices stay valid for rebuild(keep).
    const std::vector<int> keep = selectedRows();
    // A file counts as listed when its full path equals an entry's tag; a duplicate gets a message
    // and is skipped.
    auto listed = [&items](const std::string& path) {
        return std::any_of(items.begin(), items.end(), [&](const TemplateItem& t) { return t.tag == path; });
    };
    // An empty FileTitle is handled as a several-file choice, and each path from chosenPaths is
    // added; otherwise FileName is the single file added.
    if (d.FileTitle.isEmpty()) {
        for (const std::string& path : d.chosenPaths()) {
            const QString name = QFileInfo(QString::fromStdString(path)).fileName();
            if (listed(path)) {
                // With several files the message puts the file name before the text so the user
                // can tell which file was skipped.
                main_.showMessage(ResText(219), name + ResText(239), MessageIcon::Information);
                continue;
            }
            items.push_back({displayName(name).toStdString(), path});
        }
        rebuild(keep);
        // Saves the list once after all the additions.
        main_.Resfile(true);
    } else {
        const std::string path = d.FileName.toStdString();
        if (listed(path)) {
            main_.showMessage(ResText(219), ResText(239), MessageIcon::Information);
            return;
        }
        items.push_back({displayName(d.FileTitle).toStdString(), path});
        rebuild(keep);
        main_.Resfile(true);
    }
    setScrollMax();
}

void frmTemplete::Command4_Click() {
    QTreeWidgetItem* named = ListViewTemplete->currentItem();
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    // The question names the current row when it is selected, else the first selected row; the
    // removal still takes every selected row.
    if (!named || !named->isSelected()) named = ListViewTemplete->topLevelItem(rows.front());
    if (!askYesNo(ResText(238), ResText(269) + "'" + named->text(0) + "'")) return;
    removeSelected();
    main_.Resfile(true);
    setScrollMax();
}

void frmTemplete::removeSelected() {
    auto& items = main_.ListViewTemplete();
    const std::vector<int> rows = selectedRows();
    // Rows are erased from the back so the earlier indices still point at the same entries: for
    // rows {1, 3}, 3 goes first and then 1, whereas erasing 1 first would shift the old row 3 to
    // index 2.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (size_t(*r) < items.size()) items.erase(items.begin() + *r);
    // The tree is rebuilt with nothing selected.
    rebuild({});
}

// Only hides, so the rows and ItemClicked stay as they were for the next showing.
void frmTemplete::Command2_Click() { hide(); }

bool frmTemplete::eventFilter(QObject* o, QEvent* e) {
    // The Delete key removes the selected rows without asking and without Resfile, and returning
    // true keeps the key from the tree.
    if (o == ListViewTemplete && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        // Removed for this run; the file keeps them until the next add or remove saves.
        removeSelected();
        setScrollMax();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace albix::ui
