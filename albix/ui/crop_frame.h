#pragma once
// The photo editor's crop frame as plain state: the frame and its four corner handles over the
// view, in twips of the view's client area, and what presses, pointer moves and releases do to
// them. Every size the frame takes keeps the slot's aspect ratio. No widgets here; the window
// forwards its mouse events and shows the result.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace albix::ui {

struct CropRect {
    float left = 0, top = 0, width = 0, height = 0;
    bool operator==(const CropRect&) const = default;
};

// A slot size text "<w>x<h>" as two 16-bit numbers; nullopt unless both are whole numbers from
// 1 to 32767.
struct SlotDims {
    int width = 0, height = 0;
};
std::optional<SlotDims> parseSlotSize(const std::string& text);

// Whether the photo at `showIndex` (1-based) has a slot with a required size: the crop command
// is offered exactly then. `cropSize` holds slot 1 at index 0; empty means no template.
bool slotHasSize(const std::vector<std::string>& cropSize, int showIndex);

// A single-precision number as the edit steps write it: at most seven significant digits, no
// exponent, no thousands separator, a full stop, trailing zeros and a trailing full stop dropped.
std::string formatSingle(float value);

// The size text under the crop panel: "<label><w>x<h>" in photo pixels (frame size in twips
// times the photo pixels per twip across and down, rounded half to even), followed, when the
// template has two slots or more and the photo has one, by an empty line, `requiredLabel` and
// the slot's size.
std::string cropSizeText(const CropRect& frame, float scaleX, float scaleY, const std::string& currentLabel,
                         const std::string& requiredLabel, const std::vector<std::string>& cropSize, int showIndex);

class CropFrame {
public:
    static constexpr float kHandleSize = 75;  // twips, square

    // The view's extent in twips (its bitmap size times twips per pixel).
    void setView(float widthTwips, float heightTwips);
    float viewWidth() const { return viewW_; }
    float viewHeight() const { return viewH_; }

    // The slot's shape. False (nothing changed) for a text that is no usable size.
    bool setSlot(const std::string& slotSize);
    int slotWidth() const { return slotW_; }
    int slotHeight() const { return slotH_; }
    float ratio() const;  // width per unit of height, 0 without a slot

    // The centred default: the largest frame of the slot's shape over a bitmap of bw x bh
    // pixels shown at tx, ty twips per pixel; shows the frame and its handles. Needs a slot.
    void placeDefault(int bw, int bh, int tx, int ty);
    // Hides the frame and its handles; their positions stay.
    void hide();

    // Mouse input. `cropMode`: the crop panel is open and the crop command is enabled. `mask` 1
    // is the left button alone. Positions are view twips and may lie outside the view while
    // a drag holds the mouse.
    void pressView(int mask, float x, float y, bool cropMode);
    void pressHandle(int index);
    // Returns whether the size text is to be written again.
    bool moveView(int mask, float x, float y, bool cropMode);
    void releaseView(bool cropMode);

    const CropRect& frame() const { return frame_; }
    bool visible() const { return visible_; }
    CropRect handle(int i) const { return handles_.at(size_t(i)); }
    bool handlesVisible() const { return visible_; }
    bool moving() const { return moving_; }
    bool drawing() const { return drawing_; }
    bool resizing() const { return resizing_; }
    int handleIndex() const { return handle_; }

    // The rectangle apply cuts, from the handles' outer corners, clipped to the view; nullopt
    // when the frame is hidden or the clipped rectangle holds no area.
    std::optional<CropRect> applyRect() const;

    // The frame's width and height for candidate w x h (twips, whole) of a frame whose left is
    // `left`: the height decides unless the width that goes with it would reach the view's
    // right edge; then the width decides. Negative candidates change nothing.
    void fitToRatio(long long left, long long w, long long h);

private:
    void placeHandles();
    void move(float x, float y);
    void draw(float x, float y);
    void resize(float x, float y);

    float viewW_ = 0, viewH_ = 0;
    int slotW_ = 0, slotH_ = 0;
    CropRect frame_;
    bool visible_ = false;
    std::array<CropRect, 4> handles_{};
    bool moving_ = false, drawing_ = false, resizing_ = false;
    int handle_ = 0;
    float downX_ = 0, downY_ = 0, startLeft_ = 0, startTop_ = 0;
    float anchorRight_ = 0, anchorBottom_ = 0;
};

}  // namespace albix::ui
