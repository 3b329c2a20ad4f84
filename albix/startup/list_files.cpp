/*
 * Reads list files: listFileText settles the encoding, splitLines cuts the lines, parsePhotoList
 * builds the NUL-joined photo list and readTemplateList splits name and path with the caller's
 * existence check. formatTemplateList writes items back, followed by the unshown lines that no
 * item line repeats.
 */
#include "albix/startup/list_files.h"

#include "albix/startup/shared_procedures.h"
#include "platform/text/utf.h"

#include <algorithm>

namespace albix::startup {

using albix::startup::NzTrim;

std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> out;
    size_t i = 0, n = bytes.size();
    while (i < n) {
        size_t start = i;
        while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
        out.push_back(bytes.substr(start, i - start));
        // CR LF counts as one end. "a\r\n\r\nb" gives "a", "", "b". A final end adds no empty
        // line, because the loop stops at n: "a\n" gives only "a", while "a\n\n" gives "a", "".
        if (i < n) i += (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
    }
    return out;
}

std::string listFileText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    const bool le = bytes.substr(0, 2) == "\xFF\xFE", be = bytes.substr(0, 2) == "\xFE\xFF";
    if (!le && !be) return std::string(bytes);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd last byte is half a unit: it is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // The mark picks which byte is low. With FF FE, the bytes 41 00 give lo 0x41 and hi 0, one
        // unit 0x0041.
        const auto lo = uint8_t(bytes[le ? i : i + 1]), hi = uint8_t(bytes[le ? i + 1 : i]);
        units.push_back(char16_t(lo | (hi << 8)));
    }
    return platform::text::utf16ToUtf8Lenient(units);
}

PhotoListFile parsePhotoList(std::string_view raw) {
    const std::string text = listFileText(raw);
    const std::string_view bytes = text;
    PhotoListFile out;
    for (std::string_view line : splitLines(bytes)) {
        // Such a line is no photo; showing it as one would cost the window minutes.
        if (NzTrim(line).size() >= kMaxPathBytes) {
            const int number = out.lineCount + 1;
            // Resetting out clears PhotoList and lineCount, so a refused list carries only
            // longLine.
            out = {};
            out.longLine = number;
            return out;
        }
        // A NUL goes before every entry but the first. Blank lines still count as entries:
        // "a\n\nb" gives "a", NUL, NUL, "b" with lineCount 3.
        if (out.lineCount > 0) out.PhotoList.push_back('\0');
        out.PhotoList += NzTrim(line);
        ++out.lineCount;
    }
    out.MuiltPhoto = out.lineCount >= 2;
    return out;
}

TemplateListFile readTemplateList(std::string_view raw, const std::function<bool(const std::string&)>& fileExists) {
    const std::string text = listFileText(raw);
    // A part longer than any path is no file; looking such parts up would cost a long line
    // a look-up per comma.
    auto exists = [&fileExists](std::string_view p) {
        return !p.empty() && p.size() < kMaxPathBytes && fileExists(std::string(p));
    };
    TemplateListFile out;
    auto take = [&out](std::string_view line, std::string_view name, std::string_view path) {
        out.items.push_back({std::string(name), std::string(path)});
        out.itemLines.emplace_back(line);
    };
    for (std::string_view line : splitLines(text)) {
        if (NzTrim(line).empty()) continue;
        size_t first = line.find(',');
        if (first == std::string_view::npos) {
            out.unshown.emplace_back(line);
            continue;
        }
        bool taken = false;
        // Commas are tried left to right with the rest of the line as the path. For
        // "Beach,/x/a,b.db", "/x/a,b.db" is tried first and gives name "Beach". Only if it is
        // missing is "b.db" tried, with name "Beach,/x/a".
        for (size_t c = first; c != std::string_view::npos; c = line.find(',', c + 1)) {
            std::string_view rest = line.substr(c + 1);
            if (exists(rest)) {
                take(line, line.substr(0, c), rest);
                taken = true;
                break;
            }
        }
        if (taken) continue;
        // When no rest names a file, the part between the first and second comma is tried.
        // "Name,/p,extra" is taken only if "/p" exists, and otherwise goes to unshown.
        size_t second = line.find(',', first + 1);
        std::string_view path =
            line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
        if (exists(path)) take(line, line.substr(0, first), path);
        else out.unshown.emplace_back(line);
    }
    return out;
}

std::vector<TemplateItem> parseTemplateList(std::string_view raw,
                                            const std::function<bool(const std::string&)>& fileExists) {
    return readTemplateList(raw, fileExists).items;
}

std::string formatTemplateList(const std::vector<TemplateItem>& items, const std::vector<std::string>& unshown) {
    std::string out;
    std::vector<std::string> said;
    for (const TemplateItem& it : items) {
        // Only items are trimmed; unshown lines are written back exactly as read.
        std::string line(NzTrim(std::string_view(it.text)));
        line += ',';
        line += NzTrim(std::string_view(it.tag));
        out += line;
        out += "\r\n";
        said.push_back(std::move(line));
    }
    for (const std::string& line : unshown) {
        // A file that came back and was added again is listed once.
        const std::string trimmed(NzTrim(std::string_view(line)));
        // The comparison uses the trimmed unshown line, so blanks around it do not keep a
        // duplicate of an item's line.
        if (std::find(said.begin(), said.end(), trimmed) != said.end()) continue;
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace albix::startup
