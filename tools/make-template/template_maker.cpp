/*
 * Writes a template data file as a jet database with two tables, whose table and column names
 * depend on the kind. writeTemplate first checks the slots against the movie, then fills the
 * template table with the slot count, optional texts and the preview bytes. It then fills the
 * resource table with the movie cut around each slot's placeholder, plus one row per slot giving
 * its 1-based position, size and placeholder length. Texts are scrambled only for .tpe files.
 * kindOfPath and parseSlotList turn an output name and a slot list into the values writeTemplate
 * takes.
 */
#include "template_maker.h"

#include "albix/startup/data_file.h"
#include "albix/startup/text_scrambler.h"
#include "platform/jet/writer.h"

#include <algorithm>

namespace make_template {

namespace {

namespace jet = platform::jet;
using albix::startup::ScrambleText;

// Leaves the message out when the caller passed no error string.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

struct Names {
    const char* templateTable;
    const char* resourceTable;
    const char* bin;
    const char* pos;
    const char* leng;
};

// Each kind names its two tables and its binary, position and length columns differently, and
// these spellings are written into the file as they stand.
Names namesOf(Kind k) {
    switch (k) {
    case Kind::Tpe: return {"Tempete", "RESOURCE", "BIN", "POSTION", "LENG"};
    case Kind::Dma: return {"VIEW", "FLASH", "BIN", "POSTION", "LENG"};
    case Kind::Mfd: return {"GENERAL", "RESOURCE", "BINDATA", "POS", "LENGTH"};
    }
    return {};
}

// Opens the field with an empty chunk, then appends the bytes in pieces of at most kDataFilePiece,
// so for n = 0 only the empty chunk is written. The first failing append returns false and leaves
// the writer's message in error.
bool putBytes(jet::DatabaseWriter& w, const char* field, const uint8_t* data, size_t n, std::string* error) {
    if (!w.appendChunk(field, {}, error)) return false;
    for (size_t off = 0; off < n; off += albix::startup::kDataFilePiece) {
        size_t piece = std::min(albix::startup::kDataFilePiece, n - off);
        if (!w.appendChunk(field, std::span(data + off, piece), error)) return false;
    }
    return true;
}

}  // namespace

// Compares the extension case-insensitively, so "a.TPE" is a Tpe. Any other extension, or none,
// gives nullopt.
std::optional<Kind> kindOfPath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext == ".tpe") return Kind::Tpe;
    if (ext == ".dma") return Kind::Dma;
    if (ext == ".mfd") return Kind::Mfd;
    return std::nullopt;
}

// Splits on commas, so an empty text or a trailing comma yields an empty item, which must pass
// isSlotSize like any other. The slot limit is checked only after every item has parsed.
std::optional<std::vector<std::string>> parseSlotList(const std::string& text, std::string* why) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!albix::startup::isSlotSize(item)) {
            setError(why, "needs sizes like 640x480,480x640");
            return std::nullopt;
        }
        out.push_back(item);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (out.size() > kMaxSlots) {
        setError(why, "has " + std::to_string(out.size()) + " sizes: a template holds at most " +
                          std::to_string(kMaxSlots) + " slots");
        return std::nullopt;
    }
    return out;
}

bool writeTemplate(const std::filesystem::path& out, Kind kind, const TemplateMovie& t, const TemplateTexts& texts,
                   std::string* error) {
    if (t.slots.empty()) {
        setError(error, "a template needs at least one slot");
        return false;
    }
    // The slot count is read as a 16-bit number: a file of more would not open.
    if (t.slots.size() > kMaxSlots) {
        setError(error, "a template holds at most " + std::to_string(kMaxSlots) + " slots, not " +
                            std::to_string(t.slots.size()));
        return false;
    }
    // Slots in order, inside the movie, placeholders not overlapping.
    uint64_t end = 0;
    for (const Slot& s : t.slots) {
        // Positions are 1-based. A slot at 21 with 10 placeholder bytes covers movie bytes 20 to
        // 29 and sets end to 30, so the next slot must start at 31 or later.
        if (s.position < 1 || s.position - 1 < end || uint64_t(s.position) - 1 + s.placeholderLength > t.movie.size()) {
            setError(error, "slot positions must rise and lie inside the movie");
            return false;
        }
        if (s.position < 11) {
            setError(error, "a slot position must leave room for its tag header");
            return false;
        }
        if (!albix::startup::isSlotSize(s.size)) {
            setError(error, "slot size " + s.size + " is not <width>x<height>");
            return false;
        }
        end = uint64_t(s.position) - 1 + s.placeholderLength;
    }
    Names n = namesOf(kind);
    bool tpe = kind == Kind::Tpe;
    // Slot rows are scrambled with the template key when one is given, and with the data key
    // otherwise.
    std::string slotKey = texts.templateKey.value_or(texts.dataKey);
    auto scrambled = [&](const std::string& key, const std::string& s) { return tpe ? ScrambleText(key, s) : s; };

    auto w = jet::DatabaseWriter::create(out, ";LANGID=0x0409;CP=1252;COUNTRY=0", error);
    if (!w) return false;
    using T = jet::ColumnType;
    std::vector<jet::ColumnDef> templateCols;
    if (tpe) templateCols.push_back({"NAME", T::Text});
    templateCols.push_back({"TEXT", T::Text});
    templateCols.push_back({n.bin, T::LongBinary});
    if (!w->createTable(n.templateTable, templateCols, error) ||
        !w->createTable(n.resourceTable,
                        {{n.pos, T::Text}, {"SIZE", T::Text}, {n.leng, T::Text}, {n.bin, T::LongBinary}}, error))
        return false;

    // Template table: the slot count first, the preview in the last (".tpe"), fourth (".dma") or
    // second (".mfd") row.
    const std::string count = std::to_string(t.slots.size());
    // A .tpe file has 2 rows unless a music length or label is given, and then 4 (count, music
    // length, label, preview). A .dma file always has 4 rows and a .mfd file 2.
    size_t rows = tpe ? (texts.musicLength.empty() && texts.label.empty() ? 2 : 4) : kind == Kind::Dma ? 4 : 2;
    size_t previewRow = rows - 1;
    for (size_t r = 0; r < rows; ++r) {
        if (!w->addNew(n.templateTable, error)) return false;
        bool ok = true;
        if (r == 0) {
            // Only .tpe has a NAME column. For the other kinds the count is stored unscrambled,
            // since scrambled returns its text unchanged there.
            if (tpe) ok = w->setValue("NAME", ScrambleText(texts.dataKey, "PHOTOS"), error);
            ok = ok && w->setValue("TEXT", scrambled(texts.dataKey, count), error);
        } else if (tpe && rows == 4 && r == 1) {
            ok = w->setValue("TEXT", ScrambleText(texts.dataKey, texts.musicLength), error);
        } else if (tpe && rows == 4 && r == 2) {
            ok = w->setValue("TEXT", texts.label, error);
        }
        if (ok && r == previewRow) {
            if (tpe && texts.templateKey)
                ok = w->setValue("TEXT", ScrambleText(texts.dataKey, *texts.templateKey), error);
            // A separate preview, when present, replaces the movie in the preview row.
            const Bytes& preview = t.preview ? *t.preview : t.movie;
            ok = ok && putBytes(*w, n.bin, preview.data(), preview.size(), error);
        }
        if (!ok || !w->update(error)) return false;
    }

    // Resource table: chunk, slot, chunk, ..., chunk.
    size_t from = 0;
    // Runs one step past the last slot to write the tail chunk. With a 100-byte movie and one slot
    // at 21 of length 10, it writes bytes 0 to 19, the slot row, then bytes 30 to 99, so the
    // placeholder bytes themselves are never stored.
    for (size_t k = 0; k <= t.slots.size(); ++k) {
        size_t to = k < t.slots.size() ? t.slots[k].position - 1 : t.movie.size();
        if (!w->addNew(n.resourceTable, error) || !putBytes(*w, n.bin, t.movie.data() + from, to - from, error) ||
            !w->update(error))
            return false;
        if (k == t.slots.size()) break;
        const Slot& s = t.slots[k];
        if (!w->addNew(n.resourceTable, error) ||
            !w->setValue(n.pos, scrambled(slotKey, std::to_string(s.position)), error) ||
            !w->setValue("SIZE", scrambled(slotKey, s.size), error) ||
            !w->setValue(n.leng, scrambled(slotKey, std::to_string(s.placeholderLength)), error) || !w->update(error))
            return false;
        // Moves past the placeholder so the next chunk resumes right after it.
        from = to + s.placeholderLength;
    }
    // Success also depends on close, after every row has been written.
    return w->close(error);
}

}  // namespace make_template
