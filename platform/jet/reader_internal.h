#pragma once
// Pieces shared by the reader's files: raw page access and the checks made on it before libmdb
// sees a definition, and the cracked row a table holds.

#include "platform/bytes/little_endian.h"
#include "platform/jet/reader.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <mdbtools.h>

#include <cstdio>
#include <span>
#include <string>
#include <unistd.h>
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
    explicit PageFile(const std::filesystem::path& path) : fd_(platform::system::openInputFile(path.c_str())) {}
    ~PageFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;
    bool read(uint64_t pg, size_t pgSize, std::vector<uint8_t>& out) {
        if (fd_ < 0) return false;
        out.resize(pgSize);
        return platform::system::readExactAt(fd_, pg * pgSize, out.data(), pgSize);
    }

private:
    int fd_;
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
