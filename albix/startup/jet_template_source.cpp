/*
 * Adapts the Jet reader to the template-source interfaces. JetSource opens a database with a cap
 * on long values, JetDatabase opens its tables, and JetTable turns Jet field values into Variants
 * and streams long values in chunks. Each table holds a shared pointer to its database, so the
 * database outlives every table opened from it, even after the JetDatabase is gone. A table keeps
 * at most one long-value reader at a time, tied to one field of the current row.
 */
#include "albix/startup/template_source.h"

#include "platform/jet/reader.h"

namespace albix::startup {

namespace {

namespace jet = platform::jet;

class JetTable : public TemplateTable {
public:
    JetTable(std::shared_ptr<jet::Database> db, std::unique_ptr<jet::Table> t) : db_(std::move(db)), t_(std::move(t)) {}
    // The explicit resets fix the order of release: the long-value reader first, then the table,
    // and the database last, through db_, whatever the members' declaration order.
    ~JetTable() override {
        lv_.reset();
        t_.reset();  // before the database it belongs to
    }

    std::optional<std::size_t> recordCount(std::string* error) override { return t_->rowCount(error); }

    bool moveTo(std::size_t row, std::string* error) override {
        // A row change drops the reader, so the next readChunk starts the new row's field from its
        // first byte instead of continuing the old row's value.
        lv_.reset();
        lvField_.clear();
        return t_->moveTo(row, error);
    }

    std::optional<Variant> value(std::string_view field, std::string* error) override {
        auto v = t_->field(field, error);
        if (!v) return std::nullopt;
        // Null is checked first and becomes Variant::null, so the alternatives below see only real
        // values.
        if (jet::isNull(*v)) return Variant::null();
        if (auto* s = std::get_if<std::string>(&*v)) return Variant(*s);
        if (auto* i = std::get_if<int64_t>(&*v)) return Variant(*i);
        if (auto* d = std::get_if<double>(&*v)) return Variant(*d);
        // True becomes -1 and false 0, stored as an integer Variant.
        if (auto* b = std::get_if<bool>(&*v)) return Variant(int64_t(*b ? -1 : 0));
        // Any other alternative, byte data, fails here and sets a reason when one is asked for.
        if (error) *error = "field " + std::string(field) + " holds bytes, not a value";
        return std::nullopt;
    }

    std::optional<std::uint64_t> fieldSize(std::string_view field, std::string* error) override {
        return t_->fieldSize(field, error);
    }

    std::optional<std::size_t> readChunk(std::string_view field, std::span<std::uint8_t> out,
                                         std::string* error) override {
        // The reader is reused only while the same field is read again, so successive calls
        // continue where the last one stopped. Asking for another field replaces it and starts
        // that field from its beginning.
        if (!lv_ || lvField_ != field) {
            auto lv = t_->longValue(field, error);
            if (!lv) return std::nullopt;
            lv_.emplace(std::move(*lv));
            lvField_ = std::string(field);
        }
        return lv_->read(out, error);
    }

private:
    std::shared_ptr<jet::Database> db_;
    std::unique_ptr<jet::Table> t_;
    std::optional<jet::LongValueReader> lv_;
    std::string lvField_;
};

class JetDatabase : public TemplateDatabase {
public:
    explicit JetDatabase(std::shared_ptr<jet::Database> db) : db_(std::move(db)) {}
    std::unique_ptr<TemplateTable> openTable(std::string_view name, std::string* error) override {
        auto t = db_->openTable(name, error);
        if (!t) return nullptr;
        return std::make_unique<JetTable>(db_, std::move(t));
    }

private:
    std::shared_ptr<jet::Database> db_;
};

class JetSource : public TemplateSource {
public:
    explicit JetSource(std::uint64_t cap) : cap_(cap) {}
    std::unique_ptr<TemplateDatabase> open(const std::string& path, std::string* error) override {
        jet::ReaderOptions o;
        // The cap is handed to the reader, which applies it to long values of every table opened
        // from this database.
        o.maxLongValueBytes = cap_;
        std::shared_ptr<jet::Database> db = jet::Database::open(path, error, o);
        if (!db) return nullptr;
        return std::make_unique<JetDatabase>(std::move(db));
    }

private:
    std::uint64_t cap_;
};

}  // namespace

std::unique_ptr<TemplateSource> makeJetTemplateSource(std::uint64_t maxLongValueBytes) {
    return std::make_unique<JetSource>(maxLongValueBytes);
}

}  // namespace albix::startup
