#pragma once
// The data file creation job: a ".tpe" template data file made from a movie and the photo slots
// that grid boxes describe. Table "TEMPETE" holds the name and slot count and the whole movie;
// "RESOURCE" holds, per slot, the movie bytes before it and its position and size. Slots are
// checked before anything is written; the file is built under a temporary name in the target's
// folder and renamed into place, so a failure or cancel leaves any earlier file as it was.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/data_file.h"
#include "albix/startup/data_file_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

// One element of the photo grid (from element 1 on).
struct DatabaseGridBox {
    bool inSelectedList = false;  // the box sits in the selected list's container: a slot photo
    std::string tag;              // "<position>,<length>" of the slot's bytes in the movie (1-based)
    std::string sizeText;         // the slot's required size, "<w>x<h>"
};

struct MakeDatabaseInputs {
    std::string movie;                  // MoiveName
    std::vector<DatabaseGridBox> grid;  // grid elements 1 .. count - 1
    std::string dataKey;
};

// Position and length of a slot tag: two numbers separated by one ",", each rounded to a whole
// number (halves to even). Nothing for any other text.
std::optional<std::pair<std::int32_t, std::int32_t>> slotTagValues(const std::string& tag);

inline constexpr const char* kMakeDatabaseFailed = "Failed to build database file";
inline constexpr const char* kMakeDatabaseCaption = "ERROR";
inline constexpr const char* kDataFileLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Builds the data file at `path`. Failed results carry the description, a line break and
// kMakeDatabaseFailed; a cancel in the slot loop leaves no new file.
JobResult MakeDatabase(JobContext& job, const MakeDatabaseInputs& in, const std::string& path,
                       startup::DataFileServices& ui, startup::DataFileTargets& targets);

}  // namespace albix::compiler
