#include "albix/compiler/data_file_chunks.h"

namespace albix::compiler {

namespace {
bool rowNumber(int row, std::string* error) {
    if (row >= 0 && row <= INT16_MAX) return true;
    if (error) *error = "row " + std::to_string(row) + " lies beyond what a template holds";
    return false;
}
// The kept database, lent to each read.
class Borrowed final : public startup::TemplateDatabase {
public:
    explicit Borrowed(startup::TemplateDatabase& db) : db_(db) {}
    std::unique_ptr<startup::TemplateTable> openTable(std::string_view name, std::string* error) override {
        return db_.openTable(name, error);
    }

private:
    startup::TemplateDatabase& db_;
};
}  // namespace

std::unique_ptr<startup::TemplateDatabase> KeptOpenSource::open(const std::string& path, std::string* error) {
    if (!db_ || path != path_) {
        auto db = inner_.open(path, error);
        if (!db) return nullptr;
        db_ = std::move(db);
        path_ = path;
        ++opens_;
    }
    return std::make_unique<Borrowed>(*db_);
}

std::optional<std::vector<uint8_t>> DataFileChunks::chunk(int row, std::string* error) {
    if (!rowNumber(row, error)) return std::nullopt;
    auto r = startup::ReadDataFile(ctx_, dbPath_, "", "RESOURCE", int16_t(row), "");
    if (r.kind != startup::DataFileResult::Kind::Bytes) {
        if (error) *error = r.error.empty() ? "the row holds no movie data" : r.error;
        return std::nullopt;
    }
    return std::move(r.bytes);
}

std::optional<startup::Variant> DataFileChunks::slotValue(int row, const std::string& field, std::string* error) {
    if (!rowNumber(row, error)) return std::nullopt;
    auto r = startup::ReadDataFile(ctx_, dbPath_, "", "RESOURCE", int16_t(row), field);
    if (r.kind != startup::DataFileResult::Kind::Value) {
        if (error) *error = r.error.empty() ? "the row holds no value " + field : r.error;
        return std::nullopt;
    }
    return r.value;
}

}  // namespace albix::compiler
