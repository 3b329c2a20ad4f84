/*
 * Keeps the placeholder's movie path, play flag and frame, and paints the movie's file name, or
 * the preview text when there is none or it is "STOP".
 */
#include "albix/ui/preview_control.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"

#include <QFileInfo>
#include <QPainter>

namespace albix::ui {

PlaceholderPreview::PlaceholderPreview(QWidget* parent) : QWidget(parent) { setObjectName("moviePreview"); }

void PlaceholderPreview::setMovie(const std::string& path) {
    // "STOP" names no file: the placeholder then shows nothing; the text reads back as written.
    movie_ = path;
    // A new movie starts stopped at frame 0, and each change repaints.
    playing_ = false;
    frame_ = 0;
    update();
}

void PlaceholderPreview::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), QColor(24, 30, 40));
    g.setPen(QColor(170, 185, 205));
    // Only the name part shows: for example, /a/b/show.swf paints as show.swf.
    QString text = (movie_.empty() || movie_ == "STOP") ? albix::startup::gui::ResText(albix::resources::text::kPreview)
                                                        : QFileInfo(QString::fromStdString(movie_)).fileName();
    g.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace albix::ui
