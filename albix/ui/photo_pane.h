#pragma once
// One photo pane: a fixed frame, a taller container inside it that holds one cell per photo and
// slides up and down, and a scroll bar at the frame's right edge whose value counts rows.
// Geometry is kept in twips and converted to pixels at the widget edge.

#include "albix/startup/album_model.h"
#include "albix/ui/pane_layout.h"

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QScrollBar>
#include <array>
#include <string>
#include <vector>

namespace albix::ui {

// Thickness of the four bars that frame a marked photo.
inline constexpr double kMarkBarTwips = 45;

// The widgets of one photo of a pane (element i of the control arrays); the photo's data is
// entry i of the pane's list.
struct PaneEntry {
    QLabel* box = nullptr;               // thumbnail; takes the size of its picture
    QLabel* label = nullptr;             // title
    QLabel* inf = nullptr;               // selected list only, hidden: the path the photo entered with
    std::array<QFrame*, 4> borders{};    // top, bottom, left, right mark bars
    double boxWidth = 0, boxHeight = 0;  // twips
    double boxLeft = 0, boxTop = 0;      // twips, in the container
    bool hover = false;                  // the hover highlight (three-dimensional border)
};

class PhotoPane : public QObject {
    Q_OBJECT
public:
    // `boxName` is the thumbnail array's name ("Imgbox" or "imgboxSelect"). The pane shows `list`
    // and follows its changes; the list outlives nothing of the pane's.
    PhotoPane(QWidget* parent, albix::startup::PhotoList& list, const QString& frameName, const QString& containerName,
              const QString& barName, const QString& boxName, int wheelTarget, bool selectList);

    albix::startup::PhotoList& list() { return list_; }
    const albix::startup::PhotoList& list() const { return list_; }
    // The data of photo i (1..count()).
    const albix::startup::PhotoEntry& photo(int i) const { return list_.at(i); }

    QFrame* frame() const { return frame_; }
    QWidget* container() const { return container_; }
    // Device pixels per pixel where the pane is shown: thumbnails are made that much larger.
    qreal pixelRatio() const;
    QScrollBar* bar() const { return bar_; }
    int wheelTarget() const { return wheelTarget_; }
    const QString& boxName() const { return boxName_; }

    void setTwipsPerPixel(int x, int y);
    int tppX() const { return tppX_; }
    int tppY() const { return tppY_; }

    // Frame placement and the template sizes (twips).
    void setFrameGeometry(double left, double top, double width, double height);
    double frameWidth() const { return frameW_; }
    double frameHeight() const { return frameH_; }
    double frameInnerWidth() const;
    double frameInnerHeight() const;
    PaneTemplate& templateSizes() { return tmpl_; }

    // Container geometry (twips).
    void setContainerGeometry(double left, double top, double width, double height);
    double containerLeft() const { return cLeft_; }
    double containerTop() const { return cTop_; }
    double containerWidth() const { return cWidth_; }
    double containerHeight() const { return cHeight_; }
    void setContainerHeight(double h);
    void setContainerTop(double top);

    // Scroll bar: placed at the frame's right inner edge, as high as the frame's inner height.
    double barWidth() const { return barWidth_; }
    void placeBarAtRightEdge();
    void placeBarTop();  // top 0, inner height; left unchanged

    // Entries 1..count(); element 0 is the hidden template.
    int count() const { return int(entries_.size()) - 1; }
    PaneEntry& entry(int i) { return entries_.at(size_t(i)); }
    const PaneEntry& entry(int i) const { return entries_.at(size_t(i)); }
    // Appends a hidden photo to the list with that picture, path, title and size text; returns
    // its index. The other changes below go through the list too.
    int addEntry(const QPixmap& thumbnail, const std::string& path, const QString& title, const std::string& sizeText);
    void removeEntry(int i);
    void clearEntries();
    void setThumbnail(int i, const QPixmap& thumbnail);
    // The same from a picture of the model (an empty one clears the box).
    void setThumbnail(int i, const platform::imaging::Image& thumbnail);
    void setMarked(int i, bool marked);
    // The lists' marks: an index outside 1..count() does nothing, and marking a marked entry
    // reports no change.
    void mark(int i);
    void unmark(int i);
    void unmarkAll();
    bool marked(int i) const { return i >= 1 && i <= count() && photo(i).marked; }
    // Moves a box (twips, container coordinates).
    void placeBox(int i, double left, double top);
    // The hover highlight of entry i: a raised border when on, flat otherwise.
    void setHover(int i, bool on);
    // Entry `from` takes place `to` with everything it holds (picture, texts, mark); the entry
    // that was at `to` is removed. The layout is left as it is.
    void moveEntryInto(int from, int to);
    // Entries i and j exchange places with everything they hold.
    void swapEntries(int i, int j);
    // Mouse and focus events of every thumbnail box and of the container go to `filter` too.
    void setEventListener(QObject* filter);

    // Lays entries 1..n out by the selected list's rule and shows them.
    void layoutEntries(bool reshow);

    // picturephoto_Resize: container back to (50, 50), bar to top 0 and the inner height.
    void frameResized();

    // The bar moved: container focus, then its top edge from the value.
    void barMoved(int value);

    // One wheel message for this pane.
    void wheel(int distance);

    // Places a widget by twips inside the container.
    void placeInContainer(QWidget* w, double left, double top, double width, double height);

signals:
    void containerFocusIn(PhotoPane* pane);
    void containerFocusOut(PhotoPane* pane, QWidget* newFocus);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void applyFrame();
    void applyContainer();
    PaneEntry makeEntry();
    void listChanged(albix::startup::PhotoList::Change change, int first, int second);
    void dropWidgets(int i);
    void showTexts(int i);
    void showMark(int i);

    albix::startup::PhotoList& list_;
    QFrame* frame_;
    QWidget* container_;
    QScrollBar* bar_;
    QString boxName_;
    int wheelTarget_;
    bool selectList_;
    int tppX_ = 15, tppY_ = 15;
    double frameL_ = 0, frameT_ = 0, frameW_ = 0, frameH_ = 0;
    double cLeft_ = 50, cTop_ = 50, cWidth_ = 0, cHeight_ = 0;
    double barWidth_ = 195;
    PaneTemplate tmpl_;
    std::vector<PaneEntry> entries_;
    QObject* listener_ = nullptr;
};

}  // namespace albix::ui
