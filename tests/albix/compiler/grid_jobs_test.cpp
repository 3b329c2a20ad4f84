/*
 * Tests the grid jobs that fill an album's photo grid. It covers how each job kind turns its
 * argument into a photo list, the caption and finish-geometry helpers, and the fill run itself.
 * Runs go through a FakeGrid that mirrors the album's grid list and a Job context that can cancel
 * after a set number of photos. Fill runs use either fake thumbnails that finish out of order or
 * the real thumbnailer on JPEGs written to fresh folders. The last tests check that worker counts
 * follow the process's CPU affinity and that ThumbnailPool hands results out by index and stops
 * with its owner.
 */
#include "albix/compiler/grid_jobs.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/compiler/thumbnail_pool.h"

#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/photolist/nul_list.h"
#include "tests/support/tempdir/temp_dir.h"
#include <cmath>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

using namespace albix::compiler;
namespace fs = std::filesystem;

namespace {

// The album's grid list and the window's layout of it, as a list of what the job put into it.
struct FakeGrid final : GridLayout {
    // Returned unchanged by gridGeometry, so each test sets the width, viewport and pixel ratio
    // the job lays out against.
    GridGeometry geo;
    struct Added {
        std::string path, caption, sizeText;
        // Both stay -1 until placeGridPhoto sets them, so a photo that was appended but never
        // placed shows up in the comparisons.
        double x = -1, y = -1;
    };
    std::vector<Added> added;  // entry i at [i - 1]
    // Counts gridCleared calls. A fill run clears once before it appends, so one run gives 1 and a
    // second run on the same grid gives 2.
    int clears = 0;
    // Set only when the job reaches its finish step; a missing folder leaves it empty.
    std::optional<GridFinish> finish;
    albix::startup::AlbumState state;
    albix::startup::AlbumModel album{state};

    FakeGrid() {
        // Mirrors every change of the album's grid list into `added`. List indices start at 1,
        // hence first - 1. Checking infPath against photoPath on each append holds the job to
        // storing the photo's own path in both.
        album.grid().subscribe([this](albix::startup::PhotoList::Change c, int first, int) {
            using Change = albix::startup::PhotoList::Change;
            const albix::startup::PhotoList& list = album.grid();
            if (c == Change::Added) {
                const albix::startup::PhotoEntry& e = list.at(first);
                EXPECT_EQ(e.infPath, e.photoPath);
                added.insert(added.begin() + (first - 1), {e.photoPath, e.title, e.sizeText});
            } else if (c == Change::Removed) {
                added.erase(added.begin() + (first - 1));
            } else {
                ADD_FAILURE() << "the grid jobs only append to and empty the grid";
            }
        });
    }
    albix::startup::PhotoList& list() { return album.grid(); }
    GridGeometry gridGeometry() const override { return geo; }
    void gridCleared() override {
        EXPECT_EQ(album.grid().count(), 0) << "the list is empty when the window hears of it";
        ++clears;
    }
    void placeGridPhoto(int i, double x, double y) override {
        // Placement must follow the append of the same entry, so i is the newest 1-based index. On
        // a mismatch the ASSERT returns from this method before any coordinate is written.
        ASSERT_EQ(i, int(added.size())) << "the entry just appended";
        added[size_t(i - 1)].x = x;
        added[size_t(i - 1)].y = y;
    }
    void finishGrid(const GridFinish& f) override { finish = f; }
};

// Cancels once `cancelAfter` photos have been put into the grid.
struct Job final : JobContext {
    // Read by stopNow, so it must point at the grid before any run that can cancel.
    const FakeGrid* grid = nullptr;
    // The number of grid entries at which stopNow turns true; -1 never cancels. With 4, the fourth
    // append stops the job and four photos stay.
    int cancelAfter = -1;
    int bar = -1;
    // Every value the job set, in order, so tests can check the number of steps, that they only
    // rise, and the last one.
    std::vector<int> bars;
    int pumps = 0;
    int barValue() const override { return bar; }
    void setBarValue(int v) override {
        bar = v;
        bars.push_back(v);
    }
    void setBarTarget(int) override {}
    void pump() override { ++pumps; }
    bool stopNow() const override { return cancelAfter >= 0 && int(grid->added.size()) >= cancelAfter; }
};

// A thumbnailer that needs no files: "bad" in a path is unreadable; later photos finish first.
GridFillOptions fakeThumbs(int threads = 3) {
    GridFillOptions o;
    o.threads = unsigned(threads);
    // The box size arguments are ignored; an unreadable result is the default ThumbResult,
    // returned at once.
    o.thumbnail = [](const GridPhoto& p, int, int) {
        ThumbResult r;
        if (p.path.find("bad") != std::string::npos) return r;
        // Photos early in the list take longest, so results arrive out of order.
        int n = p.path.back() - '0';
        std::this_thread::sleep_for(std::chrono::milliseconds(n >= 0 && n < 10 ? (9 - n) * 3 : 0));
        r.readable = true;
        r.sizeText = "640x480";
        return r;
    };
    return o;
}

GridGeometry threeColumns() {
    GridGeometry g;
    // With cells 1445 wide, 4345 holds three cells but not four, so gridColumns gives 3.
    g.scaleWidth = 3 * 1445 + 10;  // three whole cells
    // A 5900 viewport is taller than the content of a small grid, so the finish pins the container
    // to it; tests set 0 to see the computed height.
    g.viewportHeight = 5900;
    return g;
}

}  // namespace

TEST(GridJobs, PhotoListsOfTheThreeJobs) {
    fs::path dir = test_support::freshDir("lists");
    // The folder holds three .jpg names in mixed case, a .jpeg, a text file and a directory named
    // like a photo. The OpenFolder cases below expect only the three .jpg files.
    for (const char* n : {"b.jpg", "A.JPG", "c.jpeg", "notes.txt", "d.jpg"}) std::ofstream(dir / n) << "x";
    fs::create_directories(dir / "sub.jpg");
    struct Case {
        GridJob job;
        std::string list;
        // True when the argument is a NUL-joined list rather than one path.
        bool multi;
        std::vector<std::pair<std::string, std::string>> want;  // path, title
    } cases[] = {
        {GridJob::Open, "/p/one.jpg", false, {{"/p/one.jpg", "one.jpg"}}},
        {GridJob::Open, "noslash.jpg", false, {{"noslash.jpg", "noslash.jpg"}}},
        {GridJob::Open,
         test_support::nulJoined({"/p/", "a.jpg", "b.jpg"}),
         true,
         {{"/p/a.jpg", "a.jpg"}, {"/p/b.jpg", "b.jpg"}}},
        {GridJob::Open,
         test_support::nulJoined({"/p", "a.jpg", "", "b.jpg"}),
         true,
         {{"/p/a.jpg", "a.jpg"}, {"/p/b.jpg", "b.jpg"}}},
        // The first path of a photo list is a photo too; empty lines leave no hole.
        {GridJob::OpenPhotoList,
         test_support::nulJoined({"/x/1.jpg", "", "/y/2.jpg", ""}),
         true,
         {{"/x/1.jpg", "1.jpg"}, {"/y/2.jpg", "2.jpg"}}},
        {GridJob::OpenPhotoList, "/x/only.jpg", false, {{"/x/only.jpg", "only.jpg"}}},
        {GridJob::OpenFolder,
         dir.string(),
         true,
         {{(dir / "A.JPG").string(), "A.JPG"},
          {(dir / "b.jpg").string(), "b.jpg"},
          {(dir / "d.jpg").string(), "d.jpg"}}},
        {GridJob::OpenFolder,
         dir.string() + "/",
         true,
         {{(dir / "A.JPG").string(), "A.JPG"},
          {(dir / "b.jpg").string(), "b.jpg"},
          {(dir / "d.jpg").string(), "d.jpg"}}},
    };
    for (const Case& c : cases) {
        // For Open, the first entry of a multi list is the folder and the rest are names joined to
        // it with one slash, whether or not the folder ends in one. Empty names are dropped.
        std::vector<GridPhoto> got = gridPhotoList(c.job, c.list, c.multi);
        ASSERT_EQ(got.size(), c.want.size()) << c.list;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].path, c.want[k].first);
            EXPECT_EQ(got[k].title, c.want[k].second);
        }
    }
    bool missing = false;
    // A folder that does not exist gives an empty list and sets the optional missing flag.
    EXPECT_TRUE(gridPhotoList(GridJob::OpenFolder, (dir / "nope").string(), true, &missing).empty());
    EXPECT_TRUE(missing);
    fs::remove_all(dir);
}

// gridCaption counts characters, not bytes. A title loses its last four only when it is longer
// than four, so photo.jpeg keeps its dot, .jpg stays whole, and a four-character Chinese title is
// kept although its bytes number more than four.
TEST(GridJobs, CaptionDropsFourCharactersOnlyFromLongerTitles) {
    struct {
        const char* title;
        const char* caption;
    } cases[] = {{"photo.jpg", "photo"},
                 {"photo.jpeg", "photo."},
                 {"a.jpg", "a"},
                 {".jpg", ".jpg"},
                 {"abc", "abc"},
                 {"", ""},
                 {"照片一张.jpg", "照片一张"},
                 {"长城照片", "长城照片"}};
    for (const auto& c : cases) EXPECT_EQ(gridCaption(c.title), c.caption) << c.title;
}

TEST(GridJobs, ContainerHeightAndScrollMaximumForKPhotos) {
    // The row pitch, 1670, is the same H used for placement in the fill test.
    const double pitch = 1245 + 225 + 200;
    GridGeometry g = threeColumns();
    g.viewportHeight = 0;
    struct {
        int shown;
        double height;
        int scrollMax;
    } cases[] = {
        {0, (2.0 / 3 + 2) * pitch, 2},  // 1/3 + 2 rounds to 2
        {1, (3.0 / 3 + 2) * pitch, 3},  // 2/3 + 2 rounds to 3
        {5, (7.0 / 3 + 2) * pitch, 4},  // 6/3 + 2
        {6, (8.0 / 3 + 2) * pitch, 4},  // 7/3 + 2 = 4.33
        {200, (202.0 / 3 + 2) * pitch, 69},
    };
    for (const auto& c : cases) {
        // gridFinish takes the shown count plus one. Height is (shown + 2) / C + 2 pitches, and
        // scrollMax rounds (shown + 1) / C + 2. For shown 200 and C 3: 201 / 3 + 2 = 69.
        GridFinish f = gridFinish(c.shown + 1, g);
        EXPECT_DOUBLE_EQ(f.containerHeight, c.height) << c.shown;
        EXPECT_EQ(f.scrollMax, c.scrollMax) << c.shown;
        EXPECT_FALSE(f.resetValue);
    }
    // Never lower than the viewport, and then the bar goes back to the top.
    g.viewportHeight = 5900;
    // With one photo shown: 3 / 3 + 2 = 3 pitches, or 5010. That is below the 5900 viewport, so
    // the viewport height is used and resetValue sends the bar to the top.
    GridFinish f = gridFinish(2, g);
    EXPECT_EQ(f.containerHeight, 5900);
    EXPECT_TRUE(f.resetValue);
    // A container narrower than one cell is one column.
    g.scaleWidth = 500;
    EXPECT_EQ(gridColumns(g), 1);
    // One column with three shown: 4 / 1 + 2 = 6.
    EXPECT_EQ(gridFinish(4, g).scrollMax, 6);
}

TEST(GridJobs, FillsInListOrderInRowsAndSkipsUnreadablePhotos) {
    FakeGrid grid;
    grid.geo = threeColumns();
    Job job;
    job.grid = &grid;
    // Nine entries, one empty and two unreadable. The fake sleeps make /p/0 finish last, so list
    // order in the grid must come from the job, not from completion order.
    std::string list =
        test_support::nulJoined({"/p/0", "/p/bad1", "/p/2", "/p/3", "", "/p/4", "/p/5", "/p/bad6", "/p/7"});
    GridFillResult r = OpenPhotoList(grid.list(), grid, job, list, fakeThumbs());
    ASSERT_EQ(grid.added.size(), 6u);
    const char* order[] = {"/p/0", "/p/2", "/p/3", "/p/4", "/p/5", "/p/7"};
    const double W = 1445, H = 1670;
    // Cells start at 100, 100 and step W across three columns, then H down to the next row.
    const double corners[][2] = {{100, 100},     {100 + W, 100},     {100 + 2 * W, 100},
                                 {100, 100 + H}, {100 + W, 100 + H}, {100 + 2 * W, 100 + H}};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(grid.added[k].path, order[k]);
        EXPECT_EQ(grid.added[k].x, corners[k][0]) << k;
        EXPECT_EQ(grid.added[k].y, corners[k][1]) << k;
    }
    EXPECT_EQ(r.shown, 6);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.unreadable, (std::vector<std::string>{"/p/bad1", "/p/bad6"}));
    std::string msg = unreadablePhotosMessage(r);
    EXPECT_NE(msg.find("/p/bad1"), std::string::npos);
    EXPECT_NE(msg.find("/p/bad6"), std::string::npos);
    GridFillResult many;
    // A message for 25 unreadable photos names the first 20 (0 to 19) and counts the other 5.
    for (int k = 0; k < 25; ++k) many.unreadable.push_back("/bad/" + std::to_string(k) + ".jpg");
    std::string long_ = unreadablePhotosMessage(many);
    EXPECT_NE(long_.find("/bad/19.jpg"), std::string::npos);
    EXPECT_EQ(long_.find("/bad/20.jpg"), std::string::npos);
    EXPECT_NE(long_.find("5 张"), std::string::npos) << "the rest are counted";
    EXPECT_TRUE(unreadablePhotosMessage(GridFillResult{}).empty());
    EXPECT_EQ(job.bars.back(), 100);
    // Eight bar values for the eight non-empty entries, unreadable ones included.
    EXPECT_EQ(job.bars.size(), 8u) << "one step per photo of the list";
    EXPECT_TRUE(std::is_sorted(job.bars.begin(), job.bars.end()));
    ASSERT_TRUE(grid.finish);
    EXPECT_EQ(grid.finish->scrollMax, 4) << "7 / 3 + 2 rounded";
    EXPECT_EQ(grid.clears, 1);
}

TEST(GridJobs, CancelKeepsThePhotosShownAndAReimportStartsAfresh) {
    FakeGrid grid;
    grid.geo = threeColumns();
    grid.geo.viewportHeight = 0;
    Job job;
    job.grid = &grid;
    // The fourth append turns stopNow true, so /p/4 to /p/6 never appear.
    job.cancelAfter = 4;
    std::string list = test_support::nulJoined({"/p/0", "/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6"});
    GridFillResult r = OpenPhotoList(grid.list(), grid, job, list, fakeThumbs());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(grid.added.size(), 4u);
    // The finish still comes on a cancel, computed from the four shown. With the viewport at 0: (4
    // + 2) / 3 + 2 = 4 pitches, or 6680, and scrollMax rounds 5 / 3 + 2 = 3.67 to 4.
    ASSERT_TRUE(grid.finish);
    EXPECT_DOUBLE_EQ(grid.finish->containerHeight, (6.0 / 3 + 2) * 1670) << "(k + 2) / C + 2 row pitches";
    EXPECT_EQ(grid.finish->scrollMax, 4) << "(k + 1) / C + 2 rounded";

    // A later import with fewer photos leaves none of the old ones.
    job.cancelAfter = -1;
    // Open with a multi list: /q is the folder and 8 and 9 are the names. The run clears the four
    // old entries first, so only two remain.
    OpenPhotoFiles(grid.list(), grid, job, test_support::nulJoined({"/q", "8", "9"}), true, fakeThumbs());
    ASSERT_EQ(grid.added.size(), 2u);
    EXPECT_EQ(grid.added[0].path, "/q/8");
    EXPECT_EQ(grid.added[1].path, "/q/9");
    EXPECT_EQ(grid.clears, 2);
}

// How each way a run ends reaches the progress window: a cancel is Cancelled unless photos were
// found unreadable before it, whose message still comes; a missing folder fails without one.
TEST(GridJobs, EachEndingGivesItsResult) {
    using Status = JobResult::Status;
    struct Case {
        const char* what;
        GridJob job;
        std::vector<std::string> list;
        int cancelAfter;
        Status status;
        std::vector<std::string> named;  // photos the message names; none: no message
    } cases[] = {
        {"every photo read", GridJob::OpenPhotoList, {"/p/0", "/p/1"}, -1, Status::Done, {}},
        {"a photo unreadable", GridJob::OpenPhotoList, {"/p/0", "/p/bad1", "/p/2"}, -1, Status::Failed, {"/p/bad1"}},
        {"cancelled", GridJob::OpenPhotoList, {"/p/0", "/p/1", "/p/2"}, 1, Status::Cancelled, {}},
        {"cancelled after an unreadable photo",
         GridJob::OpenPhotoList,
         {"/p/bad0", "/p/1", "/p/2"},
         1,
         Status::Failed,
         {"/p/bad0"}},
        {"files of one folder", GridJob::Open, {"/q", "0", "bad1"}, -1, Status::Failed, {"/q/bad1"}},
        {"a folder that is not there", GridJob::OpenFolder, {"/no/such/folder"}, -1, Status::Failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGrid grid;
        grid.geo = threeColumns();
        Job job;
        job.grid = &grid;
        job.cancelAfter = c.cancelAfter;
        const std::string list = test_support::nulJoined(c.list);
        // OpenFolder takes the first list entry as the folder path; the other jobs take the
        // NUL-joined list.
        const GridFillResult r =
            c.job == GridJob::OpenFolder ? OpenPhotoFolder(grid.list(), grid, job, c.list[0], fakeThumbs())
            : c.job == GridJob::Open     ? OpenPhotoFiles(grid.list(), grid, job, list, true, fakeThumbs())
                                         : OpenPhotoList(grid.list(), grid, job, list, fakeThumbs());
        // The test holds the result's message equal to unreadablePhotosMessage of the same fill
        // result, so it is empty exactly when nothing was unreadable.
        const JobResult result = gridJobResult(r);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message.empty(), c.named.empty()) << result.message;
        EXPECT_EQ(result.message, unreadablePhotosMessage(r));
        for (const std::string& n : c.named) EXPECT_NE(result.message.find(n), std::string::npos) << n;
    }
}

TEST(GridJobs, RealPhotosMissingUnreadableAndEmpty) {
    fs::path dir = test_support::freshDir("real");
    // One wide and one tall photo check that fitting keeps the aspect both ways.
    testsupport::jpeg::Picture wide(400, 200, testsupport::jpeg::kBlue), tall(150, 300, testsupport::jpeg::kRed);
    ASSERT_TRUE(testsupport::jpeg::writeJpeg(dir / "wide.jpg", wide));
    ASSERT_TRUE(testsupport::jpeg::writeJpeg(dir / "tall.jpg", tall));
    std::ofstream(dir / "broken.jpg") << "this is no photo";
    std::ofstream(dir / "empty.jpg").close();
    FakeGrid grid;
    grid.geo = threeColumns();
    Job job;
    job.grid = &grid;
    // A path never written, a file of text and a zero-byte file must each come back unreadable.
    std::string list = test_support::nulJoined({(dir / "wide.jpg").string(), (dir / "missing.jpg").string(),
                                                (dir / "broken.jpg").string(), (dir / "empty.jpg").string(),
                                                (dir / "tall.jpg").string()});
    // No options are passed, so the real thumbnailer reads the files.
    GridFillResult r = OpenPhotoList(grid.list(), grid, job, list);
    ASSERT_EQ(grid.added.size(), 2u);
    EXPECT_EQ(grid.added[0].caption, "wide");
    EXPECT_EQ(grid.added[0].sizeText, "400x200");
    EXPECT_EQ(grid.added[1].caption, "tall");
    EXPECT_EQ(grid.added[1].sizeText, "150x300");
    EXPECT_EQ(grid.added[1].x, 100 + 1445) << "no hole where the bad photos were";
    // Each entry holds its thumbnail, fitted into the box with its aspect kept.
    EXPECT_EQ(grid.list().at(1).thumbnail.width(), 83);
    EXPECT_EQ(grid.list().at(1).thumbnail.height(), 42);
    EXPECT_EQ(grid.list().at(2).thumbnail.width(), 42);
    EXPECT_EQ(grid.list().at(2).thumbnail.height(), 83);
    ASSERT_EQ(r.unreadable.size(), 3u);
    // Unreadable paths come in list order.
    EXPECT_EQ(r.unreadable[0], (dir / "missing.jpg").string());
    EXPECT_EQ(r.unreadable[1], (dir / "broken.jpg").string());
    EXPECT_EQ(r.unreadable[2], (dir / "empty.jpg").string());

    ThumbResult t = makeGridThumbnail({(dir / "wide.jpg").string(), "wide.jpg"}, 83, 83);
    EXPECT_TRUE(t.readable);
    EXPECT_EQ(t.picture.width(), 83);
    EXPECT_EQ(t.picture.height(), 42) << "aspect kept inside the box";

    // A folder that is not there empties the grid and leaves the rest alone.
    grid.finish.reset();
    job.bars.clear();
    // The grid still holds two entries here, so finding it empty afterwards shows that a missing
    // folder clears it. No bar step or finish follows.
    GridFillResult f = OpenPhotoFolder(grid.list(), grid, job, (dir / "gone").string());
    EXPECT_TRUE(f.folderMissing);
    EXPECT_TRUE(grid.added.empty());
    EXPECT_FALSE(grid.finish);
    EXPECT_TRUE(job.bars.empty());
    // The folder itself: its ".jpg" files in name order, the unreadable ones named.
    GridFillResult g = OpenPhotoFolder(grid.list(), grid, job, dir.string());
    ASSERT_EQ(grid.added.size(), 2u);
    EXPECT_EQ(grid.added[0].caption, "tall");
    EXPECT_EQ(grid.added[1].caption, "wide");
    EXPECT_EQ(g.unreadable.size(), 2u);
    fs::remove_all(dir);
}

// On a scaled screen the thumbnails have the screen's pixels: the box times its ratio, the
// photo's aspect kept; a ratio that is no number or below nothing is taken as 1.
TEST(GridJobs, ThumbnailsHaveTheScreensPixels) {
    fs::path dir = test_support::freshDir("ratio");
    testsupport::jpeg::Picture wide(800, 400, testsupport::jpeg::kBlue);
    ASSERT_TRUE(testsupport::jpeg::writeJpeg(dir / "wide.jpg", wide));
    const struct {
        double ratio;
        int width, height;
    } cases[] = {{1, 83, 42}, {1.25, 104, 52}, {1.5, 125, 62},        {2, 166, 83},
                 {0, 83, 42}, {-2, 83, 42},    {std::nan(""), 83, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        FakeGrid grid;
        grid.geo = threeColumns();
        grid.geo.pixelRatio = c.ratio;
        Job job;
        job.grid = &grid;
        GridFillResult r = OpenPhotoList(grid.list(), grid, job, (dir / "wide.jpg").string());
        ASSERT_EQ(r.shown, 1);
        EXPECT_EQ(grid.list().at(1).thumbnail.width(), c.width);
        EXPECT_LE(std::abs(grid.list().at(1).thumbnail.height() - c.height), 1) << grid.list().at(1).thumbnail.height();
        EXPECT_EQ(grid.list().at(1).sizeText, "800x400") << "the photo's own size, whatever the screen";
    }
    fs::remove_all(dir);
}

// A camera's photos of every orientation: the grid gives the upright size ("400x200", never
// the stored "200x400") and an upright thumbnail fitted by that size.
TEST(GridJobs, CameraPhotosShowUprightWithTheirUprightSize) {
    namespace jp = testsupport::jpeg;
    fs::path dir = test_support::freshDir("camera");
    std::vector<std::string> paths;
    // One file for each orientation value 1 to 8, each from the same 400x200 banded picture.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        paths.push_back((dir / ("o" + std::to_string(orientation) + ".jpg")).string());
        ASSERT_TRUE(jp::writeBytes(paths.back(), jp::encodeCameraJpeg(jp::bandedPicture(400, 200), orientation)));
    }
    FakeGrid grid;
    grid.geo = threeColumns();
    Job job;
    job.grid = &grid;
    OpenPhotoList(grid.list(), grid, job, test_support::nulJoined(paths));
    ASSERT_EQ(grid.added.size(), 8u);
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.added[size_t(i - 1)].sizeText, "400x200");
        const platform::imaging::Image& t = grid.list().at(i).thumbnail;
        ASSERT_EQ(t.width(), 83);
        ASSERT_EQ(t.height(), 42);
        // The thumbnail's pixels are copied into a Picture for bandedProblems; an empty string
        // means it found no problem.
        jp::Picture p;
        p.width = t.width();
        p.height = t.height();
        p.rgb = t.rgbPixels();
        EXPECT_EQ(jp::bandedProblems(p, 60), "");
    }
    fs::remove_all(dir);
}

// Workers are counted by the processors the job may run on, not by those the machine has.
TEST(WorkerCounts, FollowTheProcessorsTheProcessMayUse) {
    // The process's allowed CPUs. The helper thread below narrows its own set to the first `count`
    // of them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    for (int count : {1, 2}) {
        if (CPU_COUNT(&allowed) < count) GTEST_SKIP() << "fewer than " << count << " processors usable";
        SCOPED_TRACE(count);
        unsigned thumbs = 0, trims = 0;
        // Only a separate thread takes the narrowed affinity, so the test thread keeps its own.
        // Both counts are read on that thread because they are expected to follow its set.
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &some);
                    ++taken;
                }
            // If narrowing fails, both counts stay 0 and the checks below fail.
            if (::sched_setaffinity(0, sizeof some, &some) != 0) return;
            thumbs = ThumbnailPool::defaultThreads();
            trims = TrimWorkers();
        }).join();
        EXPECT_EQ(thumbs, unsigned(count));
        EXPECT_EQ(trims, unsigned(count));
    }
}

TEST(ThumbnailPool, HandsOutInOrderWithABoundedWindow) {
    std::atomic<int> running{0}, maxAhead{0};
    std::atomic<size_t> taken{0};
    std::mutex m;
    std::vector<size_t> started;
    // Twenty items. The last argument, 6, is the window that maxAhead is held to.
    ThumbnailPool pool(
        20,
        [&](size_t k) {
            {
                std::lock_guard l(m);
                started.push_back(k);
                // How far the started index runs past the number of results the consumer has
                // taken.
                int ahead = int(k) - int(taken.load());
                if (ahead > maxAhead) maxAhead = ahead;
            }
            ++running;
            // Sleeps of 0 to 4 ms by index make the workers finish out of order.
            std::this_thread::sleep_for(std::chrono::milliseconds((k * 7) % 5));
            --running;
            ThumbResult r;
            r.sizeText = std::to_string(k);
            return r;
        },
        4, 6);
    for (size_t k = 0; k < 20; ++k) {
        std::optional<ThumbResult> r;
        // take waits up to 20 ms for result k and returns empty on timeout; the loop retries until
        // the result comes.
        while (!(r = pool.take(k, std::chrono::milliseconds(20)))) {}
        // Updated after each take so that later starts are measured against the consumer's
        // progress.
        taken = k + 1;
        EXPECT_EQ(r->sizeText, std::to_string(k));
        EXPECT_FALSE(pool.take(k, std::chrono::milliseconds(0))) << "each result once";
    }
    EXPECT_LE(maxAhead.load(), 6) << "never more than the window ahead of the consumer";
    EXPECT_EQ(started.size(), 20u);
}

TEST(ThumbnailPool, StopsWithoutFinishingTheList) {
    // Static: a worker busy when the pool goes finishes its photo after the pool is gone.
    static std::atomic<int> made{0};
    {
        ThumbnailPool pool(
            100,
            [](size_t) {
                ++made;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return ThumbResult{};
            },
            2, 4);
        // Waits for the first result. The block then ends and the pool is destroyed with most of
        // its 100 items not started.
        ASSERT_TRUE(pool.take(0, std::chrono::milliseconds(2000)));
    }
    const int atStop = made.load();
    // 50 ms lets any worker still busy finish, and would let new items start if the workers had
    // not stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(made.load(), atStop + 2) << "at most the photos under way are finished";
    EXPECT_LT(made.load(), 100) << "the workers stopped with the pool";
}
