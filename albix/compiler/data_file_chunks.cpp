/*
 * Gives the build the template's resource rows. chunk reads a row's bytes and slotValue reads one
 * named field of a row, both from the RESOURCE table through ReadDataFile. Each first checks that
 * the row number is in range.
 */
#include "albix/compiler/data_file_chunks.h"

namespace albix::compiler {

namespace {
// Rows from 0 through kMaxDataFileRow pass. Otherwise the error, when one is asked for, names the
// row.
bool rowNumber(int row, std::string* error) {
    if (row >= 0 && row <= startup::kMaxDataFileRow) return true;
    if (error) *error = "row " + std::to_string(row) + " lies beyond what a template holds";
    return false;
}
}  // namespace

std::optional<std::vector<uint8_t>> DataFileChunks::chunk(int row, std::string* error) {
    if (!rowNumber(row, error)) return std::nullopt;
    auto r = startup::ReadDataFile(ctx_, dbPath_, "", "RESOURCE", row, "");
    if (r.kind != startup::DataFileResult::Kind::Bytes) {
        // A reader that gave no error text of its own still yields a message.
        if (error) *error = r.error.empty() ? "the row holds no movie data" : r.error;
        return std::nullopt;
    }
    return std::move(r.bytes);
}

std::optional<startup::Variant> DataFileChunks::slotValue(int row, const std::string& field, std::string* error) {
    if (!rowNumber(row, error)) return std::nullopt;
    auto r = startup::ReadDataFile(ctx_, dbPath_, "", "RESOURCE", row, field);
    if (r.kind != startup::DataFileResult::Kind::Value) {
        if (error) *error = r.error.empty() ? "the row holds no value " + field : r.error;
        return std::nullopt;
    }
    return r.value;
}

}  // namespace albix::compiler
