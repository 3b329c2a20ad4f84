/*
 * Draws every image with QPainter at request time: the button pictures by name, the cursor and
 * icon resources by id, and the album picture. Helpers in the anonymous namespace draw shared
 * shapes (triangles, a curved arrow, a folder, a photo, an arrow pointer with an optional badge)
 * into a rectangle they are given. The public functions choose the helper and the rectangle. The
 * resource functions return an image with its hot spot, and the cursor wrappers turn a null image
 * into the standard arrow.
 */
#include "platform/forms/drawn_images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace platform::forms {

namespace {
const QColor kInk(40, 52, 74);
const QColor kAccent(58, 130, 200);

// A new QPixmap has undefined pixels; filling it with transparent lets everything left unpainted
// show through.
QPixmap blank(QSize size) {
    QPixmap p(size);
    p.fill(Qt::transparent);
    return p;
}

// The triangle's point sits at the vertical middle of r; right puts it on the right edge,
// otherwise on the left.
void triangle(QPainter& g, QRectF r, bool right) {
    QPolygonF t;
    if (right) t << r.topLeft() << QPointF(r.right(), r.center().y()) << r.bottomLeft();
    else t << r.topRight() << QPointF(r.left(), r.center().y()) << r.bottomRight();
    g.drawPolygon(t);
}

void arcArrow(QPainter& g, QRectF r, bool clockwise) {
    // Pen width and inset scale with r, so the arrow keeps its proportions at any size; at 32 wide
    // the pen is about 3.6.
    QPen pen(kInk, r.width() / 9.0, Qt::SolidLine, Qt::RoundCap);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    QRectF c = r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18);
    // Qt arc angles are in sixteenths of a degree, counterclockwise from three o'clock, and a
    // negative span draws clockwise. Clockwise runs from 60° through 280° to -220°; the other way
    // mirrors it from 120°.
    int start = clockwise ? 60 * 16 : 120 * 16;
    int span = clockwise ? -280 * 16 : 280 * 16;
    g.drawArc(c, start, span);
    // The end angle in radians. Clockwise: (960 − 4480) / 16 = −220°, cos ≈ −0.77 and sin ≈ 0.64.
    // With y growing downward, hence the minus, the tip lies left of and above the centre.
    double endDeg = (start + span) / 16.0 * M_PI / 180.0;
    QPointF tip(c.center().x() + c.width() / 2 * std::cos(endDeg), c.center().y() - c.height() / 2 * std::sin(endDeg));
    double s = r.width() * 0.16;
    g.setPen(Qt::NoPen);
    g.setBrush(kInk);
    double dir = clockwise ? -1 : 1;
    // Head pointing along the arc's direction at its end.
    QPointF tangent(-std::sin(endDeg) * dir, -std::cos(endDeg) * dir);
    // normal is the tangent turned a right angle. The head's point lies 1.2 s ahead of the tip,
    // and its base reaches s to either side.
    QPointF normal(tangent.y(), -tangent.x());
    QPolygonF head;
    head << tip + tangent * s * 1.2 << tip + normal * s << tip - normal * s;
    g.drawPolygon(head);
}

// The tab runs along a line a quarter of the way down for 40% of the width. It then slopes to the
// body's top at 38% height, and the path closes back at the left edge.
void folder(QPainter& g, QRectF r) {
    g.setPen(QPen(kInk, 1.5));
    g.setBrush(QColor(240, 200, 90));
    QPainterPath p;
    p.moveTo(r.left(), r.top() + r.height() * 0.25);
    p.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.25);
    p.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.38);
    p.lineTo(r.right(), r.top() + r.height() * 0.38);
    p.lineTo(r.right(), r.bottom());
    p.lineTo(r.left(), r.bottom());
    p.closeSubpath();
    g.drawPath(p);
}

void photo(QPainter& g, QRectF r) {
    g.setPen(QPen(kInk, 1));
    g.setBrush(Qt::white);
    g.drawRect(r);
    // A 2-pixel white margin is kept inside the outline, and the sky gradient fills the rest from
    // top to bottom.
    QRectF in = r.adjusted(2, 2, -2, -2);
    QLinearGradient sky(in.topLeft(), in.bottomLeft());
    sky.setColorAt(0, QColor(150, 200, 240));
    sky.setColorAt(1, QColor(220, 240, 255));
    g.fillRect(in, sky);
    QPolygonF hill;
    hill << in.bottomLeft() << QPointF(in.left() + in.width() * 0.4, in.top() + in.height() * 0.45)
         << QPointF(in.left() + in.width() * 0.7, in.bottom() - in.height() * 0.2) << in.bottomRight();
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(90, 160, 90));
    g.drawPolygon(hill);
}

// Draws on a fixed grid: the arrow takes about 12 by 20 pixels at the top left, and the badge is a
// 16-pixel circle at (14, 14). The picture is therefore whole only at 30 by 30 or more; the
// callers pass 32.
QPixmap arrowPointer(QSize size, bool withBadge, QColor badge, bool refuse) {
    QPixmap p = blank(size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPolygonF arrow;
    arrow << QPointF(1, 1) << QPointF(1, 17) << QPointF(5, 13) << QPointF(8, 20) << QPointF(10, 19) << QPointF(7, 12)
          << QPointF(12, 12);
    g.setPen(QPen(Qt::black, 1));
    g.setBrush(Qt::white);
    g.drawPolygon(arrow);
    if (withBadge) {
        QRectF b(14, 14, 16, 16);
        g.setBrush(badge);
        g.drawEllipse(b);
        g.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        // refuse draws one diagonal stroke across the badge; otherwise it draws a plus.
        if (refuse) {
            g.drawLine(b.topLeft() + QPointF(4, 4), b.bottomRight() - QPointF(4, 4));
        } else {
            g.drawLine(QPointF(b.center().x(), b.top() + 4), QPointF(b.center().x(), b.bottom() - 4));
            g.drawLine(QPointF(b.left() + 4, b.center().y()), QPointF(b.right() - 4, b.center().y()));
        }
    }
    return p;
}
}  // namespace

// This list also gates buttonImage: a name absent here gives a null pixmap even if a branch below
// draws it.
QStringList buttonImageNames() {
    return {"Play", "Pause", "Stop",     "FF",      "BK",     "Full",
            "Left", "Right", "Picright", "Picleft", "Return", "FolderButton"};
}

QPixmap buttonImage(const QString& name, QSize size) {
    if (!buttonImageNames().contains(name)) return {};
    QPixmap p = blank(size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QRectF r(0, 0, size.width(), size.height());
    // m is r inset by 22% on each side; at 32 by 32 it spans 7.04 to 24.96.
    QRectF m = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
    g.setPen(Qt::NoPen);
    g.setBrush(kInk);
    if (name == "Play") {
        triangle(g, m, true);
    } else if (name == "Pause") {
        // Each bar is a third of m's width, so the gap between them is the middle third.
        double w = m.width() / 3;
        g.drawRect(QRectF(m.left(), m.top(), w, m.height()));
        g.drawRect(QRectF(m.right() - w, m.top(), w, m.height()));
    } else if (name == "Stop") {
        g.drawRect(m);
    } else if (name == "FF" || name == "BK") {
        bool right = name == "FF";
        // Two triangles, each half of m, both pointing right for FF and left for BK.
        QRectF a(m.left(), m.top(), m.width() / 2, m.height());
        QRectF b(m.center().x(), m.top(), m.width() / 2, m.height());
        triangle(g, a, right);
        triangle(g, b, right);
    } else if (name == "Full") {
        // Four corner brackets with arms 35% of m's width, stroked rather than filled.
        g.setPen(QPen(kInk, r.width() / 12.0, Qt::SolidLine, Qt::SquareCap));
        g.setBrush(Qt::NoBrush);
        double k = m.width() * 0.35;
        g.drawPolyline(QPolygonF{m.topLeft() + QPointF(0, k), m.topLeft(), m.topLeft() + QPointF(k, 0)});
        g.drawPolyline(QPolygonF{m.topRight() + QPointF(-k, 0), m.topRight(), m.topRight() + QPointF(0, k)});
        g.drawPolyline(QPolygonF{m.bottomLeft() + QPointF(0, -k), m.bottomLeft(), m.bottomLeft() + QPointF(k, 0)});
        g.drawPolyline(QPolygonF{m.bottomRight() + QPointF(-k, 0), m.bottomRight(), m.bottomRight() + QPointF(0, -k)});
    } else if (name == "Left" || name == "Right") {
        // The editor's left turn is the clockwise one ("ROTATE-90"), its right turn the other.
        arcArrow(g, r, name == "Left");
    } else if (name == "Picright" || name == "Picleft") {
        // The accent brush, and the triangle narrowed by 15% of m on each side.
        g.setBrush(kAccent);
        triangle(g, m.adjusted(m.width() * 0.15, 0, -m.width() * 0.15, 0), name == "Picright");
    } else if (name == "Return") {
        g.setPen(QPen(kInk, r.width() / 10.0, Qt::SolidLine, Qt::RoundCap));
        g.setBrush(Qt::NoBrush);
        QPainterPath path;
        // The stem rises from the bottom right to the middle, then runs left to overlap the filled
        // head, which is 35% of m wide at the left edge.
        path.moveTo(m.right(), m.bottom());
        path.lineTo(m.right(), m.center().y());
        path.lineTo(m.left() + m.width() * 0.25, m.center().y());
        g.drawPath(path);
        g.setPen(Qt::NoPen);
        g.setBrush(kInk);
        g.drawPolygon(QPolygonF{QPointF(m.left(), m.center().y()),
                                QPointF(m.left() + m.width() * 0.35, m.center().y() - m.height() * 0.3),
                                QPointF(m.left() + m.width() * 0.35, m.center().y() + m.height() * 0.3)});
    } else if (name == "FolderButton") {
        // folder sets its own pen and fill, replacing the ink brush set above.
        folder(g, m);
    }
    return p;
}

// Cursors are 32 by 32. Ids match exactly, and any other id yields an empty resource with a null
// image.
PointerResource cursorResource(int id) {
    const QSize s(32, 32);
    switch (id) {
    // Hot spot (1, 1) is the arrow's tip, the first point of its polygon.
    case 101: return {arrowPointer(s, true, QColor(40, 150, 60), false), QPoint(1, 1)};
    case 102: {
        // A pointing hand drawn as a rounded glove outline; the finger tip is the hot spot.
        QPixmap p = blank(s);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(Qt::black, 1.2));
        g.setBrush(Qt::white);
        QPainterPath hand;
        hand.addRoundedRect(QRectF(9, 2, 5, 16), 2.5, 2.5);  // index finger
        hand.addRoundedRect(QRectF(6, 13, 17, 14), 4, 4);    // palm
        // simplified merges finger and palm into one outline, so no seam is stroked where they
        // overlap.
        g.drawPath(hand.simplified());
        g.drawLine(QPointF(14, 15), QPointF(14, 19));
        g.drawLine(QPointF(18, 15), QPointF(18, 19));
        // The hot spot is at the top of the finger, which spans x 9 to 14.
        return {p, QPoint(11, 2)};
    }
    case 103: {
        // The arrow without a badge, with the photo painted over the lower right where a badge
        // would sit.
        QPixmap p = arrowPointer(s, false, {}, false);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        photo(g, QRectF(13, 15, 17, 13));
        return {p, QPoint(1, 1)};
    }
    case 104: return {arrowPointer(s, true, QColor(200, 50, 40), true), QPoint(1, 1)};
    default: return {};
    }
}

PointerResource iconResource(int id) {
    // Only icon 101 exists; it is the Left button picture, with its hot spot at the centre.
    if (id != 101) return {};
    QPixmap p = buttonImage("Left", QSize(32, 32));
    return {p, QPoint(16, 16)};
}

QCursor resourceCursor(int id) {
    PointerResource r = cursorResource(id);
    // An unknown id falls back to the standard arrow, so the caller still gets a usable cursor.
    if (r.image.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(r.image, r.hotSpot.x(), r.hotSpot.y());
}

QCursor resourceIconCursor(int id) {
    PointerResource r = iconResource(id);
    if (r.image.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(r.image, r.hotSpot.x(), r.hotSpot.y());
}

QPixmap albumPicture(QSize size) {
    // No transparent fill is needed, because the gradient covers the whole pixmap first.
    QPixmap p(size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, size.width(), size.height());
    bg.setColorAt(0, QColor(34, 64, 110));
    bg.setColorAt(1, QColor(90, 150, 210));
    g.fillRect(p.rect(), bg);
    // Three photos fanned out like an open album.
    double w = size.width() * 0.28, h = w * 0.75;
    // A photo is 28% of the width and three quarters as high; 400 wide gives 112 by 84.
    QPointF c(size.width() * 0.5, size.height() * 0.5);
    for (int i = -1; i <= 1; ++i) {
        g.save();
        // Translating then rotating turns each photo about its own centre, and save and restore
        // keep each transform off the next. With i from −1 to 1, the centres are 0.55 w apart and
        // the turns are −12°, 0° and 12°.
        g.translate(c + QPointF(i * w * 0.55, 0));
        g.rotate(i * 12.0);
        photo(g, QRectF(-w / 2, -h / 2, w, h));
        g.restore();
    }
    return p;
}

}  // namespace platform::forms
