#pragma once
// What a program's label shows, drawn by the test's own Qt in the same font and style: where a
// program offers no way to read a label's text, the picture of its region is compared with this.
// Needs a QApplication.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

namespace support::xvfb {

// A QLabel of that size showing `text`, with the label's alignment and style sheet.
QImage labelPicture(const QString& text, QSize size, Qt::Alignment alignment, const QString& styleSheet = {});

// Pixels of `region` in `shot` that differ from `expected` by more than `tolerance` in a channel;
// every pixel of the region when the sizes differ.
int differingPixels(const QImage& shot, QRect region, const QImage& expected, int tolerance);

// "" when `region` of `shot` shows `expected` (a few pixels of antialiasing aside), else what differs;
// the two pictures are saved beside `file` ("<file>.got.png", "<file>.want.png") for a look.
std::string showsPicture(const QImage& shot, QRect region, const QImage& expected, const std::string& file);

}  // namespace support::xvfb
