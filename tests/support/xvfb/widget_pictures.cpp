/*
 * Draws reference pictures of labels with the test's own Qt and compares them pixel by pixel with
 * a region of a screenshot. labelPicture sets up a QLabel, and pictureOf sizes it and grabs it as
 * RGB32. differingPixels counts the pixels that are off by more than a tolerance in some channel.
 * showsPicture lets up to kStray such pixels pass; past that it saves both pictures and returns a
 * message.
 */
#include "tests/support/xvfb/widget_pictures.h"

#include <QLabel>
#include <cstdlib>

namespace support::xvfb {

namespace {
QImage pictureOf(QWidget& w, QSize size) {
    w.resize(size);
    w.ensurePolished();
    // Converting to RGB32 gives both pictures one pixel format, so pixel() values from the shot
    // and the reference compare directly.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
}  // namespace

QImage labelPicture(const QString& text, QSize size, Qt::Alignment alignment, const QString& styleSheet) {
    QLabel label(text);
    label.setAlignment(alignment);
    if (!styleSheet.isEmpty()) label.setStyleSheet(styleSheet);
    return pictureOf(label, size);
}

int differingPixels(const QImage& shot, QRect region, const QImage& expected, int tolerance) {
    // A null shot, a size mismatch, or a region reaching outside the shot counts every pixel as
    // differing; a 40x10 region then gives 400.
    if (shot.isNull() || expected.size() != region.size() || !shot.rect().contains(region))
        return region.width() * region.height();
    int n = 0;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x) {
            const QRgb a = shot.pixel(region.x() + x, region.y() + y), b = expected.pixel(x, y);
            // Each pixel adds 0 or 1, however many channels are off; with tolerance 24, a red step
            // of 25 counts and a step of 24 does not.
            n += std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
                 std::abs(qBlue(a) - qBlue(b)) > tolerance;
        }
    return n;
}

namespace {
// Antialiased edges may round a step apart; a wrong or missing character changes dozens of pixels.
constexpr int kTolerance = 24, kStray = 2;

std::string saveDifference(const QImage& shot, QRect region, const QImage& expected, const std::string& file, int off) {
    // With no shot only the expected picture is saved.
    if (!shot.isNull()) shot.copy(region).save(QString::fromStdString(file + ".got.png"));
    expected.save(QString::fromStdString(file + ".want.png"));
    return std::to_string(off) + " of " + std::to_string(region.width() * region.height()) +
           " pixels differ (pictures beside " + file + ")";
}

}  // namespace

std::string showsPicture(const QImage& shot, QRect region, const QImage& expected, const std::string& file) {
    const int off = differingPixels(shot, region, expected, kTolerance);
    // With kStray 2, at most two differing pixels still pass with "".
    return off <= kStray ? "" : saveDifference(shot, region, expected, file, off);
}

}  // namespace support::xvfb
