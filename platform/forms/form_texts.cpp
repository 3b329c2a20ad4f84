/*
 * Fills a window's texts from a lookup by number. Each control carries a number, in a tag
 * property, item data or its tool tip; shownText adds 100 to it and asks the lookup. loadTexts
 * walks the window, its menu actions and its children, and skips controls that belong to other
 * top-level windows. loadControl decides by control type where the number is read and where the
 * text goes. strictId accepts only a whole 16-bit number, while leadingNumber reads the digits at
 * the front of a longer text.
 */
#include "platform/forms/form_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

namespace platform::forms {

namespace {
// The id a tool tip carried when it was first loaded, so that a loaded text starting with a
// digit is not taken for an id on the next run.
constexpr const char* kToolTipIdProperty = "albixToolTipId";

bool setCaptionProperty(QObject* o, const QString& text) {
    // Only a widget that declares a caption property gets one; setProperty alone would add a
    // dynamic property.
    if (o->metaObject()->indexOfProperty("caption") < 0) return false;
    return o->setProperty("caption", text);
}

void loadMenuActions(QWidget* w, const TextLookup& lookup) {
    for (QAction* a : w->actions()) {
        // Actions take their number from the help-context property. One without it, or with a
        // non-integer value, keeps its text, and submenus are walked either way.
        QVariant id = a->property(kHelpContextProperty);
        if (id.isValid()) {
            bool ok = false;
            int n = id.toInt(&ok);
            if (ok) {
                if (auto t = shownText(lookup, n)) a->setText(*t);
            }
        }
        if (a->menu()) loadMenuActions(a->menu(), lookup);
    }
}

void loadOther(QWidget* w, const TextLookup& lookup) {
    // A positive number at the front of the tag sets the caption: "12 extra" gives 12, which asks
    // for text 112.
    long long n = leadingNumber(tagOf(w));
    if (n > 0) {
        if (auto t = shownText(lookup, n)) setCaptionProperty(w, *t);
    }
    QVariant remembered = w->property(kToolTipIdProperty);
    // The first run reads the number from the tool tip and remembers it. Later runs use the
    // remembered id, since the tool tip then holds loaded text. Numbers below 1 are ignored.
    long long m = remembered.isValid() ? remembered.toLongLong() : leadingNumber(w->toolTip());
    if (m >= 1) {
        w->setProperty(kToolTipIdProperty, m);
        if (auto t = shownText(lookup, m)) w->setToolTip(*t);
    }
}

std::optional<QString> strictText(const TextLookup& lookup, const QString& tag) {
    auto id = strictId(tag);
    if (!id) return std::nullopt;
    return shownText(lookup, *id);
}

void loadControl(QWidget* w, const TextLookup& lookup) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (auto t = strictText(lookup, tagOf(w))) l->setText(*t);
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
        // A command button is repainted with its new text; its visibility stays as designed.
        if (auto t = strictText(lookup, tagOf(w))) b->setText(*t);
        // update runs even when no text was found.
        b->update();
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        if (auto t = strictText(lookup, tagOf(w))) static_cast<QAbstractButton*>(w)->setText(*t);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (auto t = strictText(lookup, tagOf(w))) g->setTitle(*t);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i) {
            // Combo items keep their number under their own data role; an item without a valid
            // integer there is left alone.
            QVariant d = c->itemData(i, kItemDataRole);
            bool ok = false;
            int n = d.toInt(&ok);
            if (!d.isValid() || !ok) continue;
            if (auto t = shownText(lookup, n)) c->setItemText(i, *t);
        }
    } else if (auto* tb = qobject_cast<QTabBar*>(w)) {
        // Tab numbers live in the tab data and must pass strictId.
        for (int i = 0; i < tb->count(); ++i)
            if (auto t = strictText(lookup, tb->tabData(i).toString())) tb->setTabText(i, *t);
    } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
        for (QAction* a : bar->actions()) {
            // A tool bar action gets the same text as both its label and its tool tip.
            if (auto t = strictText(lookup, tagOf(a))) {
                a->setToolTip(*t);
                a->setText(*t);
            }
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* h = tree->headerItem();
        // Header columns keep their number under kTagRole in the header item.
        for (int col = 0; h && col < tree->columnCount(); ++col)
            if (auto t = strictText(lookup, h->data(col, kTagRole).toString())) h->setText(col, *t);
    } else if (qobject_cast<QMenu*>(w) || qobject_cast<QTabWidget*>(w)) {
        // Their items are handled through their actions and tab bars.
    } else {
        loadOther(w, lookup);
    }
}
}  // namespace

QString tagOf(const QObject* object) {
    if (!object) return {};
    return object->property(kTagProperty).toString();
}

void setTag(QObject* object, const QString& tag) { object->setProperty(kTagProperty, tag); }

std::optional<int> strictId(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // toInt must take the whole trimmed text, so "12a" is refused, and the range check keeps the
    // value within 16 bits signed.
    int v = t.toInt(&ok, 10);
    if (!ok || v < -32768 || v > 32767) return std::nullopt;
    return v;
}

long long leadingNumber(const QString& text) {
    // Skips spaces and tabs, then one sign, then digits: " -42x" gives −42, while no digits or a
    // lone sign gives 0.
    int i = 0, n = int(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool neg = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) neg = text[i++] == u'-';
    long long v = 0;
    bool any = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        any = true;
        // Once v reaches 10^12, further digits are read but not added, so v cannot overflow.
        if (v < 1'000'000'000'000LL) v = v * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    if (!any) return 0;
    return neg ? -v : v;
}

std::optional<QString> shownText(const TextLookup& lookup, long long id) {
    // Shown texts sit 100 above the stored number, so id 5 asks for 105. A sum outside
    // −32768..32767, or no lookup, gives no text.
    long long shown = id + 100;
    if (shown < -32768 || shown > 32767 || !lookup) return std::nullopt;
    return lookup(int(shown));
}

void loadTexts(QWidget* window, const TextLookup& lookup) {
    if (!window) return;
    if (auto t = strictText(lookup, tagOf(window))) window->setWindowTitle(*t);
    loadMenuActions(window, lookup);
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        // A popup menu is its own top-level widget but belongs to this window.
        if (auto* m = qobject_cast<QMenu*>(w)) {
            // A popup menu is a window of its own, so it is matched through its parent's window.
            if (m->parentWidget() && m->parentWidget()->window() == window) loadMenuActions(m, lookup);
            continue;
        }
        // Controls of another top-level window (an owned dialog) belong to that window.
        if (w->window() != window) continue;
        if (auto* mb = qobject_cast<QMenuBar*>(w)) {
            loadMenuActions(mb, lookup);
            continue;
        }
        loadControl(w, lookup);
    }
}

}  // namespace platform::forms
