#pragma once
// What the data-file reader needs of a template database, behind a small interface so that tests
// can hand it a fake one. The real one reads Jet files read-only through platform/jet.

#include "albix/startup/variant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace albix::startup {

class TemplateTable {
public:
    virtual ~TemplateTable() = default;
    virtual std::optional<std::size_t> recordCount(std::string* error) = 0;
    // Makes row `row` (0-based, stored order) current.
    virtual bool moveTo(std::size_t row, std::string* error) = 0;
    // A text or number field of the current row; Null stays Null.
    virtual std::optional<Variant> value(std::string_view field, std::string* error) = 0;
    // Byte length of a long binary field of the current row (0 for Null).
    virtual std::optional<std::uint64_t> fieldSize(std::string_view field, std::string* error) = 0;
    // Reads the next bytes of a long binary field of the current row, from its start on the first
    // call after a move; returns how many bytes were read (0 at the end).
    virtual std::optional<std::size_t> readChunk(std::string_view field, std::span<std::uint8_t> out,
                                                 std::string* error) = 0;
};

class TemplateDatabase {
public:
    virtual ~TemplateDatabase() = default;
    virtual std::unique_ptr<TemplateTable> openTable(std::string_view name, std::string* error) = 0;
};

class TemplateSource {
public:
    virtual ~TemplateSource() = default;
    // Opens a template for reading only: never written, attributes left alone.
    virtual std::unique_ptr<TemplateDatabase> open(const std::string& path, std::string* error) = 0;
};

// Templates as Jet databases. maxLongValueBytes caps every long value read from them.
std::unique_ptr<TemplateSource> makeJetTemplateSource(std::uint64_t maxLongValueBytes);

}  // namespace albix::startup
