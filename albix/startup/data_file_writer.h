#pragma once
// Appends a byte range of a file to a template data file as a long-binary row and, for the table
// "RESOURCE", the slot row that follows it (end position and slot size, both scrambled).

#include "albix/startup/data_file.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace albix::startup {

// What the writer needs of a data file opened for adding rows. Nothing reaches the file on disk
// before save() succeeds.
class DataFileTarget {
public:
    virtual ~DataFileTarget() = default;
    virtual bool addNew(std::string* error) = 0;
    virtual bool appendChunk(std::string_view field, std::span<const std::uint8_t> bytes, std::string* error) = 0;
    virtual bool setText(std::string_view field, const std::string& text, std::string* error) = 0;
    virtual bool update(std::string* error) = 0;
    virtual bool save(std::string* error) = 0;
};

class DataFileTargets {
public:
    virtual ~DataFileTargets() = default;
    // Opens `table` of the data file for adding rows. notUpdatable is set when the file or table
    // exists but cannot take rows (a read-only file, a table without the fields).
    virtual std::unique_ptr<DataFileTarget> open(const std::string& path, const std::string& table, bool& notUpdatable,
                                                 std::string* error) = 0;
};

// Jet data files, written through platform/jet (the whole file is rewritten and renamed into place).
std::unique_ptr<DataFileTargets> makeJetDataFileTargets(std::uint64_t maxLongValueBytes);

inline constexpr const char* kCannotOpenDataFileMessage = "Can not open data file\xEF\xBC\x81";

struct AddFileContext {
    const std::string& dataKey;
    DataFileServices& ui;
    DataFileTargets& targets;
};

// Stores bytes start .. start + length - 1 (1-based) of `source`. Returns whether the rows were
// saved; a start below 1, a negative length or a range past the end of the source is an error.
bool AddFileToData(AddFileContext& ctx, const std::string& source, const std::string& dataFile,
                   const std::string& table, std::int32_t start, std::int32_t length, const std::string& sizeText,
                   std::string* error = nullptr);

}  // namespace albix::startup
