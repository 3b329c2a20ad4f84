#include "platform/system/qt/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace platform::system {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& v) { return v.toStdString(); }
constexpr std::string_view kDataKeyName = "DataKey";
constexpr std::string_view kLameName = "LameProgram";
constexpr std::string_view kProjectorName = "ProjectorProgram";

// A hand-edited INI value with unquoted commas comes back as a list; rejoin it.
std::optional<QString> textOf(const QVariant& v) {
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString();
}
}  // namespace

struct Settings::Impl {
    explicit Impl(const QString& path) : settings(path, QSettings::IniFormat) {}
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

std::string Settings::dataKey() const {
    // UTF-8 out: a non-ASCII key reaches the check with more bytes than characters and is refused.
    auto t = textOf(impl_->settings.value(q(kDataKeyName)));
    return t ? s(*t) : std::string(kDefaultDataKey);
}
void Settings::setDataKey(std::string_view key) { setText(kDataKeyName, key); }

std::string Settings::lameProgram() const {
    std::string p = getText(kLameName, kDefaultLameProgram);
    return p.empty() ? std::string(kDefaultLameProgram) : p;
}
void Settings::setLameProgram(std::string_view program) { setText(kLameName, program); }

std::string Settings::lameProgramPath() const {
    std::string p = lameProgram();
    if (p.find('/') != std::string::npos) return p;
    return s(QStandardPaths::findExecutable(QString::fromStdString(p)));
}

std::string Settings::projectorProgram() const {
    std::string p = getText(kProjectorName, kDefaultProjectorProgram);
    return p.empty() ? std::string(kDefaultProjectorProgram) : p;
}
void Settings::setProjectorProgram(std::string_view program) { setText(kProjectorName, program); }

std::string Settings::projectorProgramPath(const std::string& appFolder) const {
    std::string p = projectorProgram();
    if (p.find('/') != std::string::npos) return p;
    if (appFolder.empty()) return p;
    return appFolder.back() == '/' ? appFolder + p : appFolder + "/" + p;
}

std::string Settings::converterProgram() const {
    std::string p = getText("ConverterProgram", kDefaultConverterProgram);
    return p.empty() ? std::string(kDefaultConverterProgram) : p;
}
void Settings::setConverterProgram(std::string_view program) { setText("ConverterProgram", program); }

std::string Settings::converterProgramPath(const std::string& appFolder) const {
    std::string p = converterProgram();
    if (p.front() == '/') return p;
    std::string folder = appFolder.empty() ? std::string("/") : appFolder;
    return folder.back() == '/' ? folder + p : folder + "/" + p;
}

}  // namespace platform::system

namespace platform::system {

namespace {
std::uint64_t positiveOr(std::int64_t v, std::uint64_t fallback) {
    return v > 0 ? static_cast<std::uint64_t>(v) : fallback;
}
}  // namespace

std::uint64_t Settings::maxImagePixels() const {
    return positiveOr(getInteger("MaxImagePixels", std::int64_t(kDefaultMaxImagePixels)), kDefaultMaxImagePixels);
}

std::uint64_t Settings::maxLongValueBytes() const {
    return positiveOr(getInteger("MaxLongValueBytes", std::int64_t(kDefaultMaxLongValueBytes)),
                      kDefaultMaxLongValueBytes);
}

}  // namespace platform::system
