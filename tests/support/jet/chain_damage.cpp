/*
 * Damages a Jet long-value chain in a file. The whole file is loaded into memory and searched for
 * the marker bytes. The row of that data page whose offset lies 4 bytes before the marker becomes
 * piece 0. Next-pointers are then followed as page/row values until both chosen pieces are known,
 * one pointer is overwritten, and the file is written back over itself.
 */
#include "tests/support/jet/chain_damage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace jet_test {

namespace {

constexpr size_t kPage = 4096;

// Little-endian read with no bounds check; the caller supplies offsets inside the file.
uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// File offset of the row `pgRow` (page << 8 | row) of a data page.
std::optional<size_t> rowOffset(const std::vector<uint8_t>& f, uint32_t pgRow) {
    // The low 8 bits are the row and the rest is the page: 0x0305 is page 3, row 5, and the page
    // starts at byte 12288.
    size_t page = pgRow >> 8, row = pgRow & 0xFF;
    if ((page + 1) * kPage > f.size()) return std::nullopt;
    const uint8_t* p = &f[page * kPage];
    size_t rows = size_t(p[0x0C] | p[0x0D] << 8);
    // The first byte must be 0x01 and the row must be below the 16-bit count at 0x0C.
    if (p[0] != 0x01 || row >= rows) return std::nullopt;
    // Each row has a 2-byte entry from 0x0E. Only the low 13 bits are kept as the offset within
    // the page.
    return page * kPage + (size_t(p[0x0E + 2 * row] | p[0x0F + 2 * row] << 8) & 0x1FFF);
}

}  // namespace

bool loopLongValueChain(const std::filesystem::path& path, const std::vector<uint8_t>& marker, size_t from, size_t to) {
    std::vector<uint8_t> f;
    {
        std::ifstream in(path, std::ios::binary);
        f.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto at = std::search(f.begin(), f.end(), marker.begin(), marker.end());
    // Also false when fewer than 4 bytes precede the marker, since the next-pointer sits there.
    if (at == f.end() || at - f.begin() < 4) return false;
    const size_t first = size_t(at - f.begin()) - 4;  // the first piece's next-pointer
    const size_t page = first / kPage;
    const uint8_t* p = &f[page * kPage];
    const size_t rows = size_t(p[0x0C] | p[0x0D] << 8);
    std::optional<uint32_t> start;
    // The marker only gives a byte offset, so the page's rows are scanned to find the page/row
    // value pointing at it.
    for (size_t r = 0; r < rows && !start; ++r)
        if (rowOffset(f, uint32_t(page << 8 | r)) == first) start = uint32_t(page << 8 | r);
    if (!start) return false;
    std::vector<uint32_t> chain{*start};
    // Collects pieces 0 to max(from, to): from 2 and to 0 need three pieces. A zero next-pointer
    // ends the chain early and gives false.
    while (chain.size() <= std::max(from, to)) {
        auto off = rowOffset(f, chain.back());
        if (!off) return false;
        uint32_t next = u32(f, *off);
        if (next == 0) return false;
        chain.push_back(next);
    }
    auto off = rowOffset(f, chain[from]);
    if (!off) return false;
    // Stores chain[to] little-endian as the next-pointer of piece from.
    for (int i = 0; i < 4; ++i) f[*off + size_t(i)] = uint8_t(chain[to] >> (8 * i));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    // True only if the truncating rewrite left the stream in a good state.
    return bool(out);
}

}  // namespace jet_test
