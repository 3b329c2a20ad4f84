/*
 * Wraps a QSettings INI store behind a private Impl and keeps every value as text: setters write
 * strings, and getters fetch the value, turn it into one string through textOf and parse it,
 * returning the given default when the key is missing or the text does not parse. Written values
 * reach the file through sync, which reports whether QSettings had an error.
 */
#include "platform/system/qt/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace platform::system {

namespace {
// Builds from pointer and length, so a string_view need not be NUL-ended.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& v) { return v.toStdString(); }

// A hand-edited INI value with unquoted commas comes back as a list; rejoin it.
std::optional<QString> textOf(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    // QSettings reads a value such as a,b as two items; joining with commas gives back a,b.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString();
}
}  // namespace

struct Settings::Impl {
    explicit Impl(const QString& path) : settings(path, QSettings::IniFormat) {}
    // No path given: QSettings' per-user INI file for organization and application albix.
    Impl() : settings(QSettings::IniFormat, QSettings::UserScope, "albix", "albix") {}
    QSettings settings;
};

Settings::Settings() : impl_(std::make_unique<Impl>()) {}
Settings::Settings(const std::string& iniPath) : impl_(std::make_unique<Impl>(QString::fromStdString(iniPath))) {}
Settings::~Settings() = default;

std::string Settings::fileName() const { return s(impl_->settings.fileName()); }

std::string Settings::getText(std::string_view key, std::string_view defaultValue) const {
    auto t = textOf(impl_->settings.value(q(key)));
    return t ? s(*t) : std::string(defaultValue);
}

std::int64_t Settings::getInteger(std::string_view key, std::int64_t defaultValue) const {
    auto t = textOf(impl_->settings.value(q(key)));
    if (!t) return defaultValue;
    bool ok = false;
    // Surrounding spaces are ignored: " 42 " gives 42, while "4x" gives the default.
    qlonglong n = t->trimmed().toLongLong(&ok);
    return ok ? n : defaultValue;
}

double Settings::getDouble(std::string_view key, double defaultValue) const {
    auto t = textOf(impl_->settings.value(q(key)));
    if (!t) return defaultValue;
    bool ok = false;
    double d = t->trimmed().toDouble(&ok);
    return ok ? d : defaultValue;
}

bool Settings::getBool(std::string_view key, bool defaultValue) const {
    auto v = textOf(impl_->settings.value(q(key)));
    if (!v) return defaultValue;
    // Case and spaces do not matter: " Yes " is true; any other word, such as 2, gives the
    // default.
    QString t = v->trimmed().toLower();
    if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off") return false;
    return defaultValue;
}

bool Settings::contains(std::string_view key) const { return impl_->settings.contains(q(key)); }

void Settings::setText(std::string_view key, std::string_view value) { impl_->settings.setValue(q(key), q(value)); }
void Settings::setInteger(std::string_view key, std::int64_t value) {
    impl_->settings.setValue(q(key), QString::number(value));
}
void Settings::setDouble(std::string_view key, double value) {
    // 17 significant digits let the text read back as the same double.
    impl_->settings.setValue(q(key), QString::number(value, 'g', 17));
}
void Settings::setBool(std::string_view key, bool value) {
    impl_->settings.setValue(q(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}
void Settings::remove(std::string_view key) { impl_->settings.remove(q(key)); }

bool Settings::sync() {
    impl_->settings.sync();
    return impl_->settings.status() == QSettings::NoError;
}

std::string Settings::getProgram(std::string_view key, std::string_view defaultProgram) const {
    std::string p = getText(key, defaultProgram);
    // A key set to empty text also falls back to the default program.
    return p.empty() ? std::string(defaultProgram) : p;
}

std::string Settings::programOnPath(std::string_view key, std::string_view defaultProgram) const {
    std::string p = getProgram(key, defaultProgram);
    // A name with a slash is taken as a path and returned unchanged; a bare name is looked up on
    // PATH, giving an empty string when none is found.
    if (p.find('/') != std::string::npos) return p;
    return s(QStandardPaths::findExecutable(QString::fromStdString(p)));
}

}  // namespace platform::system
