/*
 * Test doubles for the photo jobs: FakeWindow stands in for the main window's services and edit
 * list, FakeJob for the progress window, and ScratchTest gives each test a fresh folder with
 * photos and iftmp subfolders. The wrapper functions copy the fake's selected list into an
 * AlbumModel, run the real job on it, then copy the album's entries back, so tests read every
 * result from FakeWindow::selected. TrimPhotos, SaveRotatedPhotos and SelectPhotos run on a copy
 * of the state, while SaveEditedPhoto passes the caller's state itself. Counters in both fakes
 * record each callback a job makes.
 */
#pragma once
// A main window and a progress window for the photo jobs, and a private scratch folder.

#include "albix/compiler/job_context.h"
#include "albix/compiler/main_window_services.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/startup/album_model.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace photo_test {

namespace fs = std::filesystem;
using albix::compiler::GridEntry;
using albix::compiler::SelectedEntry;

class FakeWindow : public albix::compiler::MainWindowServices, public albix::compiler::EditList {
public:
    std::vector<SelectedEntry> selected;  // entry i at [i - 1]
    std::vector<GridEntry> grid;
    std::vector<std::string> steps;
    albix::compiler::EditorPhoto editor;
    // Counts of Rewritten reports on the list, view refreshes and counter-rule calls, each
    // starting at zero for a new window.
    int reShows = 0, refreshes = 0, counterRules = 0;
    // The 1-based grid index of the photo behind each entry the selection adds; the SelectPhotos
    // wrapper fills it.
    std::vector<int> appended;

    // The edit steps a job reads come from `steps`, and tests look at `steps` afterwards to see
    // whether the job cleared them.
    std::vector<std::string> editSteps() const override { return steps; }
    void clearEditSteps() override { steps.clear(); }
    void SelectCounterRule() override { ++counterRules; }
    void ViewRefreshSelect() override { ++refreshes; }

    // An entry as it stands when a grid photo has just entered the list.
    void add(const fs::path& photo, const std::string& title = {}) {
        // Fields in order: photo path, title (the file name when none is given), an empty size
        // text, the entry path set to the photo path, and pending rotation "0".
        selected.push_back(
            {photo.string(), title.empty() ? photo.filename().string() : title, "", photo.string(), "0"});
    }
};

// Runs a job on an album holding the fake's selected list; the fake's entries are the album's
// afterwards and each Rewritten report on the list counts as a re-show.
template <class Job> albix::compiler::JobResult onAlbum(FakeWindow& w, albix::startup::AlbumState& state, Job job) {
    albix::startup::AlbumModel album(state);
    // Each entry is appended to the album's selected list with a trailing false flag.
    for (const SelectedEntry& e : w.selected)
        album.selected().append({e.photoPath, e.title, e.sizeText, e.entryPath, e.pendingRotation, false});
    // The subscription is made after the fill, so the fill itself is not counted as a re-show.
    album.selected().subscribe([&w](albix::startup::PhotoList::Change c, int, int) {
        if (c == albix::startup::PhotoList::Change::Rewritten) ++w.reShows;
    });
    albix::compiler::JobResult r = job(album);
    // The fake's list is replaced as a whole, so entries the job added or removed show up; the
    // album's infPath becomes the fake's entry path.
    w.selected.clear();
    for (const albix::startup::PhotoEntry& p : album.selected().entries())
        w.selected.push_back({p.photoPath, p.title, p.sizeText, p.infPath, p.pendingRotation});
    return r;
}

inline albix::compiler::JobResult TrimPhotos(FakeWindow& w, const albix::startup::AlbumState& state,
                                             albix::compiler::JobContext& job,
                                             const platform::imaging::Limits& limits = {}) {
    // The job works on a copy because the caller's state is const here.
    albix::startup::AlbumState copy = state;
    return onAlbum(w, copy, [&](albix::startup::AlbumModel& a) { return albix::compiler::TrimPhotos(a, job, limits); });
}

inline albix::compiler::JobResult SaveRotatedPhotos(FakeWindow& w, const albix::startup::AlbumState& state,
                                                    albix::compiler::JobContext& job,
                                                    const platform::imaging::Limits& limits = {}) {
    albix::startup::AlbumState copy = state;
    return onAlbum(w, copy,
                   [&](albix::startup::AlbumModel& a) { return albix::compiler::SaveRotatedPhotos(a, job, limits); });
}

// Unlike the other wrappers this takes the state by non-const reference and hands it on, so a
// second save in the same test starts from what the first left; the fake is passed both as the
// editor's holder and as the EditList.
inline albix::compiler::JobResult SaveEditedPhoto(FakeWindow& w, albix::startup::AlbumState& state,
                                                  albix::compiler::JobContext& job,
                                                  const platform::imaging::Limits& limits = {}) {
    return onAlbum(w, state, [&](albix::startup::AlbumModel& a) {
        return albix::compiler::SaveEditedPhoto(a, w.editor, w, job, limits);
    });
}

// The random selection on an album holding the fake's grid and selected list; `appended` gets
// the grid photo behind each new entry.
inline albix::compiler::JobResult SelectPhotos(FakeWindow& w, const albix::startup::AlbumState& state,
                                               albix::compiler::JobContext& job,
                                               const albix::compiler::UnitRandom& random) {
    albix::startup::AlbumState copy = state;
    return onAlbum(w, copy, [&](albix::startup::AlbumModel& a) {
        // The grid is filled before the subscription below, with each grid photo's path used as
        // its entry path too.
        for (const GridEntry& g : w.grid) a.grid().append({g.photoPath, g.title, g.sizeText, g.photoPath, "0", false});
        // On each Added report only the entry at `first` is matched, by its entry path (infPath)
        // rather than its title, and the 1-based grid index is recorded; an entry matching no grid
        // photo records nothing.
        a.selected().subscribe([&w, &a](albix::startup::PhotoList::Change c, int first, int) {
            if (c != albix::startup::PhotoList::Change::Added) return;
            for (size_t k = 0; k < w.grid.size(); ++k) {
                if (w.grid[k].photoPath != a.selected().at(first).infPath) continue;
                w.appended.push_back(int(k) + 1);
                break;
            }
        });
        return albix::compiler::SelectPhotos(a, w, job, random);
    });
}

class FakeJob : public albix::compiler::JobContext {
public:
    std::vector<int> bars;
    int pumps = 0;
    bool stop = false;
    std::function<void(FakeJob&)> onPump;  // may set stop
    std::function<void(FakeJob&, int)> onBar;

    // Reports the last value set, or 0 before any has been set.
    int barValue() const override { return bars.empty() ? 0 : bars.back(); }
    void setBarValue(int v) override {
        bars.push_back(v);
        if (onBar) onBar(*this, v);
    }
    void setBarTarget(int) override {}
    // The pump is counted before onPump runs, so onPump sees a count that includes this pump;
    // tests use that to stop at a chosen pump.
    void pump() override {
        ++pumps;
        if (onPump) onPump(*this);
    }
    bool stopNow() const override { return stop; }
};

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new folder; work_ is its iftmp subfolder, where the tests look for the
        // copies the jobs write.
        root_ = test_support::freshDir("albix-photo");
        fs::create_directories(root_ / "photos");
        fs::create_directories(root_ / "iftmp");
        work_ = root_ / "iftmp";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path photo(const std::string& name, const testsupport::jpeg::Picture& p) {
        fs::path path = root_ / "photos" / name;
        // A failed write is reported as a test failure, but the path is still returned.
        EXPECT_TRUE(testsupport::jpeg::writeJpeg(path, p));
        return path;
    }
    // Names of everything directly inside the work folder, used to check what a job left behind.
    std::set<std::string> workFiles() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(work_)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path root_, work_;
};

}  // namespace photo_test
