/*
 * Builds the pages of a Jet database as it is written. addTable checks a table's name and columns
 * and gives each column a fixed offset or a variable slot. commitRow turns the open row into bytes
 * in a set order: finishLong finishes each present long value, packRow packs the row, and storeRow
 * appends it to the table's open data page. Here the open data page and each long column's shared
 * page are written only when a value no longer fits and a new page takes their place, while
 * chained long-value pages are written at once. renderTdef and renderHeader produce the table
 * definition and the header page as page images.
 */
#include "platform/jet/writer_format.h"

// Page layouts: table columns, data and long-value pages, table definitions, the header page.

namespace platform::jet {

// Fails with a message on any of these: an empty or over-64-character name, a name already present
// (ignoring case), 0 or more than 255 columns, or any bad column. Tables are unchanged on failure,
// because the table is appended only after every column passes. Columns take their declaration
// order as their numbers.
bool DatabaseWriter::Impl::addTable(std::string_view name, const std::vector<ColumnDef>& defs, bool system,
                                    uint32_t tdefPage, std::string* error) {
    if (name.empty() || name.size() > 64) {
        setError(error, "a table name has 1 to 64 characters");
        return false;
    }
    if (findTable(name) >= 0 && equalsIgnoreCase(tables[size_t(findTable(name))].name, name)) {
        setError(error, "table " + std::string(name) + " exists");
        return false;
    }
    if (defs.empty() || defs.size() > 255) {
        setError(error, "a table has 1 to 255 columns");
        return false;
    }
    WTable t;
    t.name = std::string(name);
    t.system = system;
    t.tdefPage = tdefPage;
    // fixedOffset is the running end of the fixed area and var counts the variable columns seen so
    // far. Example: a fixed column of width 4, a Text column, then a fixed column of width 8 get
    // offsets 0 and 4, and the Text column takes varIndex 0.
    int fixedOffset = 0, var = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        const ColumnDef& s = defs[i];
        if (s.name.empty() || s.name.size() > 64) {
            setError(error, "a column name has 1 to 64 characters");
            return false;
        }
        for (size_t k = 0; k < i; ++k)
            if (equalsIgnoreCase(defs[k].name, s.name)) {
                setError(error, "column " + s.name + " appears twice");
                return false;
            }
        Column c;
        c.def = s;
        c.number = int(i);
        c.varBefore = var;
        int width = 0;
        if (fixedWidth(s.type, width)) {
            // A Bool column records width 1 and offset 0, because packRow keeps its value in the
            // null mask rather than the fixed area.
            c.width = s.type == ColumnType::Bool ? 1 : width;
            c.fixedOffset = s.type == ColumnType::Bool ? 0 : fixedOffset;
            fixedOffset += width;
        } else if (s.type == ColumnType::Text) {
            if (s.maxChars < 1 || s.maxChars > 255) {
                setError(error, "a text column holds 1 to 255 characters");
                return false;
            }
            // Text takes two bytes per character, so maxChars 50 gives width 100. Binary columns
            // get 510 and long columns 0.
            c.width = s.maxChars * 2;
            c.varIndex = var++;
        } else if (s.type == ColumnType::Binary) {
            c.width = 510;
            c.varIndex = var++;
        } else if (isLongType(s.type)) {
            c.width = 0;
            c.varIndex = var++;
        } else {
            setError(error, "column type of " + s.name + " cannot be written");
            return false;
        }
        t.columns.push_back(c);
        // The map's operator[] creates an empty long-page entry, so the column has one before any
        // long value is stored.
        if (c.isLong()) t.longPages[c.number];
    }
    tables.push_back(std::move(t));
    return true;
}

bool DatabaseWriter::Impl::storeRow(WTable& t, Bytes rowBytes, std::string* error) {
    // Rejects a row that could not fit even on an empty data page, counting two bytes beyond the
    // row itself against the space after the page header.
    if (rowBytes.size() + 2 > kPage - kDataHeader) {
        setError(error, "row too long for a page");
        return false;
    }
    // A full open page is written and replaced. It is kept in dataWithSpace only when at least 64
    // bytes stay free, and each new page names the table definition page as its owner.
    if (!t.open || !t.open->fits(rowBytes.size())) {
        if (t.open) {
            if (!writePage(t.open->number, t.open->render(), error)) return false;
            if (t.open->freeSpace() >= 64) t.dataWithSpace.push_back(t.open->number);
        }
        t.open = RowPage{};
        t.open->number = allocPage();
        t.open->owner = t.tdefPage;
        t.dataPages.push_back(t.open->number);
    }
    t.open->add(std::move(rowBytes));
    ++t.rows;
    return true;
}

bool DatabaseWriter::Impl::flushChainPage(LongBuilder& lb, WTable& t, int col, bool last, std::string* error) {
    // A page that is not the last takes exactly kChainPayload pending bytes, so pending must hold
    // at least that many; the last page takes what remains. The next page is allocated before this
    // one is written because this page's 4-byte link holds that page's number shifted left by 8.
    // The last link is 0.
    size_t n = last ? lb.pending.size() : kChainPayload;
    uint32_t next = last ? 0 : allocPage();
    Bytes rowBytes;
    rowBytes.reserve(n + 4);
    appendU32(rowBytes, last ? 0 : next << 8);
    rowBytes.insert(rowBytes.end(), lb.pending.begin(), lb.pending.begin() + ptrdiff_t(n));
    RowPage page;
    page.number = lb.curPage;
    page.longValues = true;
    page.add(std::move(rowBytes));
    if (!writePage(page.number, page.render(), error)) return false;
    // lb.curPage must already name an allocated page. Each written page is listed as owned by the
    // column, and curPage then moves to the page just allocated.
    t.longPages[col].owned.push_back(page.number);
    lb.pending.erase(lb.pending.begin(), lb.pending.begin() + ptrdiff_t(n));
    lb.curPage = next;
    return true;
}

bool DatabaseWriter::Impl::finishLong(WTable& t, const Column& c, LongBuilder& lb, Bytes& header, std::string* error) {
    // Builds the 12-byte value header in one of three forms. Chained values store the plain length
    // and the first page shifted left by 8, after the final page is flushed. Values of at most
    // kInlineMax bytes go inline: the length has the top bit set and the data follows the header.
    // Anything else becomes a row on the column's shared long-value page, with bit 30 set in the
    // length.
    header.assign(12, 0);
    uint32_t len = uint32_t(lb.total);
    if (lb.chained) {
        if (!flushChainPage(lb, t, c.number, true, error)) return false;
        writeU32(&header[0], len);
        writeU32(&header[4], lb.firstPage << 8);
        return true;
    }
    if (lb.pending.size() <= kInlineMax) {
        writeU32(&header[0], len | 0x80000000u);
        header.insert(header.end(), lb.pending.begin(), lb.pending.end());
        return true;
    }
    LongColumnPages& lp = t.longPages[c.number];
    // The shared page rotates like storeRow's data page: a page without room is written, kept in
    // withSpace if 64 or more bytes stay free, and replaced by a fresh page that the column owns.
    if (!lp.shared || !lp.shared->fits(lb.pending.size())) {
        if (lp.shared) {
            if (!writePage(lp.shared->number, lp.shared->render(), error)) return false;
            if (lp.shared->freeSpace() >= 64) lp.withSpace.push_back(lp.shared->number);
        }
        lp.shared = RowPage{};
        lp.shared->number = allocPage();
        lp.shared->longValues = true;
        lp.owned.push_back(lp.shared->number);
    }
    unsigned rowNum = lp.shared->add(lb.pending);
    writeU32(&header[0], len | 0x40000000u);
    // The page number fills the upper 24 bits and the row number on that page the low byte, so
    // page 5, row 2 gives 0x502.
    writeU32(&header[4], lp.shared->number << 8 | rowNum);
    return true;
}

// Lays out the row in this order: the column count, the fixed area, and the variable values in
// varIndex order. When there are variable columns, the end-of-data offset, the value offsets
// last-to-first and the variable count follow. A null mask with one bit per column number comes
// last, so 10 columns give a 2-byte mask. Absent values leave zeros and a clear bit.
Bytes DatabaseWriter::Impl::packRow(const WTable& t, const OpenRow& r, const std::map<int, Bytes>& longHeaders) const {
    size_t ncols = t.columns.size();
    int fixedSize = 0;
    std::vector<const Column*> vars;
    for (const Column& c : t.columns) {
        if (c.fixed()) {
            int w = 0;
            fixedWidth(c.def.type, w);
            fixedSize = std::max(fixedSize, c.fixedOffset + w);
        } else {
            vars.push_back(&c);
        }
    }
    std::sort(vars.begin(), vars.end(), [](const Column* a, const Column* b) { return a->varIndex < b->varIndex; });
    Bytes packed;
    appendU16(packed, uint32_t(ncols));
    // The fixed area reaches the furthest end of any fixed column.
    packed.resize(2 + size_t(fixedSize), 0);
    std::vector<uint8_t> mask((ncols + 7) / 8, 0);
    auto setBit = [&](int n) { mask[size_t(n) / 8] |= uint8_t(1u << (n % 8)); };
    for (const Column& c : t.columns) {
        if (c.def.type == ColumnType::Bool) {
            if (r.boolValues[size_t(c.number)]) setBit(c.number);
            continue;
        }
        if (!c.fixed()) continue;
        const auto& v = r.values[size_t(c.number)];
        if (!v) continue;
        std::memcpy(&packed[2 + size_t(c.fixedOffset)], v->data(), v->size());
        setBit(c.number);
    }
    std::vector<uint32_t> offsets;
    for (const Column* c : vars) {
        // The offset is recorded even for an absent value, so it equals the next offset and the
        // value reads as zero length.
        offsets.push_back(uint32_t(packed.size()));
        if (c->isLong()) {
            auto it = longHeaders.find(c->number);
            if (it == longHeaders.end()) continue;
            packed.insert(packed.end(), it->second.begin(), it->second.end());
            setBit(c->number);
        } else {
            const auto& v = r.values[size_t(c->number)];
            if (!v) continue;
            packed.insert(packed.end(), v->begin(), v->end());
            setBit(c->number);
        }
    }
    if (!vars.empty()) {
        uint32_t eod = uint32_t(packed.size());
        appendU16(packed, eod);
        for (size_t i = offsets.size(); i-- > 0;) appendU16(packed, offsets[i]);
        appendU16(packed, uint32_t(vars.size()));
    }
    packed.insert(packed.end(), mask.begin(), mask.end());
    return packed;
}

bool DatabaseWriter::Impl::commitRow(std::string* error) {
    // Requires an open row. Long values are finished first because packRow needs their headers. On
    // any failure the error is returned and the row stays open.
    OpenRow& r = *row;
    WTable& t = tables[r.table];
    std::map<int, Bytes> headers;
    for (auto& [col, lb] : r.longs) {
        if (!lb.present) continue;
        Bytes h;
        if (!finishLong(t, t.columns[size_t(col)], lb, h, error)) return false;
        headers[col] = std::move(h);
    }
    Bytes packed = packRow(t, r, headers);
    if (!storeRow(t, std::move(packed), error)) return false;
    row.reset();
    return true;
}

Bytes DatabaseWriter::Impl::renderTdef(const WTable& t) const {
    Bytes b(8, 0);
    b[0] = 0x02;
    b[1] = 0x01;
    size_t nvar = 0;
    for (const Column& c : t.columns) nvar += c.fixed() ? 0 : 1;
    appendU32(b, 0);  // length, set below
    appendU32(b, kTableMagic);
    appendU32(b, t.rows);
    appendU32(b, 0);  // next autonumber
    appendU32(b, 1);  // autonumber flag
    appendU32(b, 0);
    b.resize(b.size() + 8, 0);
    b.push_back(t.system ? 0x53 : 0x4E);
    appendU16(b, uint32_t(t.columns.size()));
    appendU16(b, uint32_t(nvar));
    appendU16(b, uint32_t(t.columns.size()));
    appendU32(b, 0);  // logical indexes
    appendU32(b, 0);  // index entries
    appendU32(b, t.ownedMap);
    appendU32(b, t.freeMap);
    // The engine lists columns by name; their numbers give the row order.
    std::vector<const Column*> byName;
    for (const Column& c : t.columns) byName.push_back(&c);
    auto lower = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        return s;
    };
    // stable_sort on an ASCII-lowercased name orders the entries, while each entry's column number
    // keeps the row order.
    std::stable_sort(byName.begin(), byName.end(),
                     [&](const Column* a, const Column* b2) { return lower(a->def.name) < lower(b2->def.name); });
    for (const Column* c : byName) {
        b.push_back(uint8_t(c->def.type));
        appendU32(b, kTableMagic);
        appendU16(b, uint32_t(c->number));
        // A fixed column records how many variable columns precede it, and a variable column
        // records its own slot.
        appendU16(b, uint32_t(c->fixed() ? c->varBefore : c->varIndex));
        appendU16(b, 0);
        appendU16(b, sortOrder);
        appendU16(b, 0);
        b.push_back(c->fixed() ? 0x13 : 0x12);
        b.push_back(c->def.type == ColumnType::Text && c->def.compressText ? 0x01 : 0x00);
        appendU32(b, 0);
        appendU16(b, uint32_t(c->fixed() ? c->fixedOffset : 0));
        appendU16(b, uint32_t(c->width));
    }
    for (const Column* c : byName) {
        // A name that fails UTF-16 conversion is written as ?. Each name is preceded by its length
        // in bytes.
        auto u = utf8ToUtf16(c->def.name).value_or(u"?");
        appendU16(b, uint32_t(u.size() * 2));
        appUcs2(b, u);
    }
    for (const auto& [col, maps] : t.longMaps) {
        appendU16(b, uint32_t(col));
        appendU32(b, maps.first);
        appendU32(b, maps.second);
    }
    // The length field at offset 8 is filled only once the whole definition is built. A definition
    // longer than a page minus 8 is returned unpadded with offset 2 left zero. Otherwise offset 2
    // holds the unused bytes and the result is padded to a full page.
    appendU16(b, 0xFFFF);
    writeU32(&b[8], uint32_t(b.size()));
    if (b.size() + 8 > kPage) return b;
    writeU16(&b[2], uint32_t(kPage - 8 - b.size()));
    b.resize(kPage, 0);
    return b;
}

Bytes DatabaseWriter::Impl::renderHeader() const {
    Bytes h(kPage, 0);
    h[1] = 0x01;
    std::memcpy(&h[4], "Standard Jet DB", 15);
    h[0x14] = 0x01;  // Jet 4
    // The region from 0x18 is kept masked with a fixed key stream.
    static const uint8_t lead[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                   0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    // The 128 bytes from 0x18 through 0x97 are written in plain form and then masked by the rc4
    // call, so every field in that span must be set before that call. Fields from 0x98 on stay
    // unmasked.
    std::memcpy(&h[0x18], lead, sizeof lead);
    writeU16(&h[0x3C], uint32_t(codePage));
    writeU32(&h[0x3E], 0);  // no page encryption
    // No password: the stored bytes equal the mask derived from the creation date.
    uint32_t mask = uint32_t(created);
    // Ten copies of the low 32 bits of created fill the 40 bytes from 0x42.
    for (size_t i = 0; i < 40; i += 4) writeU32(&h[0x42 + i], mask);
    writeU32(&h[0x6E], sortOrder);
    std::memcpy(&h[0x72], &created, 8);
    rc4(std::span<uint8_t>(&h[0x18], 128), {0xC7, 0xDA, 0x39, 0x6B});
    writeU32(&h[0x98], 0x0654);
    std::memcpy(&h[0x9C], "4.0", 3);
    h[0xE00] = 0x01;
    // From 0xE01 to the page end, every second byte is set to 1.
    for (size_t i = 0xE01; i < kPage; i += 2) h[i] = 0x01;
    return h;
}

}  // namespace platform::jet
