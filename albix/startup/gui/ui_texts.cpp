/*
 * Turns string-table entries and message ids into QString for the windows. LoadResString adds the
 * maker's address, read from the settings with a fixed fallback, to the texts the table marks.
 * LoadFormTexts passes LoadResString to the form loader, so window texts take the same route.
 */
#include "albix/startup/gui/ui_texts.h"

#include "albix/resources/messages.h"
#include "albix/resources/string_table.h"
#include "platform/forms/form_texts.h"
#include "platform/system/qt/settings.h"

namespace albix::startup::gui {

namespace {
// The value is trimmed before the empty check, so a setting of only blanks counts as absent and
// gives the fallback.
QString setting(const char* key, const char* fallback) {
    platform::system::Settings s;
    QString v = QString::fromStdString(s.getText(key, "")).trimmed();
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}
}  // namespace

QString makerAddress() { return setting("maker/address", "https://example.org/albix/"); }
QString makerMail() { return setting("maker/mail", "mailto:albix@example.org"); }

// An id missing from the table gives nothing. ResText turns that into an empty text, and the form
// loader receives the optional as it is.
std::optional<QString> LoadResString(int id) {
    auto e = albix::resources::stringTableEntry(id);
    if (!e) return std::nullopt;
    QString text = QString::fromUtf8(e->data(), qsizetype(e->size()));
    if (albix::resources::stringTakesAddress(id)) text += makerAddress();
    return text;
}

QString ResText(int id) { return LoadResString(id).value_or(QString()); }

QString MessageText(int id) { return QString::fromStdString(albix::resources::messageText(id)); }

void LoadFormTexts(QWidget* window) { platform::forms::loadTexts(window, &LoadResString); }

}  // namespace albix::startup::gui
