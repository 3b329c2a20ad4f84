#pragma once
// Our own drawn images: button pictures by name, the pointer resources and the splash picture.

#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace platform::forms {

// The names a button image can be asked for.
QStringList buttonImageNames();

// The picture for a button image name; a null pixmap for an unknown name.
QPixmap buttonImage(const QString& name, QSize size = QSize(32, 32));

struct PointerResource {
    QPixmap image;
    QPoint hotSpot;
};

// Cursors 101 (drop allowed), 102 (photo hand), 103 (drag started), 104 (drop refused).
// Icon resources use their own ids: icon 101 is the rotate pointer. Unknown ids give a null image.
PointerResource cursorResource(int id);
PointerResource iconResource(int id);
QCursor resourceCursor(int id);
QCursor resourceIconCursor(int id);

// The splash and about picture: a drawn photo-album motif.
QPixmap albumPicture(QSize size);

}  // namespace platform::forms
