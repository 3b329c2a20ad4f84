#pragma once
// Qt's own texts (standard buttons, the file dialog, its overwrite question) in the user's
// language, from the translations installed with Qt.

#include <QLocale>
#include <vector>

class QCoreApplication;
class QTranslator;

namespace platform::forms {

// Installs Qt's translations for `locale` into `app` (the translators are its children). Empty
// when Qt has none for that language (English, or the package missing): Qt's texts stay English.
std::vector<QTranslator*> installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

}  // namespace platform::forms
