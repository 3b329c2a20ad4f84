/*
 * Builds the about box at fixed positions, tags its widgets for the text loader, and wires the
 * address labels to open their targets. ClickLabel turns a left-button release inside its own
 * rectangle into a clicked signal. The constructor connects each of the three Label1 entries to
 * Label1_Click with its own index, and only indexes 1 and 2 act. Texts are loaded once every
 * widget exists, and the optional skin is applied after that.
 */
#include "albix/startup/gui/about_dialog.h"

#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "platform/forms/drawn_images.h"
#include "platform/forms/external_open.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"

#include <QMouseEvent>
#include <QPushButton>

namespace albix::startup::gui {

using platform::forms::setTag;

void ClickLabel::mouseReleaseEvent(QMouseEvent* e) {
    // The base handler runs first, so the usual label behaviour is kept.
    QLabel::mouseReleaseEvent(e);
    // Because the release must fall inside the label, a press that is dragged off and released
    // elsewhere is not a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

frmAboutme::frmAboutme(platform::forms::Skin* skin2, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAboutme");
    setModal(true);
    setWindowTitle("About");
    setTag(this, "106");
    setFixedSize(440, 300);

    auto* picture = new QLabel(this);
    picture->setObjectName("Picture1");
    picture->setPixmap(platform::forms::albumPicture(QSize(120, 120)));
    picture->setGeometry(16, 16, 120, 120);

    labelProduct = new QLabel("Specialist Digital Album Design System", this);
    labelProduct->setObjectName("lblProductName");
    setTag(labelProduct, "182");
    labelProduct->setStyleSheet("font-size: 15px; font-weight: bold;");
    labelProduct->setGeometry(150, 16, 280, 24);
    auto* version = new QLabel("Version 3.00", this);
    version->setObjectName("lblVersion");
    version->setGeometry(150, 44, 280, 20);
    labelMaker = new QLabel("Albix", this);
    labelMaker->setObjectName("lblCompany");
    setTag(labelMaker, "144");
    labelMaker->setGeometry(150, 68, 280, 20);
    // Ids without a string: these keep the texts given here.
    labelDesigners = new QLabel(albix::startup::gui::ResText(albix::resources::text::kDesigners), this);
    labelDesigners->setObjectName("lblDesigners");
    setTag(labelDesigners, "1001");
    labelDesigners->setGeometry(150, 92, 280, 20);
    labelContact = new QLabel(QString::fromUtf8("支持：请访问下方网址"), this);
    labelContact->setObjectName("lblContact");
    setTag(labelContact, "1002");
    labelContact->setGeometry(150, 116, 280, 20);

    // The mail entry is shown without a "mailto:" prefix (this check is case-sensitive);
    // Label1_Click puts a prefix back when opening.
    const QString texts[3] = {QString::fromUtf8("联系方式"), makerAddress(),
                              makerMail().startsWith("mailto:") ? makerMail().mid(7) : makerMail()};
    for (int i = 0; i < 3; ++i) {
        auto* l = new ClickLabel(texts[i], this);
        l->setObjectName(QString("Label1_%1").arg(i));
        setTag(l, "1003");
        l->setGeometry(150, 150 + i * 24, 280, 20);
        // Only entries 1 and 2 are styled as links; entry 0 is connected too, but its click
        // returns false.
        if (i > 0) {
            l->setCursor(Qt::PointingHandCursor);
            l->setStyleSheet("color: #1f5fa8; text-decoration: underline;");
        }
        // The index is captured by value, so each label reports its own entry.
        connect(l, &ClickLabel::clicked, this, [this, i] { Label1_Click(i); });
        Label1[size_t(i)] = l;
    }

    cmdOK = new QPushButton("Ok", this);
    cmdOK->setObjectName("cmdOK");
    setTag(cmdOK, "143");
    cmdOK->setGeometry(330, 256, 90, 28);
    // As the default button, Ok is also pressed by Enter.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);

    // Texts are loaded after all tagged widgets exist, so each of them can receive its string; the
    // skin is then applied to the finished widgets.
    LoadFormTexts(this);
    if (skin2) skin2->applySkin(this);
    update();
}

bool frmAboutme::Label1_Click(int index) {
    if (index == 1) return platform::forms::openAddress(makerAddress(), addressOpener);
    if (index == 2) {
        QString mail = makerMail();
        // This prefix test ignores case, so "MAILTO:x" is used unchanged rather than getting a
        // second prefix.
        if (!mail.startsWith("mailto:", Qt::CaseInsensitive)) mail = "mailto:" + mail;
        return platform::forms::openAddress(mail, addressOpener);
    }
    return false;
}

}  // namespace albix::startup::gui
