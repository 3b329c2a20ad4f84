#include "platform/forms/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform::forms {

std::vector<QTranslator*> installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    std::vector<QTranslator*> installed;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" names the catalogues of every Qt module the programs use (base, multimedia).
    auto* t = new QTranslator(&app);
    if (t->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder) && QCoreApplication::installTranslator(t))
        installed.push_back(t);
    else delete t;
    return installed;
}

}  // namespace platform::forms
