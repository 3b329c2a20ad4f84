#pragma once
// Draws a movie's display list with QPainter into a QImage, anti-aliased. The stage is scaled
// "show all": as large as fits the target, centred, the rest of the target in the background
// colour. Decoded bitmaps and built outlines are kept per character, so a frame after the first
// costs only the drawing.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/picture_drawer.h"
#include "platform/swf/text/text_layout.h"

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;
class QPen;

namespace platform::swf::render {

class VideoDecoder;

// The stage quality a movie is shown at: low draws without anti-aliasing and without smoothing
// bitmaps.
enum class Quality { Low, Medium, High };

class Renderer {
public:
    explicit Renderer(std::shared_ptr<const Movie> movie);
    ~Renderer();

    const Movie& movie() const { return *movie_; }

    // Draws `state` over the whole of `target` (any size and any 32-bit format).
    void render(const DisplayState& state, QImage& target);
    // The same into a new image of `size`, shrunk to the largest frame the movie's limits allow.
    QImage render(const DisplayState& state, QSize size, QImage::Format format = QImage::Format_RGB32);

    void setQuality(Quality quality) { quality_ = quality; }
    Quality quality() const { return quality_; }

    // Stage (twips) to target pixels for "show all" into `size`.
    QTransform stageTransform(QSize size) const;

    // The decoded picture of a bitmap character (premultiplied ARGB or RGB32), null when it cannot
    // be decoded. Kept once decoded.
    const QImage& bitmapImage(uint16_t id);
    // The decoder of a video character (made on first use), for its pictures and warnings.
    VideoDecoder& videoDecoder(const VideoStream& video);
    // Bytes of decoded pictures kept at most (one picture larger than this is still drawn).
    void setCacheBudget(uint64_t bytes) { cacheBudget_ = bytes; }
    uint64_t cachedBytes() const { return cachedBytes_; }
    // Objects placed as cached bitmaps: how often one was drawn into its bitmap (the other times
    // its bitmap was reused), and the bytes those bitmaps hold.
    uint64_t cachedPictureDraws() const { return cachedPictureDraws_; }
    uint64_t cachedPictureBytes() const { return cachedPictureBytes_; }

    // Draws one object over `target` (premultiplied ARGB), 20 twips to the pixel, inside `clip`:
    // what a script's BitmapData.draw asks for.
    void drawInto(QImage& target, const DisplayObject& obj, const QRect& clip, bool smooth);

private:
    struct BuiltLayer {
        std::vector<QPainterPath> fills;
        std::vector<QPainterPath> lines;
    };
    struct BuiltShape {
        std::vector<BuiltLayer> layers;
        QPainterPath outline;  // every fill together, for clipping by this shape
    };
    struct TintedBitmap {
        ColorTransform transform;
        QImage image;
    };

    static constexpr int kMaxNesting = 16;
    static constexpr int kMaxPad = 1024;                             // pixels a clipped bitmap's edges are repeated
    static constexpr uint64_t kMaxLayerPixels = uint64_t(16) << 20;  // one offscreen layer

    // Anti-aliasing and bitmap smoothing as the quality asks.
    void applyQuality(QPainter& p) const;
    const BuiltShape* builtShape(uint16_t id);
    BuiltShape build(const Shape& shape) const;
    // The shape an object shows (a shape, or a morph at its ratio) and its built outlines.
    bool resolve(const DisplayObject& obj, const Shape*& shape, const BuiltShape*& built);
    void drawList(QPainter& p, const DisplayState& list, const QTransform& parent, const ColorTransform& parentCx,
                  const QPainterPath* outerClip, int nesting);
    void drawObject(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                    const QPainterPath* clip, int nesting);
    // An object with filters or a blend mode of its own, drawn through a layer of its own.
    void drawInLayer(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                     const QPainterPath* clip, int nesting);
    // drawObject inside `clip`; where `byMask` says the clip is a mask's, its edges anti-aliased
    // above low quality.
    void drawMasked(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                    const QPainterPath* clip, bool byMask, int nesting);
    // Where an object can draw, in device coordinates; nullopt when that is not known. `slack`
    // pixels are added round what is drawn (hairlines may stand a pixel beyond the bounds).
    std::optional<QRectF> deviceBounds(const DisplayObject& obj, const QTransform& toDevice, int nesting,
                                       double slack = 1);
    // The area an object covers, in device coordinates (for masks).
    QPainterPath outline(const DisplayObject& obj, const QTransform& toDevice, int nesting);
    // The area two masks (device coordinates) both let through: at low quality the pixels both
    // let through.
    QPainterPath intersectedMasks(const QPainterPath& a, const QPainterPath& b) const;
    // `own` is the shape's placement, whose scale lines with no-scale styles keep out.
    void drawShape(QPainter& p, const Shape& shape, const BuiltShape& built, const QTransform& toDevice,
                   const ColorTransform& cx, const QTransform& own);
    void fillPath(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QTransform& toDevice,
                  const ColorTransform& cx);
    // A gradient's colours over the device pixels of `area` (premultiplied), each pixel's centre
    // looked up where gradientRatio puts it; null, with `flat` set, where it shows one colour.
    QImage gradientPicture(const FillStyle& fill, const ColorTransform& cx, const QTransform& toDevice,
                           const QRect& area, QColor& flat) const;
    // A gradient fill drawn pixel by pixel: `path` filled with its picture.
    void paintGradient(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QTransform& toDevice,
                       const ColorTransform& cx);
    // A hairline of a gradient: `path` stroked with `pen` showing the gradient's picture.
    void strokeGradient(QPainter& p, const QPainterPath& path, const QPen& pen, const FillStyle& fill,
                        const QTransform& toDevice, const ColorTransform& cx);
    void paintBitmap(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QImage& image,
                     const QTransform& toDevice, double opacity);
    // `inField`: the glyphs of a text field, whose colour tints white ink in 8.8 fixed point.
    void drawText(QPainter& p, const Text& text, const QTransform& toDevice, const ColorTransform& cx,
                  bool inField = false);
    // A glyph's outline and where it lands (nullptr for none), from its text's transform to the device.
    const QPainterPath* glyphOutline(const Text::Glyph& g, const QTransform& textToDevice, QTransform& glyphToDevice);
    // The area a text's glyphs cover on the device, for masks.
    QPainterPath glyphsOutline(const Text& text, const QTransform& toDevice);
    // A field showing the text a script set.
    EditText fieldShown(const EditText& field, const std::u32string& text, bool html) const;
    // How a field shows: its area, and text in system fonts laid out with its corner on the device
    // and the height its lines may take.
    struct FieldLook {
        QRectF box;
        std::optional<DeviceTextLayout> text;
        std::optional<std::pair<QPointF, double>> place;
    };
    FieldLook fieldLook(const EditText& field, const QTransform& toDevice) const;
    // A text field: border and background, then its glyphs or its text in system fonts, clipped to
    // the field.
    void drawField(QPainter& p, const EditText& field, const QTransform& toDevice, const ColorTransform& cx);
    void drawVideo(QPainter& p, const VideoStream& video, uint16_t frame, const QTransform& toDevice,
                   const ColorTransform& cx, const QPainterPath* clip);
    // An object placed as a cached bitmap: drawn once into a picture of its own, which is reused
    // while it shows the same and moves by whole pixels. False when it is to be drawn directly.
    bool drawCachedPicture(QPainter& p, const DisplayObject& obj, const QTransform& toDevice, const ColorTransform& cx,
                           const QPainterPath* clip, int nesting);
    const QImage& tinted(uint16_t id, const QImage& base, const ColorTransform& cx);
    const QImage* findTinted(uint16_t id, const ColorTransform& cx) const;
    // `image` halved `level` times (level 0: itself), the halvings kept per image.
    const QImage& shrunk(const QImage& image, int level);

    std::shared_ptr<const Movie> movie_;
    Quality quality_ = Quality::High;
    double filterScale_ = 1;     // device pixels to a stage pixel
    bool inBlendLayer_ = false;  // drawing inside the layer of a parent with a blend mode
    // While an alpha-mode layer is drawn: the pixels where only a gradient's transparent colours fell,
    // which the reference pictures leave whole below the layer (the layer's own picture is `keepFor_`).
    QImage* gradientHoles_ = nullptr;
    const QPaintDevice* keepFor_ = nullptr;
    std::unordered_map<uint16_t, BuiltShape> shapes_;
    struct CachedBitmap {
        QImage image;
        uint64_t lastUse = 0;
    };
    std::unordered_map<uint16_t, CachedBitmap> bitmaps_;
    uint64_t cachedBytes_ = 0;
    uint64_t useClock_ = 0;
    uint64_t cacheBudget_ = uint64_t(512) << 20;
    std::unordered_map<uint16_t, std::vector<TintedBitmap>> tinted_;
    std::unordered_map<qint64, std::vector<QImage>> shrunk_;  // by QImage::cacheKey, halvings in order
    uint64_t shrunkBytes_ = 0;
    struct MorphFrame {
        Shape shape;
        BuiltShape built;
    };
    std::unordered_map<uint32_t, MorphFrame> morphs_;  // by id and ratio
    // Shapes drawn by scripts, kept alive while cached so their addresses stay theirs.
    std::unordered_map<const Shape*, std::pair<std::shared_ptr<const Shape>, BuiltShape>> drawn_;
    std::unordered_map<uint64_t, QPainterPath> glyphs_;           // by font and glyph
    std::unordered_map<const Text*, QPainterPath> textOutlines_;  // static texts as masks
    std::unordered_map<uint16_t, std::unique_ptr<VideoDecoder>> videos_;
    struct CachedPicture {
        DisplayObject content;  // as placed, without its matrix
        QTransform linear;      // the device transform without its whole pixels of offset
        ColorTransform transform;
        QPoint offset;  // the picture's corner from those whole pixels
        QImage image;
        uint64_t lastUse = 0;
    };
    std::unordered_map<uint16_t, std::vector<CachedPicture>> pictures_;  // by character
    uint64_t cachedPictureBytes_ = 0;
    uint64_t cachedPictureDraws_ = 0;
    static constexpr uint64_t kPictureBudget = uint64_t(128) << 20;
    static constexpr size_t kPicturesPerCharacter = 8;
    // Movies loaded into levels, each drawn by a renderer of its own.
    std::unordered_map<const Movie*, std::pair<std::shared_ptr<const Movie>, std::unique_ptr<Renderer>>> levels_;
};

QColor toQColor(Rgba c);

// The drawer a movie's scripts draw with (BitmapData.draw, loadBitmap): a renderer of its own for
// the movie. Programs that draw movies hand it to their timelines as ScriptHost::drawer.
std::unique_ptr<PictureDrawer> makeScriptDrawer(std::shared_ptr<const Movie> movie);

}  // namespace platform::swf::render
