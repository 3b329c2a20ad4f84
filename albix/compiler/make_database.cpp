#include "albix/compiler/make_database.h"
#include "albix/resources/messages.h"
#include "platform/numeric/rounding.h"

#include "albix/startup/text_scrambler.h"
#include "platform/jet/writer.h"
#include "platform/system/file_util.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;

namespace {

// A decimal number, blanks around it allowed: digits with at most one point and a leading sign.
std::optional<double> decimal(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    std::string t = text.substr(b, e - b + 1);
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digits) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
}

std::optional<std::int32_t> whole(const std::string& text) {
    auto v = decimal(text);
    if (!v) return std::nullopt;
    return platform::numeric::roundTo<std::int32_t>(*v);
}

JobResult failure(const std::string& description) {
    return JobResult::failed(description + "\n" + kMakeDatabaseFailed)
        .shownWith(JobResult::Icon::Information, kMakeDatabaseCaption);
}

// The slot rows to write: chunk start q, chunk length, size text; in grid order.
struct SlotRow {
    std::int32_t start, length;
    std::string sizeText;
};

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> slotTagValues(const std::string& tag) {
    size_t comma = tag.find(',');
    if (comma == std::string::npos || tag.find(',', comma + 1) != std::string::npos) return std::nullopt;
    auto p = whole(tag.substr(0, comma));
    auto n = whole(tag.substr(comma + 1));
    if (!p || !n) return std::nullopt;
    return std::make_pair(*p, *n);
}

JobResult MakeDatabase(JobContext& job, const MakeDatabaseInputs& in, const std::string& path,
                       startup::DataFileServices& ui, startup::DataFileTargets& targets) {
    if (path.empty()) return failure(messageText(msg::kNoDataFileName));
    struct stat st {};
    if (in.movie.empty() || ::stat(in.movie.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return failure(messageText(msg::kDataMovieUnreadable, {in.movie}));
    if (st.st_size == 0) return failure(messageText(msg::kDataMovieEmpty, {in.movie}));
    if (st.st_size > INT32_MAX) return failure(messageText(msg::kDataMovieTooLarge, {in.movie}));
    const std::int64_t movieSize = st.st_size;

    // Every slot is checked before the file is touched: a data file whose slots do not lie in
    // order inside the movie would cut it wrongly.
    std::vector<SlotRow> slots;
    std::int64_t q = 1;
    for (size_t i = 0; i < in.grid.size(); ++i) {
        const auto& box = in.grid[i];
        if (!box.inSelectedList) continue;
        const std::string slot = std::to_string(slots.size() + 1), gridPhoto = std::to_string(i + 1);
        auto v = slotTagValues(box.tag);
        if (!v) return failure(messageText(msg::kSlotNoTag, {slot, gridPhoto, box.tag}));
        auto [p, n] = *v;
        if (p < 1 || n < 0) return failure(messageText(msg::kSlotBadTag, {slot, gridPhoto}));
        if (p < q) return failure(messageText(msg::kSlotBeforePrevious, {slot, gridPhoto}));
        if (std::int64_t(p) + n - 1 > movieSize) return failure(messageText(msg::kSlotPastMovie, {slot, gridPhoto}));
        if (!startup::isSlotSize(box.sizeText))
            return failure(messageText(msg::kSlotNoSize, {slot, gridPhoto, box.sizeText}));
        slots.push_back({std::int32_t(q), std::int32_t(p - q), box.sizeText});
        q = std::int64_t(p) + n;
    }
    const size_t c = slots.size();
    // The reader counts slots in 16 bits: a file of more would not open.
    if (c > size_t(INT16_MAX))
        return failure(messageText(msg::kSlotNotStored, {std::to_string(INT16_MAX + 1)}) + " (" + std::to_string(c) +
                       " > " + std::to_string(INT16_MAX) + ")");

    // The database is built in the temporary by name (each step rewrites it whole) and renamed
    // over the target at the end; it keeps the permissions of the file it replaces, or gets the
    // usual ones of a new file. A failure or cancel removes it.
    const fs::path target(path);
    platform::system::AtomicFile out{target};
    if (!out.isOpen()) {
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        return failure(out.error().empty() ? messageText(msg::kCannotWriteIn, {dir.string()}) : out.error());
    }
    const std::string tmp = out.tempPath().string();
    std::string error;

    {
        auto w = platform::jet::DatabaseWriter::create(tmp, kDataFileLocale, &error);
        using platform::jet::ColumnType;
        if (!w ||
            !w->createTable("TEMPETE",
                            {{"NAME", ColumnType::Text}, {"TEXT", ColumnType::Text}, {"BIN", ColumnType::LongBinary}},
                            &error) ||
            !w->createTable(
                "RESOURCE",
                {{"POSTION", ColumnType::Text}, {"SIZE", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &error) ||
            !w->addNew("TEMPETE", &error) ||
            !w->setValue("NAME", platform::jet::FieldValue(startup::ScrambleText(in.dataKey, "PHOTOS")), &error) ||
            !w->setValue("TEXT", platform::jet::FieldValue(startup::ScrambleText(in.dataKey, std::to_string(c))),
                         &error) ||
            !w->update(&error) || !w->close(&error))
            return failure(error.empty() ? messageText(msg::kDataFileNotCreated) : error);
    }

    startup::AddFileContext add{in.dataKey, ui, targets};
    if (!startup::AddFileToData(add, in.movie, tmp, "Tempete", 1, std::int32_t(movieSize), "", &error))
        return failure(error.empty() ? messageText(msg::kMovieNotStored) : error);

    // The bar counts the grid's hidden element 0 too, so it stays below 100 inside the loop.
    const double elements = double(in.grid.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < in.grid.size(); ++i) {
        job.pump();
        if (job.stopNow()) {
            job.setBarValue(100);
            return JobResult::cancelled();
        }
        if (in.grid[i].inSelectedList) {
            const SlotRow& s = slots[k++];
            if (!startup::AddFileToData(add, in.movie, tmp, "RESOURCE", s.start, s.length, s.sizeText, &error))
                return failure(error.empty() ? messageText(msg::kSlotNotStored, {std::to_string(k)}) : error);
        }
        job.setBarValue(int(platform::numeric::roundHalfEven(double(i + 1) / elements * 100.0)));
    }

    if (!out.commit()) return failure(messageText(msg::kCannotWrite, {path}));
    job.setBarValue(100);
    return JobResult::ok();
}

}  // namespace albix::compiler
