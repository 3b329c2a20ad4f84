/*
 * Saves the editor's edits and the pending turns as new JPEG copies in the work folder, then
 * points the selected entries at those copies. Each copy name is reserved first, and a failed save
 * removes both the copy and its reservation. SaveEditedPhoto plans every edit row before loading
 * the photo, then replays the passes on it. SaveRotatedPhotos walks the list in order and stops at
 * the first bad or failed entry, reporting filesRewritten on every exit, while SaveEditedPhoto
 * reports it only after a successful save.
 */
#include "albix/compiler/edit_steps.h"
#include "albix/compiler/image_procedures.h"
#include "albix/compiler/photo_job_util.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/resources/messages.h"
#include "platform/imaging/image.h"
#include "platform/system/file_util.h"

#include <charconv>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;

namespace {

// A new copy's name in the work folder: a reserved "if*.tmp" that stays behind as an empty
// file, so the name is never handed out again, with ".jpg" appended.
std::optional<fs::path> reserveCopyName(const fs::path& workFolder, std::string& error) {
    // An empty or relative work folder is refused before any file is created.
    if (workFolder.empty() || !workFolder.is_absolute()) {
        error = messageText(msg::kNoWorkFolder);
        return std::nullopt;
    }
    auto reserved = platform::system::reserveUniqueName(workFolder, "if", ".tmp", &error);
    if (!reserved) {
        error = messageText(msg::kNoNameInWorkFolder) + error;
        return std::nullopt;
    }
    // The reserved ".tmp" file stays in place; the copy's name is that name with ".jpg" added, so
    // a reserved X.tmp gives X.tmp.jpg.
    return fs::path(reserved->string() + ".jpg");
}

void dropReservation(const fs::path& copy) {
    std::error_code ec;
    fs::path reserved = copy;
    // Only the added ".jpg" is stripped, so X.tmp.jpg gives X.tmp. Errors from both removals are
    // ignored through ec.
    reserved.replace_extension();  // back to the ".tmp" name
    fs::remove(copy, ec);
    fs::remove(reserved, ec);
}

// The new size text of a saved copy.
std::string sizeOf(const fs::path& file) {
    int32_t w = 0, h = 0;
    double res = 0;
    // The size is read back from the saved copy because edits and turns change the dimensions.
    GetImageInfo(file.string(), w, h, res);
    return detail::sizeText(w, h);
}

bool parsePending(const std::string& text, int& degrees) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), degrees);
    // Requiring ptr at the end rejects trailing text, so "90" passes while "90x", " 90" and "+90"
    // fail. The range check keeps the value within 16 bits.
    return ec == std::errc() && ptr == text.data() + text.size() && degrees >= -32768 && degrees <= 32767;
}

}  // namespace

JobResult SaveEditedPhoto(startup::AlbumModel& album, EditorPhoto& editor, EditList& edits, JobContext& job,
                          const platform::imaging::Limits& limits) {
    startup::AlbumState& state = album.album();
    startup::PhotoList& list = album.selected();
    const int index = editor.Showindex;
    // Showindex is 1-based into the selected list.
    if (index < 1 || index > list.count() || editor.XpressFilename.empty()) {
        return JobResult::failed(messageText(msg::kNoPhotoInEditor));
    }
    const std::vector<std::string> rows = edits.editSteps();
    // The whole edit list is checked before the photo is read, so a bad row fails the job without
    // loading anything.
    const EditPlan plan = planEditSteps(rows);
    if (!plan.ok()) return JobResult::failed(plan.error);

    platform::imaging::Image photo(limits);
    if (!photo.load(editor.XpressFilename))
        return JobResult::failed(messageText(msg::kCannotReadPhoto) + photo.error());

    const size_t n = rows.size();
    for (const EditPass& pass : plan.passes) {
        job.pump();
        if (job.stopNow()) return JobResult::cancelled();
        std::string why;
        // A pass without an op only advances the bar.
        if (pass.op && !applyEditOp(photo, *pass.op, &why)) {
            // Rows are reported 1-based: a pass ending at row 0 is reported as step 1.
            return JobResult::failed(messageText(msg::kStepFailed, {std::to_string(pass.lastRow + 1), why}));
        }
        // The bar climbs to 90 over the passes. With 4 rows, a pass ending at row 1 gives 1/4*90 =
        // 22.5, which rounds half to even to 22.
        job.setBarValue(detail::barShare(double(pass.lastRow), double(n), 90));
    }

    std::string why;
    // The name is reserved only after every pass succeeded, so a failed or cancelled edit leaves
    // no file behind.
    auto copy = reserveCopyName(state.WorkFolder, why);
    if (!copy) return JobResult::failed(why);
    job.pump();
    if (!photo.saveJpeg(*copy)) {
        dropReservation(*copy);
        return JobResult::failed(messageText(msg::kCannotSavePhoto) + photo.error());
    }
    photo.release();

    // The steps are cleared only after the copy is saved, so a failed save keeps them for another
    // try.
    edits.clearEditSteps();
    job.setBarValue(100);
    // The entry is copied, so its other fields carry over unchanged.
    startup::PhotoEntry entry = list.at(index);
    entry.sizeText = sizeOf(*copy);
    entry.photoPath = copy->string();
    list.replace(index, std::move(entry));
    // A second save in the same editor visit starts from this copy and keeps these edits.
    editor.XpressFilename = copy->string();
    list.filesRewritten();
    return JobResult::ok();
}

JobResult SaveRotatedPhotos(startup::AlbumModel& album, JobContext& job, const platform::imaging::Limits& limits) {
    const startup::AlbumState& state = album.album();
    startup::PhotoList& list = album.selected();
    const int n = list.count();
    for (int i = 1; i <= n; ++i) {
        startup::PhotoEntry entry = list.at(i);
        // Entries whose text is exactly "0" get no copy, but they still move the bar.
        if (entry.pendingRotation != "0") {
            int degrees = 0;
            if (!parsePending(entry.pendingRotation, degrees)) {
                list.filesRewritten();
                return JobResult::failed(messageText(msg::kBadTurn, {std::to_string(i), entry.pendingRotation}));
            }
            job.pump();
            if (job.stopNow()) {
                list.filesRewritten();
                return JobResult::cancelled();
            }
            // The remainder keeps the sign: 450 gives 90, -90 stays -90, and 360 gives 0. A full
            // turn therefore writes no copy but still resets the pending text to "0".
            const int net = degrees % 360;
            if (net != 0) {
                std::string why;
                auto copy = reserveCopyName(state.WorkFolder, why);
                if (!copy) {
                    list.filesRewritten();
                    return JobResult::failed(why);
                }
                platform::imaging::Image photo(limits);
                // Counter-clockwise degrees; the engine turns clockwise for positive angles.
                if (!photo.load(entry.photoPath) || !photo.rotate(-net * 100) || !photo.saveJpeg(*copy)) {
                    dropReservation(*copy);
                    list.filesRewritten();
                    // photo.error() carries the reason from whichever of load, rotate or save
                    // failed.
                    return JobResult::failed(messageText(msg::kCannotSaveTurned, {std::to_string(i), photo.error()}));
                }
                photo.release();
                entry.sizeText = sizeOf(*copy);
                entry.photoPath = copy->string();
            }
            entry.pendingRotation.assign(1, '0');  // (assign: sidesteps a GCC 12 -Wrestrict false alarm)
            list.replace(i, std::move(entry));
        }
        // With 4 entries, entry 2 sets the bar to 2/4*90 = 45.
        job.setBarValue(detail::barShare(i, list.count(), 90));
    }
    list.filesRewritten();
    return JobResult::ok();
}

}  // namespace albix::compiler
