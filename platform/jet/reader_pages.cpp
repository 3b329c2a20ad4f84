// Checks made on the raw pages before libmdb reads them: it trusts what it finds there.
#include "platform/jet/reader_internal.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <unordered_set>

namespace platform::jet {

namespace {

// libmdb trusts the usage maps of a table definition: a map row shorter than its 5-byte head
// makes it read past its buffer, and an indirect map naming a page past the end makes it end the
// process. These checks run on the raw pages before libmdb sees a definition.
bool checkMapRow(PageFile& file, uint64_t pages, size_t pgSize, bool jet4, uint32_t pgRow, std::string* error) {
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    std::vector<uint8_t> p;
    if (pg >= pages || !file.read(pg, pgSize, p)) {
        setError(error, "usage map points outside the file");
        return false;
    }
    size_t rco = jet4 ? 0x0C : 0x08;
    unsigned rows = readU16(&p[rco]);
    if (row >= rows || rco + 2 + size_t(row) * 2 + 2 > pgSize) {
        setError(error, "usage map row is missing");
        return false;
    }
    size_t start = readU16(&p[rco + 2 + row * 2]) & 0x1FFF;
    size_t end = row == 0 ? pgSize : (readU16(&p[rco + row * 2]) & 0x1FFF);
    if (start >= pgSize || end > pgSize || start + 5 > end) {
        setError(error, "usage map row is damaged");
        return false;
    }
    if (p[start] == 1) {
        for (size_t o = start + 1; o + 4 <= end; o += 4)
            if (readU32(&p[o]) >= pages) {
                setError(error, "usage map names a page outside the file");
                return false;
            }
    }
    return true;
}

}  // namespace

bool checkTableDefinition(const std::filesystem::path& path, uint64_t pages, bool jet4, uint32_t tdefPage,
                          std::string* error) {
    size_t pgSize = jet4 ? 4096 : 2048;
    PageFile file(path);
    std::vector<uint8_t> p;
    if (tdefPage == 0 || tdefPage >= pages || !file.read(tdefPage, pgSize, p) || p[0] != 0x02) {
        setError(error, "table definition is missing or damaged");
        return false;
    }
    size_t usedAt = jet4 ? 55 : 35;
    return checkMapRow(file, pages, pgSize, jet4, readU32(&p[usedAt]), error) &&
           checkMapRow(file, pages, pgSize, jet4, readU32(&p[usedAt + 4]), error);
}

// ---- catalog property blocks -------------------------------------------------------------------
// libmdb decodes the LvProp field of every catalog row while it reads the catalog, and trusts it:
// a chunk of length 0 makes it loop for ever (printing and allocating at each turn), a long-value
// chain that loops makes it read for ever, and lengths past the end make it read past its buffer.
// These checks walk the field the way libmdb will, before it does.

namespace {

constexpr size_t kMaxPropertyBytes = 1 << 20;

// One row of a long-value page as libmdb's walk takes it: libmdb adds the offset's flag bits to
// the address, so they must be clear.
bool propertyRow(PageFile& file, uint64_t pages, size_t pgSize, bool jet4, uint32_t pgRow, std::vector<uint8_t>& page,
                 size_t& start, size_t& end) {
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    if (pg == 0 || pg >= pages || !file.read(pg, pgSize, page) || page[0] != 0x01) return false;
    size_t rco = jet4 ? 0x0C : 0x08;
    unsigned rows = readU16(&page[rco]);
    if (row >= rows || rco + 2 + size_t(rows) * 2 > pgSize) return false;
    uint16_t raw = readU16(&page[rco + 2 + row * 2]);
    if (raw & 0xE000) return false;
    start = raw;
    end = row == 0 ? pgSize : (readU16(&page[rco + row * 2]) & 0x1FFF);
    return start >= rco + 2 + size_t(rows) * 2 && start <= end && end <= pgSize;
}

}  // namespace

// The bytes libmdb gathers from a long-value field (the 12-byte header and what it points at).
bool gatherPropertyBytes(const std::filesystem::path& path, uint64_t pages, bool jet4, const uint8_t* field,
                         size_t size, Bytes& out, std::string* error) {
    if (size < size_t(kLongHeader)) {
        setError(error, "catalog property field is too short");
        return false;
    }
    const uint32_t word = readU32(field);
    const size_t pgSize = jet4 ? 4096 : 2048;
    if (word & kInlineFlag) {  // libmdb takes the bit alone as inline
        out.assign(field + kLongHeader, field + size);
        return true;
    }
    PageFile file(path);
    std::vector<uint8_t> page;
    size_t start = 0, end = 0;
    uint32_t next = readU32(field + 4);
    if (word & kSinglePageFlag) {
        if (!propertyRow(file, pages, pgSize, jet4, next, page, start, end)) {
            setError(error, "catalog property value points at a damaged row");
            return false;
        }
        out.assign(page.begin() + ptrdiff_t(start), page.begin() + ptrdiff_t(end));
        return true;
    }
    if (word & 0xFF000000u) {
        setError(error, "catalog property value of unknown kind");
        return false;
    }
    out.clear();
    std::unordered_set<uint32_t> seen;
    for (uint64_t visited = 0; next != 0; ++visited) {
        if (visited >= pages || !seen.insert(next).second ||
            !propertyRow(file, pages, pgSize, jet4, next, page, start, end) || end - start < 4) {
            setError(error, "catalog property chain is damaged or loops");
            return false;
        }
        if (out.size() + (end - start - 4) > kMaxPropertyBytes) {
            setError(error, "catalog property value is too large");
            return false;
        }
        out.insert(out.end(), page.begin() + ptrdiff_t(start + 4), page.begin() + ptrdiff_t(end));
        next = readU32(&page[start]);
    }
    return true;
}

// A property block: "KKD\0" or "MR2\0", then chunks (32-bit length including its 6-byte head,
// 16-bit type): one of names (0x80) before any of values (0x00, 0x01).
bool checkPropertyBlock(std::span<const uint8_t> b, std::string* error) {
    auto fail = [&](const char* what) {
        setError(error, std::string("catalog properties are damaged: ") + what);
        return false;
    };
    if (b.size() < 4 || (std::memcmp(b.data(), "KKD", 4) != 0 && std::memcmp(b.data(), "MR2", 4) != 0))
        return fail("unknown format");
    size_t names = 0;
    std::vector<std::string_view> nameList;
    bool haveNames = false;
    for (size_t pos = 4; pos < b.size();) {
        if (b.size() - pos < 6) return fail("chunk head cut off");
        uint32_t len = readU32(&b[pos]);
        uint16_t type = readU16(&b[pos + 4]);
        if (len < 6 || len > b.size() - pos) return fail("chunk length");
        std::span<const uint8_t> c = b.subspan(pos + 6, len - 6);
        if (type == 0x80) {
            nameList.clear();
            for (size_t q = 0; q < c.size();) {
                if (c.size() - q < 2) return fail("name cut off");
                size_t n = readU16(&c[q]);
                q += 2;
                if (n > c.size() - q) return fail("name length");
                nameList.emplace_back(reinterpret_cast<const char*>(&c[q]), n);
                q += n;
            }
            names = nameList.size();
            haveNames = true;
        } else if (type == 0x00 || type == 0x01) {
            if (!haveNames) return fail("values before names");
            if (c.size() < 6) return fail("value block head");
            size_t q = 6 + size_t(readU16(&c[4]));
            if (q > c.size()) return fail("value block name");
            // libmdb keeps one value a name and loses the text it made of an earlier one.
            std::set<std::string_view> set;
            while (q < c.size()) {
                if (c.size() - q < 8) return fail("value head cut off");
                size_t vlen = readU16(&c[q]);
                unsigned vtype = c[q + 3];
                size_t elem = readU16(&c[q + 4]), dsize = readU16(&c[q + 6]);
                if (vlen < 8 || vlen > c.size() - q) return fail("value length");
                if (elem >= names) return fail("value names no property");
                if (!set.insert(nameList[elem]).second) return fail("a property set twice");
                static const uint8_t kFixed[] = {0, 1, 1, 2, 4, 8, 4, 8, 8, 0, 0, 0, 0, 0, 0, 16, 17};
                size_t need = vtype < sizeof kFixed ? kFixed[vtype] : 0;
                if (vtype > 0x12) return fail("value type");
                if (8 + std::max(dsize, need) > vlen) return fail("value size");
                q += vlen;
            }
        } else {
            return fail("chunk type");
        }
        pos += len;
    }
    return true;
}

}  // namespace platform::jet
