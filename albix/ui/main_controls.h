#pragma once
// The main window's controls, by the names the window's texts and handlers use. The window
// owns the widgets (Qt parents them); its handler groups reach them through this.

#include <array>

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QWidget;

namespace albix::ui {

struct MainControls {
    // Preview buttons.
    QPushButton *CommandPlay = nullptr, *CmdPause = nullptr, *CommandStop = nullptr, *CmdFF = nullptr, *CmdRw = nullptr,
                *CommandFull = nullptr;
    // The command row.
    QPushButton *Command5 = nullptr, *CommandTemplete = nullptr, *CommandReadPhoto = nullptr, *CommandSelect = nullptr,
                *CommandTrim = nullptr, *CommandMake = nullptr, *CommandMusic = nullptr, *CommandEXE = nullptr,
                *CommandAvi = nullptr, *Command1 = nullptr, *Command2 = nullptr, *Command6 = nullptr,
                *Command8 = nullptr, *CmdCut = nullptr;
    // The photo editor's buttons.
    QPushButton *CmdLeft = nullptr, *CmdRight = nullptr, *Cmdpicright = nullptr, *Cmdpicleft = nullptr,
                *CmdUndo = nullptr, *CommandBK = nullptr, *Command7 = nullptr, *Command9 = nullptr,
                *Command10 = nullptr;
    QPushButton *CmdLeftRight = nullptr, *CmdUpDown = nullptr, *CommandBlack = nullptr;
    QLabel *LabelInfS = nullptr, *LabelInfor = nullptr, *LabelMusicLength = nullptr, *Label7 = nullptr,
           *Label2 = nullptr, *Label3 = nullptr, *Label1 = nullptr, *LabelPicinf = nullptr, *SkinLabel2 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QRadioButton *Option1 = nullptr, *Option2 = nullptr, *Option3 = nullptr;
    QWidget *Frameedit = nullptr, *PictureEdit = nullptr, *frame3 = nullptr, *Picture1 = nullptr;
    QLabel *Xpress = nullptr, *Xpressleft = nullptr, *Xpressright = nullptr;
    QListWidget* ListUndo = nullptr;
    // The popup menu of the selected list: Add "+90", Sub "-90", Rtate180 "180", Move, edit.
    QMenu* PopupMenu = nullptr;
    // The band lines of a selection drawn with the mouse.
    QFrame *PictureSelectTop = nullptr, *PictureSelectBottom = nullptr, *PictureSelectLeft = nullptr,
           *PictureSelectRight = nullptr;
    // The crop frame and its four shaded sides.
    QFrame* ShapeCrop = nullptr;
    std::array<QFrame*, 4> PictureCrop{};
};

}  // namespace albix::ui
