#include "albix/startup/data_file.h"

#include "albix/startup/forms_math.h"
#include "albix/startup/kept_open_source.h"
#include "albix/startup/text_scrambler.h"
#include "platform/system/file_util.h"

#include <cstdlib>

namespace albix::startup {

namespace {

using Kind = DataFileResult::Kind;

DataFileResult fail(std::string why) {
    DataFileResult r;
    r.kind = Kind::False;
    r.error = std::move(why);
    return r;
}

struct Layout {
    const char* templateTable;
    const char* resourceTable;  // nullptr: the caller's table ("TPE")
    const char* bin;
};

std::optional<Layout> layoutOf(const std::string& kind) {
    if (kind == "TPE") return Layout{"Tempete", nullptr, "BIN"};
    if (kind == "DMA") return Layout{"VIEW", "FLASH", "BIN"};
    if (kind == "MFD") return Layout{"GENERAL", "RESOURCE", "BINDATA"};
    return std::nullopt;
}

std::string mappedField(const std::string& kind, const std::string& field) {
    if (kind == "MFD") {
        if (field == "LENG") return "LENGTH";
        if (field == "POSTION") return "POS";
    }
    return field;
}

// A decimal text as the run time converts it to a number: blanks around it, a sign, digits with
// at most one point and an exponent; anything else is not a number.
std::optional<double> strictNumber(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    std::string s = text.substr(b, e - b + 1);
    size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(uint8_t(s[i]))) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return std::strtod(s.c_str(), nullptr);
}

std::optional<std::string> textOf(const Variant& v) { return v.toText(); }

struct Opened {
    std::unique_ptr<TemplateDatabase> db;
    std::unique_ptr<TemplateTable> table;
    size_t rows = 0;
};

// Opens dbPath and one of its tables; empty is set when the table has no rows. Without `count`
// the rows are not counted (a count walks the whole table) and `rows` stays 0.
std::optional<Opened> openTable(DataFileContext& ctx, const std::string& path, const std::string& name, bool& empty,
                                std::string& why, bool count = true) {
    empty = false;
    Opened o;
    o.db = ctx.source.open(path, &why);
    if (!o.db) return std::nullopt;
    o.table = o.db->openTable(name, &why);
    if (!o.table) return std::nullopt;
    if (!count) return o;
    auto n = o.table->recordCount(&why);
    if (!n) return std::nullopt;
    o.rows = *n;
    empty = o.rows == 0;
    return o;
}

std::optional<std::vector<uint8_t>> readWhole(TemplateTable& t, const std::string& field, std::string& why) {
    auto size = t.fieldSize(field, &why);
    if (!size) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    size_t got = 0;
    while (got < bytes.size()) {
        auto n = t.readChunk(field, std::span(bytes).subspan(got), &why);
        if (!n) return std::nullopt;
        if (*n == 0) {
            why = "long value ends early";
            return std::nullopt;
        }
        got += *n;
    }
    return bytes;
}

// Reads exactly out.size() bytes of a long value.
bool readExactly(TemplateTable& t, const std::string& field, std::span<uint8_t> out, std::string& why) {
    size_t got = 0;
    while (got < out.size()) {
        auto n = t.readChunk(field, out.subspan(got), &why);
        if (!n) return false;
        if (*n == 0) {
            why = "long value ends early";
            return false;
        }
        got += *n;
    }
    return true;
}

// Resource read with an explicit key, so a template read can use the key it has not committed yet.
// `quiet` leaves the empty-table message to the caller.
DataFileResult readResource(DataFileContext& ctx, const std::string& path, const std::string& table, std::int32_t index,
                            const std::string& field, const std::string& key, bool quiet, bool* emptyTable = nullptr) {
    const std::string& kind = ctx.state.DataKind;
    Layout layout = *layoutOf(kind);
    if (kind == "TPE") ctx.ui.processMessages();
    std::string name = layout.resourceTable ? layout.resourceTable : table;
    bool empty = false;
    std::string why;
    auto o = openTable(ctx, path, name, empty, why, false);
    if (!o) return fail(why);
    // One row is read, so the table is not walked for a count: a row that cannot be reached is
    // past the end, or the table is empty when its first row cannot be reached either.
    if (index < 0 || !o->table->moveTo(size_t(index), &why)) {
        if (!o->table->moveTo(0, &why)) {
            if (emptyTable) *emptyTable = true;
            if (!quiet) ctx.ui.showMessage(kDataFileErrorMessage);
            DataFileResult r;
            r.error = "table " + name + " is empty";
            return r;
        }
        return fail("row " + std::to_string(index) + " is past the end");
    }
    DataFileResult r;
    if (field.empty()) {
        auto bytes = readWhole(*o->table, layout.bin, why);
        if (!bytes) return fail(why);
        r.kind = Kind::Bytes;
        r.bytes = std::move(*bytes);
        return r;
    }
    auto v = o->table->value(mappedField(kind, field), &why);
    if (!v) return fail(why);
    r.kind = Kind::Value;
    if (kind == "TPE") {
        auto text = textOf(*v);
        if (!text) return fail("field " + field + " is Null");
        r.value = Variant(UnscrambleText(key, *text));
    } else {
        r.value = *v;
    }
    return r;
}

// Copies a long value to outFile in pieces of 16,384 bytes: the remainder first, then whole
// pieces. The file appears, replacing any earlier one, only when the copy is complete.
bool copyPreview(TemplateTable& t, const std::string& field, const std::string& outFile, std::string& why) {
    auto size = t.fieldSize(field, &why);
    if (!size) return false;
    uint64_t pieces = *size / kDataFilePiece;
    size_t rest = size_t(*size % kDataFilePiece);
    platform::system::AtomicFile out(outFile);
    if (!out.isOpen()) {
        why = out.error();
        return false;
    }
    std::vector<uint8_t> buf(kDataFilePiece);
    if (rest > 0) {
        if (!readExactly(t, field, std::span(buf.data(), rest), why)) return false;
        if (!out.write(buf.data(), rest)) {
            why = out.error();
            return false;
        }
    }
    for (uint64_t p = 0; p < pieces; ++p) {
        if (!readExactly(t, field, buf, why)) return false;
        if (!out.write(buf.data(), buf.size())) {
            why = out.error();
            return false;
        }
    }
    if (!out.commit()) {
        why = out.error();
        return false;
    }
    return true;
}

DataFileResult readTemplate(DataFileContext& ctx, const std::string& dbPath, const std::string& outFile,
                            std::int32_t index) {
    AlbumState& st = ctx.state;
    const std::string& kind = st.DataKind;
    Layout layout = *layoutOf(kind);
    bool tpe = kind == "TPE";
    ctx.ui.processMessages();
    bool empty = false;
    std::string why;
    auto o = openTable(ctx, dbPath, layout.templateTable, empty, why);
    if (!o) return fail(why);
    if (empty) {
        ctx.ui.showMessage(kDataFileErrorMessage);
        DataFileResult r;
        r.error = std::string("table ") + layout.templateTable + " is empty";
        return r;
    }
    TemplateTable& t = *o->table;
    auto textAt = [&](size_t row) -> std::optional<Variant> {
        if (!t.moveTo(row, &why)) return std::nullopt;
        return t.value("TEXT", &why);
    };

    // Slot count.
    auto countValue = textAt(0);
    if (!countValue) return fail(why);
    auto countText = textOf(*countValue);
    if (!countText) return fail("slot count is Null");
    std::optional<int16_t> count;
    if (tpe) {
        auto n = strictNumber(UnscrambleText(st.DataKey, *countText));
        if (!n) return fail("slot count is not a number");
        count = roundToInt16(*n);
    } else {
        count = roundToInt16(Val(*countText));
    }
    if (!count) return fail("slot count out of range");
    if (*count < 1) return fail("slot count below 1");

    std::string music, label7, key = st.TemplateKey;
    if (tpe) {
        if (o->rows > 3) {
            auto m = textAt(1);
            if (!m) return fail(why);
            auto mt = textOf(*m);
            if (!mt) return fail("music duration is Null");
            music = UnscrambleText(st.DataKey, *mt);
            auto l = textAt(2);
            if (!l) return fail(why);
            auto lt = textOf(*l);
            if (!lt) return fail("label text is Null");
            label7 = *lt;
        }
        auto last = textAt(o->rows - 1);
        if (!last) return fail(why);
        auto lastText = textOf(*last);
        key = lastText ? UnscrambleText(st.DataKey, *lastText) : st.DataKey;
    }

    // Slot sizes, read from the file we were given, over one opening of it for all of them: the
    // rows come in order, so the walk costs time in proportion to the rows.
    KeptOpenSource kept(ctx.source);
    DataFileContext slotCtx{ctx.state, ctx.ui, kept};
    std::vector<std::string> sizes;
    sizes.reserve(size_t(*count));
    for (int k = 1; k <= *count; ++k) {
        bool emptyResource = false;
        DataFileResult s = readResource(slotCtx, dbPath, "RESOURCE", 2 * k - 1, "SIZE", key, true, &emptyResource);
        if (emptyResource) {
            ctx.ui.showMessage(kDataFileErrorMessage);
            return fail("resource table is empty");
        }
        if (s.kind != Kind::Value) return fail("slot " + std::to_string(k) + ": " + s.error);
        auto text = textOf(s.value);
        if (!text || !isSlotSize(*text)) return fail("slot " + std::to_string(k) + " has no valid size");
        sizes.push_back(*text);
    }

    // Preview movie.
    size_t previewRow = tpe ? o->rows - 1 : kind == "DMA" ? size_t(index) : 1;
    if ((!tpe && kind == "DMA" && index < 0) || previewRow >= o->rows) return fail("preview row is past the end");
    if (!t.moveTo(previewRow, &why)) return fail(why);
    if (!copyPreview(t, layout.bin, outFile, why)) return fail(why);

    // Everything read: now the state changes.
    st.PictureCount = *count;
    st.CropSize = std::move(sizes);
    if (tpe) {
        st.TemplateKey = key;
        st.TemplateMusicLength = music;
        ctx.ui.setMusicLengthCaption(music);
        ctx.ui.setLabel7Caption(label7);
    }
    DataFileResult r;
    r.kind = Kind::True;
    return r;
}

}  // namespace

bool isSlotSize(const std::string& text) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto part = [](const std::string& s) {
        if (s.empty() || s.size() > 5) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        long v = std::strtol(s.c_str(), nullptr, 10);
        return v >= 1 && v <= 32767;
    };
    return part(text.substr(0, x)) && part(text.substr(x + 1));
}

DataFileResult ReadDataFile(DataFileContext& ctx, const std::string& dbPath, const std::string& outFile,
                            const std::string& table, std::int32_t index, const std::string& field) {
    if (!layoutOf(ctx.state.DataKind)) {
        // Unknown kind: the file is opened and released, nothing is read.
        std::string ignored;
        ctx.source.open(dbPath, &ignored);
        DataFileResult r;
        r.error = "unknown data file kind";
        return r;
    }
    if (table == "Tempete") return readTemplate(ctx, dbPath, outFile, index);
    return readResource(ctx, dbPath, table, index, field, ctx.state.TemplateKey, false);
}

}  // namespace albix::startup
