// Templates whose catalog carries damaged property blocks: refused at once, in little memory and
// without a word on the terminal. Each open runs in a child process with its CPU time and
// (where no sanitizer reserves address space) its memory limited, so a runaway open fails the
// test instead of the machine.
#include "platform/jet/reader.h"
#include "platform/jet/writer.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform::jet;
namespace fs = std::filesystem;

namespace {

void put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Property {
    unsigned type;
    unsigned name;  // index into the names
    Bytes data;
};

// A property block: a chunk of `names`, then one value chunk of `values`.
Bytes propertyBlockOf(const std::vector<std::string>& names, const std::vector<Property>& values) {
    Bytes b = {'M', 'R', '2', 0};
    Bytes n;
    for (const std::string& name : names) {
        put16(n, unsigned(name.size()));
        n.insert(n.end(), name.begin(), name.end());
    }
    put32(b, uint32_t(6 + n.size()));
    put16(b, 0x80);
    b.insert(b.end(), n.begin(), n.end());
    Bytes v;
    put32(v, 6);
    put16(v, 0);  // no block name
    for (const Property& p : values) {
        put16(v, unsigned(8 + p.data.size()));
        v.push_back(0);
        v.push_back(uint8_t(p.type));
        put16(v, p.name);
        put16(v, unsigned(p.data.size()));
        v.insert(v.end(), p.data.begin(), p.data.end());
    }
    put32(b, uint32_t(6 + v.size()));
    put16(b, 0x00);
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// The names "Caption" and "Blob", with a text value and a binary value of `blobBytes` bytes.
Bytes propertyBlock(size_t blobBytes) {
    return propertyBlockOf({"Caption", "Blob"}, {{10, 0, {'A', 0, 'l', 0, 'b', 0}}, {9, 1, Bytes(blobBytes, 0x5A)}});
}

// A template whose table carries `props` as its catalog property block.
fs::path writeTemplate(const fs::path& path, const Bytes& props) {
    std::string err;
    auto w = DatabaseWriter::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
    EXPECT_TRUE(w) << err;
    EXPECT_TRUE(w->createTable("Tempete", {{"NAME", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &err)) << err;
    w->addNew("Tempete");
    w->setValue("NAME", std::string("a"));
    w->update();
    EXPECT_TRUE(w->setTableProperties("Tempete", props, &err)) << err;
    EXPECT_TRUE(w->close(&err)) << err;
    return path;
}

Bytes readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void writeAll(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Points the first piece of the long-value chain that starts with `marker` back at itself.
bool loopTheChain(const fs::path& path, const Bytes& marker) {
    Bytes f = readAll(path);
    auto at = std::search(f.begin(), f.end(), marker.begin(), marker.end());
    if (at == f.end()) return false;
    size_t rowStart = size_t(at - f.begin()) - 4;  // the piece's next-pointer
    size_t page = rowStart / 4096, inPage = rowStart % 4096;
    const uint8_t* p = &f[page * 4096];
    unsigned rows = unsigned(p[0x0C] | p[0x0D] << 8);
    for (unsigned r = 0; r < rows; ++r) {
        unsigned off = unsigned(p[0x0E + 2 * r] | p[0x0F + 2 * r] << 8) & 0x1FFF;
        if (off != inPage) continue;
        uint32_t self = uint32_t(page) << 8 | r;
        for (int i = 0; i < 4; ++i) f[rowStart + size_t(i)] = uint8_t(self >> (8 * i));
        writeAll(path, f);
        return true;
    }
    return false;
}

struct Outcome {
    bool finished = false;  // the child ended by itself (not killed by a limit)
    bool opened = false;
    long rssGrowthKb = 0;
    std::string printed;  // everything the child wrote to stdout and stderr
};

// Opens (and reads every table of) `path` in a child with one second of CPU time.
Outcome openInChild(const fs::path& path) {
    Outcome o;
    fs::path log = path;
    log += ".out";
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return o;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        FILE* out = std::fopen(log.c_str(), "w");
        if (!out) ::_exit(90);
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
        rlimit cpu{1, 2};
        ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef ALBIX_SANITIZED
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit as{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (100u << 20), RLIM_INFINITY};
        as.rlim_max = as.rlim_cur;
        ::setrlimit(RLIMIT_AS, &as);
#endif
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        std::string err;
        long opened = 0;
        {
            auto db = Database::open(path, &err);
            if (db) {
                opened = 1;
                for (const std::string& name : db->tableNames(true)) {
                    auto t = db->openTable(name, &err);
                    if (t) (void)t->rowCount(&err);
                }
            }
        }
        ::getrusage(RUSAGE_SELF, &after);
        long result[2] = {opened, after.ru_maxrss - before.ru_maxrss};
        if (::write(pipeFd[1], result, sizeof result) != ssize_t(sizeof result)) ::_exit(91);
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    long result[2] = {0, 0};
    bool got = ::read(pipeFd[0], result, sizeof result) == ssize_t(sizeof result);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.finished = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    o.opened = result[0] != 0;
    o.rssGrowthKb = result[1];
    Bytes text = readAll(log);
    o.printed.assign(text.begin(), text.end());
    return o;
}

struct Damage {
    const char* name;
    Bytes props;
};

}  // namespace

TEST(JetDamagedCatalog, DamagedPropertiesAreRefusedQuicklyQuietlyAndInLittleMemory) {
    fs::path dir = test_support::freshDir("jet-damaged");

    const Bytes good = propertyBlock(10);
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        b.resize(std::max(b.size(), at + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), b.begin() + ptrdiff_t(at));
        return b;
    };
    const size_t namesLen = 6 + 2 + 7 + 2 + 4, values = 4 + namesLen;
    Bytes zeroChunk = good;
    zeroChunk.resize(values);
    for (uint8_t x : {0, 0, 0, 0, 0, 0}) zeroChunk.push_back(x);  // a value chunk of length 0
    Bytes unknownZero = good;
    unknownZero.resize(values);
    for (uint8_t x : {0, 0, 0, 0, 0x34, 0x12}) unknownZero.push_back(x);
    const Damage cases[] = {
        {"a chunk of length 0", zeroChunk},
        {"an unknown chunk of length 0", unknownZero},
        {"a chunk longer than the block", patched(values, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"a name longer than its chunk", patched(10, {0xF0, 0x00})},
        {"a value naming no property", patched(values + 6 + 6 + 4, {0x09, 0x00})},
        {"a value longer than its chunk", patched(values + 6 + 6 + 6, {0xF0, 0x0F})},
        {"an unknown format", patched(0, {'X', 'Y', 'Z', 0})},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = writeTemplate(dir / "damaged.tpe", c.props);
        Outcome o = openInChild(file);
        ASSERT_TRUE(o.finished) << "the open ran out of its CPU second or its 100 MB";
        EXPECT_FALSE(o.opened);
        EXPECT_LT(o.rssGrowthKb, 100 * 1024);
        EXPECT_EQ(o.printed, "");
    }

    // A long-value chain of properties that leads back to itself.
    Bytes big = propertyBlock(9000);
    fs::path looped = writeTemplate(dir / "looped.tpe", big);
    ASSERT_TRUE(loopTheChain(looped, Bytes(big.begin(), big.begin() + 12)));
    Outcome o = openInChild(looped);
    ASSERT_TRUE(o.finished) << "the open ran out of its CPU second or its 100 MB";
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.printed, "");

    // Well-formed properties, short and over several pages, open and read.
    for (size_t blob : {size_t(10), size_t(9000)}) {
        SCOPED_TRACE(blob);
        Outcome fine = openInChild(writeTemplate(dir / "fine.tpe", propertyBlock(blob)));
        EXPECT_TRUE(fine.finished);
        EXPECT_TRUE(fine.opened);
        EXPECT_EQ(fine.printed, "");
    }
    fs::remove_all(dir);
}

// A property set twice in one block: libmdb keeps the second value and loses the first (the text
// it formatted for it is never freed), so such a block is refused before libmdb reads it. Opened
// in this process, so that the sanitizer build's leak check sees what libmdb would lose.
TEST(JetDamagedCatalog, APropertySetTwiceInABlockIsRefused) {
    fs::path dir = test_support::freshDir("jet-twice");
    const Bytes one = {1, 0, 0, 0}, two = {2, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes props;
        bool opens;
    } cases[] = {
        {"one name twice", propertyBlockOf({"Width", "Height"}, {{4, 0, one}, {4, 0, two}}), false},
        {"two equal names", propertyBlockOf({"Width", "Width"}, {{4, 0, one}, {4, 1, two}}), false},
        {"a text twice", propertyBlockOf({"Caption"}, {{10, 0, {'A', 0}}, {10, 0, {'B', 0}}}), false},
        {"names that differ in case", propertyBlockOf({"Width", "WIDTH"}, {{4, 0, one}, {4, 1, two}}), true},
        {"each once", propertyBlockOf({"Width", "Height"}, {{4, 0, one}, {4, 1, two}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = writeTemplate(dir / "twice.tpe", c.props);
        std::string err;
        auto db = Database::open(file, &err);
        EXPECT_EQ(bool(db), c.opens) << err;
        if (!c.opens) {
            EXPECT_NE(err.find("twice"), std::string::npos) << err;
        }
    }
    fs::remove_all(dir);
}
