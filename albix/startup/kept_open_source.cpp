/*
 * Keeps one database open for repeated opens of the same path and lends it out wrapped. Tables
 * opened through a loan stay open in the shared Kept record, keyed by lower-case name. Loans hold
 * a shared pointer to Kept, so they stay usable after an open of another path replaces kept_.
 * Every borrower of a table shares one table object, and with it the row position and the
 * long-value reading.
 */
#include "albix/startup/kept_open_source.h"

#include <algorithm>
#include <cctype>

namespace albix::startup {

struct KeptOpenSource::Kept {
    std::unique_ptr<TemplateDatabase> db;
    // The unique_ptrs own the tables, and the map never erases, so a table stays open as long as
    // its Kept lives.
    std::map<std::string, std::unique_ptr<TemplateTable>> tables;  // by name, lower case
};

namespace {

// A kept table lent to one read; the table stays open when the loan ends.
class BorrowedTable final : public TemplateTable {
public:
    // kept_ keeps the Kept record, and so the table behind the reference t_, alive for as long as
    // this loan exists.
    BorrowedTable(std::shared_ptr<KeptOpenSource::Kept> kept, TemplateTable& t) : kept_(std::move(kept)), t_(t) {}
    std::optional<std::size_t> recordCount(std::string* error) override { return t_.recordCount(error); }
    bool moveTo(std::size_t row, std::string* error) override { return t_.moveTo(row, error); }
    std::optional<Variant> value(std::string_view field, std::string* error) override { return t_.value(field, error); }
    std::optional<std::uint64_t> fieldSize(std::string_view field, std::string* error) override {
        return t_.fieldSize(field, error);
    }
    std::optional<std::size_t> readChunk(std::string_view field, std::span<std::uint8_t> out,
                                         std::string* error) override {
        return t_.readChunk(field, out, error);
    }

private:
    std::shared_ptr<KeptOpenSource::Kept> kept_;
    TemplateTable& t_;
};

class BorrowedDatabase final : public TemplateDatabase {
public:
    explicit BorrowedDatabase(std::shared_ptr<KeptOpenSource::Kept> kept) : kept_(std::move(kept)) {}
    std::unique_ptr<TemplateTable> openTable(std::string_view name, std::string* error) override {
        std::string key(name);
        // Lower-casing makes "Photos" and "PHOTOS" share one entry. The name as given still goes
        // to openTable. The cast to unsigned char keeps std::tolower off negative values.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        auto it = kept_->tables.find(key);
        if (it == kept_->tables.end()) {
            // On failure nothing is stored, so a later request for the same name tries again.
            auto t = kept_->db->openTable(name, error);
            if (!t) return nullptr;
            it = kept_->tables.emplace(key, std::move(t)).first;
        }
        return std::make_unique<BorrowedTable>(kept_, *it->second);
    }

private:
    std::shared_ptr<KeptOpenSource::Kept> kept_;
};

}  // namespace

std::unique_ptr<TemplateDatabase> KeptOpenSource::open(const std::string& path, std::string* error) {
    // A failed open returns before kept_ and path_ change, so the earlier database stays kept.
    // opens_ counts only real openings through inner_.
    if (!kept_ || path != path_) {
        auto db = inner_.open(path, error);
        if (!db) return nullptr;
        auto kept = std::make_shared<Kept>();
        kept->db = std::move(db);
        kept_ = std::move(kept);
        path_ = path;
        ++opens_;
    }
    return std::make_unique<BorrowedDatabase>(kept_);
}

}  // namespace albix::startup
