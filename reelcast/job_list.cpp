/*
 * Turns jobs into the rows the view shows and keeps the jobs as owned pointers in run order. Every
 * member that takes an index checks the range first and does nothing, or returns null, when it is
 * out of range. Refreshes are skipped when there is no view. RefreshItem rewrites one existing row
 * in place, and RefreshAll rebuilds every row at once.
 */
#include "reelcast/job_list.h"

#include "reelcast/texts.h"

#include <filesystem>

namespace reelcast {

std::string statusText(const TSWFFile& job) {
    switch (job.State) {
    case JobState::Stopped: return texts::kStopped;
    // A converting job shows its frame counter, for example "120/300", instead of a state word.
    case JobState::Converting: return std::to_string(job.CapturedFrame) + "/" + std::to_string(job.FrameCount);
    case JobState::Waiting: return texts::kWaiting;
    case JobState::Completed: return texts::kCompleted;
    case JobState::Failed:
        if (job.FailureReason.empty()) return texts::kFailed;
        return std::string(texts::kFailed) + ": " + job.FailureReason;
    }
    // Reached only for a State value outside the listed cases, which gives an empty status.
    return {};
}

JobRow describeJob(const TSWFFile& job) {
    JobRow row;
    row.caption = std::filesystem::path(job.FileName()).filename().string();
    row.progress = std::to_string(job.Progress) + "%";
    row.status = statusText(job);
    row.stateImage = int(job.State);
    row.tip = texts::kTipMovie + job.FileName() + "\n";
    if (!job.MusicFileName.empty()) row.tip += texts::kTipMusic + job.MusicFileName + "\n";
    row.tip += texts::kTipOutput + job.GetAVIFileName() + "\n" + row.status;
    return row;
}

TSWFFile* TSWFFileList::item(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return jobs_[size_t(index)].get();
}

void TSWFFileList::Add(std::unique_ptr<TSWFFile> job) { jobs_.push_back(std::move(job)); }

std::unique_ptr<TSWFFile> TSWFFileList::Extract(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    auto job = std::move(jobs_[size_t(index)]);
    jobs_.erase(jobs_.begin() + index);
    return job;
}

void TSWFFileList::Exchange(int a, int b) {
    // If either index is out of range, the list is left unchanged.
    if (!item(a) || !item(b)) return;
    std::swap(jobs_[size_t(a)], jobs_[size_t(b)]);
}

void TSWFFileList::RefreshItem(int index) {
    // The row must already exist in the view; a job added since the last RefreshAll has no row to
    // set yet, so nothing happens.
    if (!view_ || index < 0 || index >= view_->rowCount()) return;
    if (TSWFFile* job = item(index)) view_->setRow(index, describeJob(*job));
}

void TSWFFileList::RefreshAll() {
    if (!view_) return;
    std::vector<JobRow> rows;
    rows.reserve(jobs_.size());
    for (const auto& job : jobs_) rows.push_back(describeJob(*job));
    view_->resetRows(rows);
}

}  // namespace reelcast
