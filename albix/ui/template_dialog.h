#pragma once
// The template dialog: the library of installed templates (the main window's list, saved to
// "List.ini" through its Resfile), adding and removing entries, and opening the chosen one in
// the progress window. Its buttons only hide it, so the list, the selection and ItemClicked
// survive from one showing to the next.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QScrollBar;
class QTreeWidget;

namespace albix::ui {

class Frmmain;

class frmTemplete : public QDialog {
    Q_OBJECT
public:
    explicit frmTemplete(Frmmain& main);

    QLabel* SkinLabel1 = nullptr;
    QTreeWidget* ListViewTemplete = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton *Command3 = nullptr, *Command4 = nullptr, *cmdOK = nullptr, *Command2 = nullptr;

    bool ItemClicked = false;

    // Yes/No question (tests answer it).
    std::function<bool(const QString& title, const QString& text)> askYesNo;

    void cmdOK_Click();
    void ListViewTemplete_DblClick();
    void Command3_Click();
    void Command4_Click();
    void Command2_Click();
    // Shows the main window's list again when it changed behind the dialog.
    void syncFromList();
    // The column takes the list's width.
    void setColumnWidths();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void choose();
    void rebuild(const std::vector<int>& selectedRows);
    void removeSelected();
    std::vector<int> selectedRows() const;
    void setScrollMax();

    Frmmain& main_;
};

}  // namespace albix::ui
