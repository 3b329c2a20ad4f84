#pragma once
// A main window and a progress window for the photo jobs, and a private scratch folder.

#include "albix/compiler/job_context.h"
#include "albix/compiler/main_window_services.h"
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

class FakeWindow : public albix::compiler::MainWindowServices {
public:
    std::vector<SelectedEntry> selected;  // entry i at [i - 1]
    std::vector<GridEntry> grid;
    std::vector<std::string> steps;
    int reShows = 0, refreshes = 0, counterRules = 0;
    std::vector<int> appended;

    int selectedCount() const override { return int(selected.size()); }
    SelectedEntry selectedEntry(int i) const override { return selected.at(size_t(i) - 1); }
    void setSelectedEntry(int i, const SelectedEntry& e) override { selected.at(size_t(i) - 1) = e; }
    void appendSelectedFromGrid(int k) override {
        const GridEntry& g = grid.at(size_t(k) - 1);
        selected.push_back({g.photoPath, g.title, g.sizeText, g.photoPath, "0"});
        appended.push_back(k);
    }
    int gridCount() const override { return int(grid.size()); }
    GridEntry gridEntry(int k) const override { return grid.at(size_t(k) - 1); }
    std::vector<std::string> editSteps() const override { return steps; }
    void clearEditSteps() override { steps.clear(); }
    void SelectCounterRule() override { ++counterRules; }
    void ReShowSelectPhoto() override { ++reShows; }
    void ViewRefreshSelect() override { ++refreshes; }

    // An entry as it stands when a grid photo has just entered the list.
    void add(const fs::path& photo, const std::string& title = {}) {
        selected.push_back(
            {photo.string(), title.empty() ? photo.filename().string() : title, "", photo.string(), "0"});
    }
};

class FakeJob : public albix::compiler::JobContext {
public:
    std::vector<int> bars;
    int pumps = 0;
    bool stop = false;
    std::function<void(FakeJob&)> onPump;  // may set stop
    std::function<void(FakeJob&, int)> onBar;

    int barValue() const override { return bars.empty() ? 0 : bars.back(); }
    void setBarValue(int v) override {
        bars.push_back(v);
        if (onBar) onBar(*this, v);
    }
    void setBarTarget(int) override {}
    void pump() override {
        ++pumps;
        if (onPump) onPump(*this);
    }
    bool stopNow() const override { return stop; }
};

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::freshDir("albix-photo");
        fs::create_directories(root_ / "photos");
        fs::create_directories(root_ / "iftmp");
        work_ = root_ / "iftmp";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path photo(const std::string& name, const testsupport::jpeg::Picture& p) {
        fs::path path = root_ / "photos" / name;
        EXPECT_TRUE(testsupport::jpeg::writeJpeg(path, p));
        return path;
    }
    std::set<std::string> workFiles() const {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(work_)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path root_, work_;
};

}  // namespace photo_test
