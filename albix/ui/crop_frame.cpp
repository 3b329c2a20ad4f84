/*
 * Keeps the crop rectangle that the photo editor draws over its view, in twips, along with the
 * editor commands that show it, mirror it onto widgets and apply it. CropFrame takes the slot size
 * "WxH" from the album's CropSize and places a default frame with that ratio. Press, move and
 * release events then move the frame, draw a new one or resize it from a corner handle, and
 * fitToRatio keeps the slot's ratio each time. PhotoEditor copies the frame onto ShapeCrop and the
 * four PictureCrop handles and writes the size label. On apply it crops the view and records a
 * "CROP" edit step in photo pixels.
 */
#include "albix/ui/crop_frame.h"

#include "albix/compiler/photo_jobs.h"
#include "albix/startup/album_model.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/photo_editor.h"
#include "platform/forms/twips.h"
#include "platform/numeric/rounding.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace albix::ui {

namespace {

// Nearest whole number, halves to the even neighbour, in a type wide enough that no value of
// the frame's arithmetic can fail.
long long whole(double v) {
    // NaN becomes 0 and the value is clamped to ±1e15, so the cast to long long is always defined.
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -1e15, 1e15);
    return static_cast<long long>(platform::numeric::roundHalfEven(v));
}

// Only ' ' is trimmed. from_chars takes a leading '-' but not '+', and the whole rest must be the
// number: " 640 " parses, while "640px" and a value past int's range fail.
bool parse16(std::string_view s, int& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<SlotDims> parseSlotSize(const std::string& text) {
    // The first 'x' splits the text: "640x480" gives 640 and 480. "640X480" fails, and so does
    // "640x480x2", because "480x2" is not all digits.
    size_t x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    SlotDims d;
    if (!parse16(std::string_view(text).substr(0, x), d.width) ||
        !parse16(std::string_view(text).substr(x + 1), d.height))
        return std::nullopt;
    // Each side must lie in 1..32767, the range of a positive 16-bit signed value.
    if (d.width < 1 || d.height < 1 || d.width > 32767 || d.height > 32767) return std::nullopt;
    return d;
}

// showIndex is 1-based into cropSize. Zero, a negative index, an index past the end or an empty
// entry all mean no size.
bool slotHasSize(const std::vector<std::string>& cropSize, int showIndex) {
    return !cropSize.empty() && showIndex >= 1 && size_t(showIndex) <= cropSize.size() &&
           !cropSize[size_t(showIndex) - 1].empty();
}

std::string formatSingle(float value) {
    if (!std::isfinite(value)) return "0";
    if (value == 0) return "0";  // also -0
    const double v = value;
    // The decimal exponent after rounding to seven significant digits.
    char sci[32];
    // "%.6e" rounds to seven significant digits and prints the exponent after that rounding. A
    // float of 123456789 is stored as 123456792: exponent 8, unit 100, 1234567.92 rounds to
    // 1234568, printed "123456800".
    std::snprintf(sci, sizeof sci, "%.6e", v);
    const char* e = std::strchr(sci, 'e');
    const int exp10 = e ? std::atoi(e + 1) : 0;
    std::string out;
    if (exp10 >= 7) {
        const double unit = std::pow(10.0, exp10 - 6);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", platform::numeric::roundHalfEven(v / unit) * unit);
        out = buf;
    } else {
        char buf[64];
        // 6 - exp10 decimals keep seven significant digits: 0.12345678 has exp10 -1 and is printed
        // with 7 decimals as "0.1234568". At exp10 6 there are no decimals, so "1234567" prints as
        // is.
        std::snprintf(buf, sizeof buf, "%.*f", 6 - exp10, v);
        out = buf;
        // Zeros are trimmed only after a decimal point: 2.5 prints "2.500000" and becomes "2.5",
        // while "1500" keeps its zeros.
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0') out.pop_back();
            if (out.back() == '.') out.pop_back();
        }
    }
    if (out == "-0") out = "0";
    return out;
}

std::string cropSizeText(const CropRect& frame, float scaleX, float scaleY, const std::string& currentLabel,
                         const std::string& requiredLabel, const std::vector<std::string>& cropSize, int showIndex) {
    // The frame is in twips, and the caller's scale turns it into the size the label shows.
    const float w = frame.width * scaleX;
    const float h = frame.height * scaleY;
    std::string text = currentLabel + std::to_string(platform::forms::roundHalfEven16(w)) + "x" +
                       std::to_string(platform::forms::roundHalfEven16(h));
    // The required size is added only when CropSize has at least two entries and showIndex lies
    // within it. With a single entry, only the current size is shown.
    if (cropSize.size() >= 2 && showIndex >= 1 && cropSize.size() >= size_t(showIndex))
        text += "\r\n\r\n" + requiredLabel + cropSize[size_t(showIndex) - 1];
    return text;
}

void CropFrame::setView(float widthTwips, float heightTwips) {
    viewW_ = widthTwips;
    viewH_ = heightTwips;
}

bool CropFrame::setSlot(const std::string& slotSize) {
    auto d = parseSlotSize(slotSize);
    if (!d) return false;
    slotW_ = d->width;
    slotH_ = d->height;
    return true;
}

float CropFrame::ratio() const {
    // 0 means no slot, which fitToRatio takes as "no ratio": sizes are used as given.
    if (slotW_ <= 0 || slotH_ <= 0) return 0;
    return static_cast<float>(double(slotW_) / double(slotH_));
}

// bw and bh are the view in pixels, tx and ty its twips per pixel. Slot 640x480 on a view of
// 800x400 px at 15 twips: qw 0.8 < qh 1.2, so k = 400/480, width = k*9600 = 8000 twips and left =
// (12000-8000)/2 = 2000.
void CropFrame::placeDefault(int bw, int bh, int tx, int ty) {
    if (slotW_ <= 0 || slotH_ <= 0 || bw <= 0 || bh <= 0) return;
    const int W = slotW_, H = slotH_;
    const float VW = viewW_, VH = viewH_;
    // A view exactly the slot's size gets a frame covering the whole view.
    if (bw == W && bh == H) {
        frame_ = {0, 0, float(bw * tx), float(bh * ty)};
    } else {
        const float qw = static_cast<float>(double(W) / bw);
        const float qh = static_cast<float>(double(H) / bh);
        const float wt = float(W * tx), ht = float(H * ty);
        if (qw < qh) {  // the height limits
            const float k = static_cast<float>(double(bh) / H);
            frame_.width = k * wt;
            frame_.left = (VW - frame_.width) / 2;
            frame_.top = (VH - k * ht) / 2;
            // k*ht equals bh*ty, which is VH when setView got this same view. So top comes out 0
            // and the frame spans the full height; the width branch mirrors this.
            frame_.height = VH;
        } else {  // the width limits
            const float k = static_cast<float>(double(bw) / W);
            frame_.height = k * ht;
            frame_.left = (VW - k * wt) / 2;
            frame_.top = (VH - frame_.height) / 2;
            frame_.width = VW;
        }
    }
    visible_ = true;
    placeHandles();
}

void CropFrame::hide() { visible_ = false; }

// The handles are kHandleSize squares inside the frame's corners: 0 top-left, 1 top-right, 2
// bottom-left, 3 bottom-right. resize and applyRect depend on this order.
void CropFrame::placeHandles() {
    const CropRect& f = frame_;
    const float s = kHandleSize;
    handles_[0] = {f.left, f.top, s, s};
    handles_[1] = {f.left + f.width - s, f.top, s, s};
    handles_[2] = {f.left, f.top + f.height - s, s, s};
    handles_[3] = {f.left + f.width - s, f.top + f.height - s, s, s};
}

// Ignored outside crop mode and while a handle resize is running. A mask-1 press strictly inside
// the visible frame starts a move and keeps the frame's origin. Any other mask-1 press starts a
// new zero-size frame at the point.
void CropFrame::pressView(int mask, float x, float y, bool cropMode) {
    if (!cropMode || resizing_) return;
    const CropRect& f = frame_;
    const bool inside =
        mask == 1 && visible_ && f.left < x && x < float(f.left + f.width) && f.top < y && y < float(f.top + f.height);
    if (inside) {
        moving_ = true;
        drawing_ = false;
        downX_ = x;
        downY_ = y;
        startLeft_ = f.left;
        startTop_ = f.top;
    } else if (mask == 1) {
        drawing_ = true;
        moving_ = false;
        downX_ = x;
        downY_ = y;
        frame_.width = 0;
        frame_.height = 0;
        visible_ = true;
        placeHandles();
    }
}

// The right and bottom edges at the press stay fixed while a left or top handle moves. The index
// is not checked here; resize ignores values outside 0..3.
void CropFrame::pressHandle(int index) {
    resizing_ = true;
    anchorRight_ = frame_.width + frame_.left;
    anchorBottom_ = frame_.height + frame_.top;
    handle_ = index;
}

// Returns false only outside crop mode. Without mask 1 or a running gesture, only drawing ends and
// the handles are not placed again.
bool CropFrame::moveView(int mask, float x, float y, bool cropMode) {
    if (!cropMode) return false;
    if (mask == 1 && moving_) {
        move(x, y);
    } else if (mask == 1 && drawing_) {
        draw(x, y);
    } else if (mask == 1 && resizing_) {
        resize(x, y);
    } else {
        drawing_ = false;
        return true;
    }
    placeHandles();
    return true;
}

void CropFrame::releaseView(bool cropMode) {
    if (!cropMode) return;
    // Release ends every gesture; handle_ keeps its value until the next pressHandle.
    moving_ = drawing_ = resizing_ = false;
}

void CropFrame::move(float x, float y) {
    // The new origin is the one at the press plus the pointer's travel, rounded to whole twips,
    // then kept inside the view. With viewW 12000, width 8000, start 2000 and travel +3000: nx is
    // 5000, 5000+8000 >= 12000, so left becomes 4000.
    const long long nx = whole(float(startLeft_ + x - downX_));
    const long long ny = whole(float(startTop_ + y - downY_));
    if (nx < 0) frame_.left = 0;
    else if (viewW_ <= float(nx) + frame_.width) frame_.left = viewW_ - frame_.width;
    else frame_.left = float(nx);
    if (ny < 0) frame_.top = 0;
    else if (viewH_ <= float(ny) + frame_.height) frame_.top = viewH_ - frame_.height;
    else frame_.top = float(ny);
}

void CropFrame::fitToRatio(long long left, long long w, long long h) {
    // A negative size leaves the frame's previous size alone, which draw relies on when the
    // pointer is up or left of the press point.
    if (w < 0 || h < 0) return;
    const float r = ratio();
    if (r <= 0) {
        frame_.width = float(w);
        frame_.height = float(h);
        return;
    }
    const long long a = whole(float(float(h) * r));  // the width that goes with h
    const long long b = whole(float(float(w) / r));  // the height that goes with w
    // When the width matching h would reach the view's right edge, w wins and the height is
    // derived; otherwise h wins. With ratio 4/3, left 1000, w 3000, h 1500 and viewW 12000: a is
    // 2000, 1000+2000 < 12000, so the result is 2000x1500.
    if (double(viewW_) <= double(left) + double(a)) {
        frame_.width = float(w);
        frame_.height = float(b);
    } else {
        frame_.width = float(a);
        frame_.height = float(h);
    }
}

namespace {
// The pointer held between two limits: below the lower one it is the lower one, at or past the
// upper one the upper one (checked in that order, so a lower limit past the upper one wins).
float hold(float v, float lower, float upper) {
    // Example: hold(15000, 0, 12000) gives 12000, and hold(-5, 0, 12000) gives 0.
    if (v < lower) return lower;
    if (v >= upper) return upper;
    return v;
}
}  // namespace

void CropFrame::draw(float x, float y) {
    // The pointer is held inside the view before the frame's left and top are taken from it.
    x = hold(x, 0, viewW_);
    y = hold(y, 0, viewH_);
    // Up or left of the press point the candidate size is negative: the edge follows the
    // pointer and the frame keeps its size.
    frame_.left = downX_ < x ? downX_ : x;
    frame_.top = downY_ < y ? downY_ : y;
    fitToRatio(whole(frame_.left), whole(x - downX_), whole(y - downY_));
}

void CropFrame::resize(float x, float y) {
    if (handle_ < 0 || handle_ > 3) return;
    const bool leftEdge = handle_ == 0 || handle_ == 2;  // the left edge follows the pointer
    const bool topEdge = handle_ == 0 || handle_ == 1;
    // Left and top handles hold the pointer between 0 and the fixed right or bottom edge. Right
    // and bottom handles hold it between the current left or top and the view's edge, so no size
    // goes negative.
    x = leftEdge ? hold(x, 0, anchorRight_) : hold(x, frame_.left, viewW_);
    y = topEdge ? hold(y, 0, anchorBottom_) : hold(y, frame_.top, viewH_);
    if (leftEdge) frame_.left = x;
    if (topEdge) frame_.top = y;
    const float w = leftEdge ? anchorRight_ - x : x - frame_.left;
    const float h = topEdge ? anchorBottom_ - y : y - frame_.top;
    // The ratio sets the size from the new left and top: the opposite corner may shift.
    fitToRatio(whole(frame_.left), whole(w), whole(h));
}

// The rectangle runs from handle 0's top-left to handle 3's bottom-right, which are the frame's
// corners when placeHandles last ran, clipped to the view. Nothing is returned when the frame is
// hidden or when clipping leaves no area.
std::optional<CropRect> CropFrame::applyRect() const {
    if (!visible_) return std::nullopt;
    float L = handles_[0].left, T = handles_[0].top;
    float R = handles_[3].left + handles_[3].width, B = handles_[3].top + handles_[3].height;
    L = std::clamp(L, 0.0f, viewW_);
    T = std::clamp(T, 0.0f, viewH_);
    R = std::clamp(R, 0.0f, viewW_);
    B = std::clamp(B, 0.0f, viewH_);
    // The negated tests also reject NaN edges.
    if (!(R > L) || !(B > T)) return std::nullopt;
    return CropRect{L, T, R - L, B - T};
}

}  // namespace albix::ui

// The editor side: the crop panel's commands and the frame's widgets.

namespace albix::ui {

// CropFrame holds no widgets, so after every change of the frame this copies it and its handles
// onto ShapeCrop and PictureCrop, in twips, raising each handle.
void PhotoEditor::syncCropWidgets() {
    const CropFrame& c = crop_;
    const CropRect f = c.frame();
    platform::forms::placeTwips(c_.ShapeCrop, f.left, f.top, f.width, f.height, s_.placer.twipsPerPixelX(),
                                s_.placer.twipsPerPixelY());
    c_.ShapeCrop->setVisible(c.visible());
    for (int i = 0; i < 4; ++i) {
        const CropRect h = c.handle(i);
        QFrame* p = c_.PictureCrop[size_t(i)];
        platform::forms::placeTwips(p, h.left, h.top, h.width, h.height, s_.placer.twipsPerPixelX(),
                                    s_.placer.twipsPerPixelY());
        p->setVisible(c.handlesVisible());
        p->raise();
    }
    c_.ShapeCrop->repaint();
}

void PhotoEditor::writeCropSizeText() {
    const std::string text = cropSizeText(
        crop_.frame(), float(pixelScaleX_ / s_.placer.twipsPerPixelX()),
        float(pixelScaleY_ / s_.placer.twipsPerPixelY()), albix::startup::gui::ResText(267).toStdString(),
        albix::startup::gui::ResText(268).toStdString(), s_.model.album().CropSize, s_.editorPhoto.Showindex);
    c_.SkinLabel2->setText(QString::fromStdString(text));
}

void PhotoEditor::SetupCropFrame(const std::string& slotSize) {
    // Nothing happens without an image or with an unreadable slot size. setView comes before
    // placeDefault, which centres the frame with viewW_ and viewH_.
    if (view_.empty() || !crop_.setSlot(slotSize)) return;
    crop_.setView(float(view_.width() * s_.placer.twipsPerPixelX()),
                  float(view_.height() * s_.placer.twipsPerPixelY()));
    crop_.placeDefault(view_.width(), view_.height(), s_.placer.twipsPerPixelX(), s_.placer.twipsPerPixelY());
    syncCropWidgets();
    writeCropSizeText();
}

void PhotoEditor::CmdCut_Click() {
    s_.editorPhoto.Showindex = int16_t(index_);
    if (!slotHasSize(s_.model.album().CropSize, s_.editorPhoto.Showindex)) return;
    // The size is parsed here too, so the panel is not shown for an entry that SetupCropFrame
    // would silently refuse.
    if (!parseSlotSize(s_.model.album().CropSize[size_t(s_.editorPhoto.Showindex) - 1])) return;
    c_.frame3->show();
    Command7_Click();
    c_.frame3->raise();
}

void PhotoEditor::Command7_Click() {
    s_.editorPhoto.Showindex = int16_t(index_);
    if (!slotHasSize(s_.model.album().CropSize, s_.editorPhoto.Showindex)) return;
    SetupCropFrame(s_.model.album().CropSize[size_t(s_.editorPhoto.Showindex) - 1]);
}

// Cancel hides the frame and the panel and leaves the view unchanged.
void PhotoEditor::Command9_Click() {
    crop_.hide();
    syncCropWidgets();
    c_.frame3->hide();
}

void PhotoEditor::Command10_Click() {
    const std::optional<CropRect> r = crop_.applyRect();
    if (r && !view_.empty()) {
        const float tx = float(s_.placer.twipsPerPixelX()), ty = float(s_.placer.twipsPerPixelY());
        const float sx = float(pixelScaleX_ / s_.placer.twipsPerPixelX()),
                    sy = float(pixelScaleY_ / s_.placer.twipsPerPixelY());
        // sx and sy turn twips into photo pixels, so these are the crop in the photo's own pixels.
        float fl = r->left * sx, ft = r->top * sy, fw = r->width * sx, fh = r->height * sy;
        // The save rounds each number; the rectangle is kept inside the photo as it will be then.
        using platform::forms::roundHalfEven;
        const int xl = roundHalfEven(fl), yt = roundHalfEven(ft);
        // With fullWidth_ 1000, xl 801 and fw 200.4: 801+200 > 1000, so fw becomes 199.
        if (xl + roundHalfEven(fw) > fullWidth_) fw = float(fullWidth_ - xl);
        if (yt + roundHalfEven(fh) > fullHeight_) fh = float(fullHeight_ - yt);
        // Nothing is recorded that the save could not cut: under a pixel of the photo or of the view.
        const bool usable = roundHalfEven(fw) >= 1 && roundHalfEven(fh) >= 1 && roundHalfEven(r->width / tx) >= 1 &&
                            roundHalfEven(r->height / ty) >= 1;
        platform::imaging::Image cut = view_;
        // The view is cropped in view pixels (twips / tx) on a copy, so a failed crop leaves view_
        // as it was.
        if (usable && cut.crop(r->left / tx, r->top / ty, r->width / tx, r->height / ty)) {
            view_ = std::move(cut);
            // The full size becomes the rounded size of the cut, so a later crop is clamped
            // against the cropped photo.
            fullWidth_ = roundHalfEven(fw);
            fullHeight_ = roundHalfEven(fh);
            showEditorView();
            // The step keeps the unrounded values, each written with up to seven significant
            // digits by formatSingle.
            addEditStep("CROP," + formatSingle(fl) + "," + formatSingle(ft) + "," + formatSingle(fw) + "," +
                        formatSingle(fh));
        }
    }
    // The frame and the panel close whether or not the crop was applied.
    crop_.hide();
    syncCropWidgets();
    c_.frame3->hide();
}

}  // namespace albix::ui
