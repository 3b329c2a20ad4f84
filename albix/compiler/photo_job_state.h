#pragma once
// The album values the photo jobs read and write. A stand-in for the album state's members of
// the same names until the one album state struct holds them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

struct PhotoJobState {
    int16_t PictureCount = 0;           // photo slots of the open template
    std::vector<std::string> CropSize;  // SlotSize ("640x480") of slot k at [k - 1]
    std::filesystem::path WorkFolder;   // the private work folder; copies go here
    int16_t Showindex = 0;              // selected entry open in the photo editor (1-based)
    std::string XpressFilename;         // photo the editor's edits apply to

    // The slot size of slot k (1-based), if the template has that slot.
    std::optional<std::string> slotSize(int k) const {
        if (k < 1 || size_t(k) > CropSize.size()) return std::nullopt;
        return CropSize[size_t(k) - 1];
    }
};

// How a job ended. The window shows `message` (caption "错误") when the job failed.
struct JobResult {
    enum class Status { Done, NothingToDo, Cancelled, Failed };
    Status status = Status::Done;
    std::string message;

    bool done() const { return status == Status::Done; }
    static JobResult ok() { return {}; }
    static JobResult nothing() { return {Status::NothingToDo, {}}; }
    static JobResult cancelled() { return {Status::Cancelled, {}}; }
    static JobResult failed(std::string text) { return {Status::Failed, std::move(text)}; }
};

} // namespace albix::compiler
