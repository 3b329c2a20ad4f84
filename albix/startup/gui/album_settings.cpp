/*
 * Implements the named settings as thin wrappers over the generic reader's text, program and
 * integer getters. The integer limits fall back to their defaults when the stored value is zero or
 * negative. The projector and converter paths resolve a configured name against the application
 * folder instead of PATH.
 */
#include "albix/startup/gui/album_settings.h"

namespace albix::startup::gui {

namespace {
std::uint64_t positiveOr(std::int64_t v, std::uint64_t fallback) {
    // Zero and negative values count as unset: a stored -5 for MaxImagePixels gives the default.
    return v > 0 ? static_cast<std::uint64_t>(v) : fallback;
}
}  // namespace

// UTF-8 out: a non-ASCII key reaches the check with more bytes than characters and is refused.
std::string AlbumSettings::dataKey() const { return getText(kDataKeySetting, kDefaultDataKey); }
void AlbumSettings::setDataKey(std::string_view key) { setText(kDataKeySetting, key); }

std::string AlbumSettings::lameProgram() const { return getProgram(kLameProgramSetting, kDefaultLameProgram); }
void AlbumSettings::setLameProgram(std::string_view program) { setText(kLameProgramSetting, program); }
std::string AlbumSettings::lameProgramPath() const { return programOnPath(kLameProgramSetting, kDefaultLameProgram); }

std::uint64_t AlbumSettings::maxImagePixels() const {
    return positiveOr(getInteger(kMaxImagePixelsSetting, std::int64_t(kDefaultMaxImagePixels)), kDefaultMaxImagePixels);
}

std::uint64_t AlbumSettings::maxLongValueBytes() const {
    return positiveOr(getInteger(kMaxLongValueBytesSetting, std::int64_t(kDefaultMaxLongValueBytes)),
                      kDefaultMaxLongValueBytes);
}

std::string AlbumSettings::projectorProgram() const {
    return getProgram(kProjectorProgramSetting, kDefaultProjectorProgram);
}
void AlbumSettings::setProjectorProgram(std::string_view program) { setText(kProjectorProgramSetting, program); }

std::string AlbumSettings::projectorProgramPath(const std::string& appFolder) const {
    std::string p = projectorProgram();
    // Any slash, even in a relative "bin/projector", means the value is used unchanged; only a
    // bare name is joined to appFolder.
    if (p.find('/') != std::string::npos) return p;
    // With no folder known, the bare name is returned as it is.
    if (appFolder.empty()) return p;
    return appFolder.back() == '/' ? appFolder + p : appFolder + "/" + p;
}

std::string AlbumSettings::converterProgram() const {
    return getProgram(kConverterProgramSetting, kDefaultConverterProgram);
}
void AlbumSettings::setConverterProgram(std::string_view program) { setText(kConverterProgramSetting, program); }

std::string AlbumSettings::converterProgramPath(const std::string& appFolder) const {
    std::string p = converterProgram();
    if (p.front() == '/') return p;
    // Unlike the projector path, an empty appFolder becomes "/", so "reelcast" turns into
    // "/reelcast".
    std::string folder = appFolder.empty() ? std::string("/") : appFolder;
    // A trailing slash on the folder avoids a doubled separator: "/opt/app/" and "/opt/app" both
    // give "/opt/app/reelcast".
    return folder.back() == '/' ? folder + p : folder + "/" + p;
}

}  // namespace albix::startup::gui
