// Feeds damaged Jet databases to the reader. A short input is a list of byte edits applied to a
// database our writer made (so the damage lands in real structures: header, catalog, table
// definitions, usage maps, long-value pages); a long input is taken as a whole file.
#include "platform/jet/reader.h"
#include "platform/jet/writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::jet;

namespace {

std::vector<uint8_t> g_seed;
std::string g_path;

std::vector<uint8_t> makeSeed(const fs::path& path) {
    std::string err;
    auto w = DatabaseWriter::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
    if (!w) return {};
    w->createTable("Tempete",
                   {{"NAME", ColumnType::Text}, {"TEXT", ColumnType::Text}, {"BIN", ColumnType::LongBinary}});
    w->createTable("RESOURCE", {{"POSTION", ColumnType::Text},
                                {"SIZE", ColumnType::Text},
                                {"LENG", ColumnType::Text},
                                {"BIN", ColumnType::LongBinary}});
    const size_t sizes[] = {0, 30, 3000, 9000};
    for (size_t i = 0; i < 4; ++i) {
        w->addNew("RESOURCE");
        w->setValue("SIZE", std::string(i % 2 ? "640x480" : "\xC3\xA9t\xC3\xA9"));
        w->appendChunk("BIN", std::vector<uint8_t>(sizes[i], uint8_t(i + 1)));
        w->update();
    }
    w->addNew("Tempete");
    w->setValue("TEXT", std::string("2"));
    w->update();
    // Property blocks in the catalog, one inline and one over a page chain, for the edits to damage.
    auto block = [](size_t blob) {
        std::vector<uint8_t> b = {'M', 'R', '2', 0, 14, 0, 0, 0, 0x80, 0, 6, 0, 'F', 'o', 'r', 'm', 'a', 't'};
        uint32_t valueChunk = uint32_t(6 + 6 + 8 + blob);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(valueChunk >> (8 * i)));
        b.insert(b.end(), {0, 0, 6, 0, 0, 0, 0, 0});
        b.insert(b.end(), {uint8_t(8 + blob), uint8_t((8 + blob) >> 8), 0, 9, 0, 0, uint8_t(blob), uint8_t(blob >> 8)});
        b.insert(b.end(), blob, 0x41);
        return b;
    };
    w->setTableProperties("Tempete", block(20));
    w->setTableProperties("RESOURCE", block(5000));
    if (!w->close(&err)) return {};
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void exercise(const std::string& path) {
    ReaderOptions o;
    o.maxLongValueBytes = 1 << 20;
    std::string err;
    auto db = Database::open(path, &err, o);
    if (!db) return;
    std::vector<uint8_t> piece(16384);
    for (const std::string& name : db->tableNames(true)) {
        auto t = db->openTable(name, &err);
        if (!t) continue;
        auto n = t->rowCount(&err);
        if (!n) continue;
        for (size_t r = 0; r < *n && r < 64; ++r) {
            if (!t->moveTo(r, &err)) break;
            for (const ColumnInfo& c : t->columns()) {
                (void)t->field(c.name, &err);
                (void)t->fieldSize(c.name, &err);
                if (isLongType(c.type)) {
                    auto lv = t->longValue(c.name, &err);
                    while (lv) {
                        auto got = lv->read(piece, &err);
                        if (!got || *got == 0) break;
                    }
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::path dir = fs::temp_directory_path();
    g_seed = makeSeed(dir / ("jet-fuzz-seed-" + std::to_string(getpid()) + ".mdb"));
    fs::remove(dir / ("jet-fuzz-seed-" + std::to_string(getpid()) + ".mdb"));
    g_path = (dir / ("jet-fuzz-" + std::to_string(getpid()) + ".mdb")).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    if (size >= 8192) {
        file.assign(data, data + size);
    } else {
        file = g_seed;
        // Edits of three bytes: a 16-bit offset (scaled over the file) and the new byte.
        for (size_t i = 0; i + 3 <= size && !file.empty(); i += 3) {
            size_t off = (size_t(data[i]) | size_t(data[i + 1]) << 8) * file.size() / 65536;
            file[off] = data[i + 2];
        }
    }
    {
        std::ofstream f(g_path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    exercise(g_path);
    return 0;
}
