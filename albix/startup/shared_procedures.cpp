/*
 * Small helpers the windows share. They trim texts and paths of spaces, quote text, make a file
 * owner-writable, pick the larger or smaller of two Variants, and fit a photo size into a box.
 * trimSpaces is the single trimming rule behind TrimPathSlash and both NzTrim forms.
 */
#include "albix/startup/shared_procedures.h"

#include <filesystem>

#include "albix/startup/forms_math.h"
#include "platform/system/input_file.h"

namespace albix::startup {

namespace fs = std::filesystem;

namespace {
// Only the space character is removed; tabs and other blanks stay.
std::string trimSpaces(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}
}  // namespace

std::string TrimPathSlash(std::string& path) {
    std::string t = trimSpaces(path);
    // One slash goes: "  /a/b/ " becomes "/a/b", and "/a//" becomes "/a/". Without a trailing
    // slash, nothing is written back.
    if (!t.empty() && t.back() == '/') {
        t.pop_back();
        path = std::move(t);
    }
    return path;
}

std::string NzTrim(const Variant& value) {
    auto t = value.toText();
    return t ? trimSpaces(*t) : std::string();
}

std::string NzTrim(std::string_view text) { return trimSpaces(text); }

std::string QuoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

std::error_code ClearFileAttributes(const std::string& path) {
    std::error_code ec;
    // A missing path, or one that is not a regular file, returns an empty error code and changes
    // nothing.
    if (!platform::system::regularFileExists(path)) return {};
    // perm_options::add sets owner write and leaves every other permission bit as it was.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    return ec;
}

Variant VarMax(const Variant& a, const Variant& b) {
    auto c = compareVariants(a, b);
    // Equal values, or a comparison that gives nothing, yield b.
    return (c && *c > 0) ? a : b;
}

Variant VarMin(const Variant& a, const Variant& b) {
    auto c = compareVariants(a, b);
    return (c && *c < 0) ? a : b;
}

bool FitSize(std::int16_t w, std::int16_t h, std::int16_t boxW, std::int16_t boxH, std::int16_t& fitW,
             std::int16_t& fitH) {
    if (w == 0 || h == 0) return true;
    auto r1 = singleQuotient(w, h);
    auto r2 = singleQuotient(boxW, boxH);
    if (!r1 || !r2) return false;
    // A photo relatively wider than the box fills the box width; otherwise it fills the height.
    // 600x800 into 650x400: r1 0.75 is below r2 1.625, so fitH is 400 and fitW is round(400 *
    // 0.75) = 300.
    if (*r1 > *r2) {
        // The quotient is rounded once, to the whole number: 650 / (4/3 in single) is 487.49998, not 487.5.
        auto fh = roundToInt16(static_cast<double>(boxW) / static_cast<double>(*r1));
        if (!fh) return false;
        fitW = boxW;
        fitH = *fh;
    } else {
        auto fw = roundToInt16(static_cast<double>(boxH) * static_cast<double>(*r1));
        if (!fw) return false;
        fitH = boxH;
        fitW = *fw;
    }
    return true;
}

}  // namespace albix::startup
