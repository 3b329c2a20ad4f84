#pragma once
// The job list the converter window shows: jobs in the order they run, the index of the job the
// scheduler started last, and the rows drawn from them.

#include "reelcast/swf_file.h"

#include <memory>
#include <string>
#include <vector>

namespace reelcast {

// What one row of the list shows.
struct JobRow {
    std::string caption;   // file name of the movie, without its folder
    std::string progress;  // "<percent>%"
    std::string status;    // state text
    int stateImage = 0;    // the state's number
    // The row's tip: the movie, the music and the output in full, then the status.
    std::string tip{};
    bool operator==(const JobRow&) const = default;
};

JobRow describeJob(const TSWFFile& job);
std::string statusText(const TSWFFile& job);

// Where the rows go (the list widget, or a recorder in tests).
class JobListView {
public:
    virtual ~JobListView() = default;
    virtual int rowCount() const = 0;
    virtual void setRow(int index, const JobRow& row) = 0;
    // Drops every row and shows `rows` instead; the selection is lost.
    virtual void resetRows(const std::vector<JobRow>& rows) = 0;
};

class TSWFFileList {
public:
    explicit TSWFFileList(JobListView* view = nullptr) : view_(view) {}

    int Count() const { return int(jobs_.size()); }
    TSWFFile* item(int index) const;
    TSWFFile* ActiveFile() const { return item(ActiveIndex); }

    void Add(std::unique_ptr<TSWFFile> job);
    // Takes job `index` out of the list and hands it back; ActiveIndex is the caller's concern.
    std::unique_ptr<TSWFFile> Extract(int index);
    void Exchange(int a, int b);

    void RefreshItem(int index);
    void RefreshActive() { RefreshItem(ActiveIndex); }
    void RefreshAll();

    int ActiveIndex = -1;

private:
    JobListView* view_;
    std::vector<std::unique_ptr<TSWFFile>> jobs_;
};

}  // namespace reelcast
