/*
 * Tests of SelectPhotos, the random fill of the selected list from the grid, run through the fake
 * window with a scripted source of draws. gridOf builds a grid of p1.jpg to pN.jpg, select lists a
 * grid photo as it stands on first entering the list, and slotsFor sets PictureCount, the size the
 * list is filled up to. Draws replays its values in a loop and counts its calls, so each test
 * fixes which candidate every draw picks and can check how many draws the job made.
 */
#include "albix/compiler/photo_jobs.h"

#include "photo_fakes.h"

#include <set>

using namespace photo_test;
using albix::compiler::JobResult;
using albix::startup::AlbumState;

namespace {

FakeWindow gridOf(int n, const std::string& folder = "/photos") {
    FakeWindow w;
    for (int k = 1; k <= n; ++k) {
        std::string path = folder + "/p" + std::to_string(k) + ".jpg";
        w.grid.push_back({path, "p" + std::to_string(k) + ".jpg", "40x30"});
    }
    return w;
}

void select(FakeWindow& w, int k) {
    // k is 1-based, matching the numbers in gridOf's file names.
    const auto& g = w.grid[size_t(k) - 1];
    w.selected.push_back({g.photoPath, g.title, g.sizeText, g.photoPath, "0"});
}

AlbumState slotsFor(int n) {
    AlbumState s;
    s.PictureCount = int16_t(n);
    return s;
}

// Replays a fixed list of draws.
struct Draws {
    std::vector<double> values;
    size_t next = 0;
    int calls = 0;
    double operator()() {
        ++calls;
        // The index wraps past the end of the list, so a short list serves any number of draws.
        return values[next++ % values.size()];
    }
};

}  // namespace

TEST(SelectPhotos, FillsWithPhotosNotYetListedFirst) {
    FakeWindow w = gridOf(20);
    for (int k : {4, 9, 17}) select(w, k);
    FakeJob job;
    Draws draws{{0.0, 0.99, 0.5, 0.25, 0.75, 0.1, 0.6}};
    // Three of the ten slots are filled, so the job makes seven picks with one draw each.
    JobResult r = SelectPhotos(w, slotsFor(10), job, std::ref(draws));
    ASSERT_TRUE(r.done());
    ASSERT_EQ(w.selected.size(), 10u);
    std::set<std::string> paths;
    for (auto& e : w.selected) paths.insert(e.photoPath);
    EXPECT_EQ(paths.size(), 10u);      // no photo twice
    EXPECT_EQ(w.appended.front(), 1);  // r = 0 takes the first candidate
    EXPECT_EQ(w.appended[1], 20);      // r = 0.99 the last
    EXPECT_EQ(draws.calls, 7);
    // The counter rule runs once per pick and the view refresh once for the whole job.
    EXPECT_EQ(w.counterRules, 7);
    EXPECT_EQ(w.refreshes, 1);
    // Seven picks give 0, six steps of 15, then 100; a single pick (in the path test below) gives
    // only 100.
    EXPECT_EQ(job.bars, (std::vector<int>{0, 15, 30, 45, 60, 75, 90, 100}));
    // Entries 4 to 10 are the new ones, added with the entry path equal to the photo path and
    // nothing pending.
    for (size_t i = 3; i < 10; ++i) {
        EXPECT_EQ(w.selected[i].entryPath, w.selected[i].photoPath);
        EXPECT_EQ(w.selected[i].pendingRotation, "0");
    }
}

TEST(SelectPhotos, AfterEveryPhotoIsListedAnyPhotoMayRepeat) {
    FakeWindow w = gridOf(5);
    for (int k : {1, 3, 5}) select(w, k);
    FakeJob job;
    Draws draws{{0.7, 0.2, 0.0, 0.0, 0.99, 0.5, 0.3}};
    ASSERT_TRUE(SelectPhotos(w, slotsFor(10), job, std::ref(draws)).done());
    // The two unlisted photos (2 and 4) come first, in the drawn order; then the whole grid.
    EXPECT_EQ(w.appended, (std::vector<int>{4, 2, 1, 1, 5, 3, 2}));
}

TEST(SelectPhotos, KnowsAPhotoByItsPathNotItsTitle) {
    FakeWindow w;
    w.grid.push_back({"/a/x.jpg", "x.jpg", "1x1"});
    w.grid.push_back({"/b/x.jpg", "x.jpg", "1x1"});
    w.grid.push_back({"/c/y.jpg", "y.jpg", "1x1"});
    // The list holds the second x.jpg, already trimmed (title and path changed).
    w.selected.push_back({"/work/1.jpg", "1", "1x1", "/b/x.jpg", "0"});
    w.selected.push_back({"/work/2.jpg", "2", "1x1", "/c/y.jpg", "0"});
    FakeJob job;
    Draws draws{{0.99}};
    ASSERT_TRUE(SelectPhotos(w, slotsFor(3), job, std::ref(draws)).done());
    // Only /a/x.jpg is unlisted, because the list is matched by entry path; it still counts as
    // unlisted although it shares the listed photo's title, so even 0.99 picks it.
    EXPECT_EQ(w.appended, (std::vector<int>{1}));
    EXPECT_EQ(job.bars, (std::vector<int>{100}));  // one pick: no bar steps on the way
}

TEST(SelectPhotos, NothingToDo) {
    struct Case {
        int grid, listed, slots;
    } cases[] = {{0, 0, 10}, {20, 10, 10}, {20, 12, 10}, {20, 0, 0}};
    // Cases: an empty grid, a list already full, a list over full, and no slots; none may draw,
    // refresh or move the bar.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.grid) + " " + std::to_string(c.listed) + " " + std::to_string(c.slots));
        FakeWindow w = gridOf(c.grid);
        for (int k = 1; k <= c.listed; ++k) select(w, k);
        FakeJob job;
        Draws draws{{0.5}};
        EXPECT_EQ(SelectPhotos(w, slotsFor(c.slots), job, std::ref(draws)).status, JobResult::Status::NothingToDo);
        EXPECT_EQ(int(w.selected.size()), c.listed);
        EXPECT_EQ(w.refreshes + w.counterRules, 0);
        EXPECT_TRUE(job.bars.empty());
        EXPECT_EQ(draws.calls, 0);
    }
}

TEST(SelectPhotos, UnitRandomDrawsFromTheCallersGeneratorAndStaysInRange) {
    std::mt19937_64 generator{std::random_device{}()};
    auto random = albix::compiler::unitRandom(generator);
    std::set<double> seen;
    for (int i = 0; i < 100; ++i) {
        double r = random();
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        seen.insert(r);
    }
    EXPECT_GT(seen.size(), 90u);  // the generator moves on pick after pick
    // The draws are the generator's own: the same seed gives the same picks.
    std::mt19937_64 a{42}, b{42};
    auto fromA = albix::compiler::unitRandom(a), fromB = albix::compiler::unitRandom(b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fromA(), fromB());
}
