/*
 * Stores a byte range of a source file as a new row in a table of a Jet data file, as the long
 * binary field BIN. For the table "RESOURCE" a second row follows with the scrambled end position
 * and size text. JetTargets opens the file and checks it can take the row; JetTarget passes the
 * calls through to the writer. The order is addNew, the chunks, update, then save. The writer is
 * closed only by a successful save.
 */
#include "albix/startup/data_file_writer.h"

#include "albix/startup/text_scrambler.h"
#include "platform/jet/writer.h"
#include "platform/system/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace albix::startup {

namespace {

// error may be null, so callers that do not want the reason can pass nullptr.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

class JetTarget : public DataFileTarget {
public:
    JetTarget(std::unique_ptr<platform::jet::DatabaseWriter> w, std::string table)
        : w_(std::move(w)), table_(std::move(table)) {}
    // If save never ran or close failed, the writer is abandoned instead, so any early return in
    // AddFileToData leaves nothing half written.
    ~JetTarget() override {
        if (w_ && !saved_) w_->abandon();
    }
    bool addNew(std::string* error) override { return w_->addNew(table_, error); }
    bool appendChunk(std::string_view field, std::span<const std::uint8_t> bytes, std::string* error) override {
        return w_->appendChunk(field, bytes, error);
    }
    bool setText(std::string_view field, const std::string& text, std::string* error) override {
        return w_->setValue(field, platform::jet::FieldValue(text), error);
    }
    bool update(std::string* error) override { return w_->update(error); }
    bool save(std::string* error) override {
        saved_ = w_->close(error);
        return saved_;
    }

private:
    std::unique_ptr<platform::jet::DatabaseWriter> w_;
    std::string table_;
    bool saved_ = false;
};

class JetTargets : public DataFileTargets {
public:
    explicit JetTargets(std::uint64_t cap) : cap_(cap) {}
    std::unique_ptr<DataFileTarget> open(const std::string& path, const std::string& table, bool& notUpdatable,
                                         std::string* error) override {
        notUpdatable = false;
        platform::jet::ReaderOptions o;
        o.maxLongValueBytes = cap_;
        struct stat st {};
        // The read-only test only applies to an existing regular file; any other path goes on to
        // openForAppend, which reports its own error.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) != 0) {
            notUpdatable = true;
            setError(error, path + " is read-only");
            return nullptr;
        }
        auto w = platform::jet::DatabaseWriter::openForAppend(path, error, o);
        if (!w) return nullptr;
        if (!w->hasTable(table)) {
            setError(error, "no table " + table + " in " + path);
            return nullptr;
        }
        bool hasBin = false;
        for (const auto& c : w->tableColumns(table))
            if (c.name == "BIN" && c.type == platform::jet::ColumnType::LongBinary) hasBin = true;
        // A missing table is a plain failure. A read-only file or a missing BIN field sets
        // notUpdatable, so the caller shows its message for those two cases only.
        if (!hasBin) {
            notUpdatable = true;
            setError(error, "table " + table + " has no long binary field BIN");
            return nullptr;
        }
        return std::make_unique<JetTarget>(std::move(w), table);
    }

private:
    std::uint64_t cap_;
};

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<DataFileTargets> makeJetDataFileTargets(std::uint64_t maxLongValueBytes) {
    return std::make_unique<JetTargets>(maxLongValueBytes);
}

bool AddFileToData(AddFileContext& ctx, const std::string& source, const std::string& dataFile,
                   const std::string& table, std::int32_t start, std::int32_t length, const std::string& sizeText,
                   std::string* error) {
    // start is 1-based, so the file's first byte is start 1.
    ctx.ui.processMessages();
    if (start < 1 || length < 0) {
        setError(error, "byte range starts below 1 or has a negative length");
        return false;
    }
    bool notUpdatable = false;
    auto target = ctx.targets.open(dataFile, table, notUpdatable, error);
    if (!target) {
        if (notUpdatable) ctx.ui.showMessage(kCannotOpenDataFileMessage);
        return false;
    }
    ReadOnlyFile in(source);
    struct stat st {};
    if (in.fd() < 0 || ::fstat(in.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "cannot open " + source);
        return false;
    }
    if (st.st_size == 0) {
        setError(error, source + " is empty; nothing stored");
        return false;
    }
    // Widening to 64 bits keeps start + length from overflowing int32. start 1 with length 16384
    // on a 16,384-byte file gives 0 + 16384, which passes.
    if (uint64_t(start) - 1 + uint64_t(length) > uint64_t(st.st_size)) {
        setError(error, "byte range runs past the end of " + source);
        return false;
    }
    if (!target->addNew(error)) return false;
    // A first piece of length mod 16,384 bytes, then whole pieces of 16,384.
    std::vector<uint8_t> buf(kDataFilePiece);
    uint64_t pos = uint64_t(start) - 1;
    // For length 40000: first = 7232, full = 2, and 7232 + 2 × 16384 = 40000.
    size_t first = size_t(length) % kDataFilePiece;
    uint64_t full = uint64_t(length) / kDataFilePiece;
    if (!target->appendChunk("BIN", {}, error)) return false;  // a range of 0 bytes is an empty value, not Null
    auto piece = [&](size_t n) {
        if (!platform::system::readExactAt(in.fd(), pos, buf.data(), n)) {
            setError(error, "cannot read " + source);
            return false;
        }
        pos += n;
        return target->appendChunk("BIN", std::span(buf.data(), n), error);
    };
    if (first > 0 && !piece(first)) return false;
    for (uint64_t i = 0; i < full; ++i)
        if (!piece(kDataFilePiece)) return false;
    if (!target->update(error)) return false;
    // The second row records start + length, the 1-based position just past the range, worked out
    // in 64 bits: start 1 with length 40000 gives "40001".
    if (table == "RESOURCE") {
        if (!target->addNew(error) ||
            !target->setText("POSTION", ScrambleText(ctx.dataKey, std::to_string(int64_t(start) + length)), error) ||
            !target->setText("SIZE", ScrambleText(ctx.dataKey, sizeText), error) || !target->update(error))
            return false;
    }
    return target->save(error);
}

}  // namespace albix::startup
