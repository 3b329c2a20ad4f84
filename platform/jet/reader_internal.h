#pragma once
// Pieces shared by the reader's files: raw page access and the checks made on it before libmdb
// sees a definition, the guard that keeps libmdb quiet, and the cracked row a table holds.

#include "platform/bytes/little_endian.h"
#include "platform/jet/reader.h"

#include <mdbtools.h>

#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform::jet {

inline void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

using bytes::readU16;
using bytes::readU32;

constexpr uint32_t kInlineFlag = 0x80000000u;
constexpr uint32_t kSinglePageFlag = 0x40000000u;
constexpr uint32_t kLengthMask = 0x3FFFFFFFu;
constexpr int kLongHeader = 12;
constexpr int kMaxColumns = 256;  // libmdb cracks rows into a fixed array of this size

inline MdbHandle* H(void* p) { return static_cast<MdbHandle*>(p); }
inline MdbTableDef* T(void* p) { return static_cast<MdbTableDef*>(p); }

// Pages read straight from the file, apart from libmdb.
class PageFile {
public:
    explicit PageFile(const std::filesystem::path& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~PageFile() {
        if (f_) std::fclose(f_);
    }
    bool read(uint64_t pg, size_t pgSize, std::vector<uint8_t>& out) {
        if (!f_) return false;
        out.resize(pgSize);
        if (fseeko(f_, off_t(pg * pgSize), SEEK_SET) != 0) return false;
        return std::fread(out.data(), 1, pgSize, f_) == pgSize;
    }

private:
    FILE* f_;
};

// libmdb reports damage by printing to stderr (and dumping bytes to stdout), with no switch to
// turn that off. While it runs, both streams point at a sink instead (glibc lets a program set
// them); calls into it are serialised so the streams are swapped and restored once.
class QuietLibrary {
public:
    QuietLibrary() : lock_(mutex()) {
        if (depth()++ > 0) return;
        savedErr_ = stderr;
        savedOut_ = stdout;
        if (FILE* sink = sinkFile()) {
            stderr = sink;
            stdout = sink;
        }
    }
    ~QuietLibrary() {
        if (--depth() > 0) return;
        stderr = savedErr_;
        stdout = savedOut_;
    }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex m;
        return m;
    }
    static int& depth() {
        static int d = 0;  // guarded by mutex()
        return d;
    }
    static FILE* sinkFile() {
        static FILE* sink = [] {
            cookie_io_functions_t io{};
            io.write = [](void*, const char*, size_t n) -> ssize_t { return ssize_t(n); };
            FILE* f = fopencookie(nullptr, "w", io);
            if (f) setvbuf(f, nullptr, _IONBF, 0);
            return f;
        }();
        return sink;
    }
    std::lock_guard<std::recursive_mutex> lock_;
    FILE* savedErr_ = nullptr;
    FILE* savedOut_ = nullptr;
};

// Checks of a table definition's usage maps (reader_pages.cpp).
bool checkTableDefinition(const std::filesystem::path& path, uint64_t pages, bool jet4, uint32_t tdefPage,
                          std::string* error);
// Checks of the catalog's property blocks: the bytes of one LvProp field, then the block itself.
bool gatherPropertyBytes(const std::filesystem::path& path, uint64_t pages, bool jet4, const uint8_t* field,
                         size_t size, Bytes& out, std::string* error);
bool checkPropertyBlock(std::span<const uint8_t> b, std::string* error);

struct FieldSlice {
    uint32_t start = 0;
    uint32_t size = 0;
    bool isNull = true;
};

struct RowData {
    Bytes bytes;
    std::vector<FieldSlice> fields;  // by libmdb column position
};

}  // namespace platform::jet
