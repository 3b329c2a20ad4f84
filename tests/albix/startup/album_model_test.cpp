/*
 * Tests for the startup album model: the ordering and change events of PhotoList, the tie between
 * AlbumModel and an AlbumState, and EditSteps. PhotoList indices are 1-based, as the cases show:
 * the fifth appended entry reports 5, at(0) throws, and remove(0) or remove(5) on four entries
 * does nothing. Each recorded event is a (change, index, second index) triple whose second index
 * is 0 except for swaps.
 */
#include "albix/startup/album_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using albix::startup::PhotoEntry;
using albix::startup::PhotoList;
using Change = PhotoList::Change;
using Event = std::tuple<Change, int, int>;

PhotoEntry photo(const std::string& path, bool marked = false) {
    PhotoEntry e;
    e.photoPath = path;
    e.infPath = path;
    e.marked = marked;
    return e;
}

std::vector<std::string> paths(const PhotoList& l) {
    std::vector<std::string> v;
    for (const PhotoEntry& e : l.entries()) v.push_back(e.photoPath);
    return v;
}

// Fills a, b, c, d at indices 1 to 4 before subscribing, so the setup appends are not in events
// and each case sees only its own changes.
struct Recorded {
    PhotoList list;
    std::vector<Event> events;
    Recorded() {
        for (const char* p : {"a", "b", "c", "d"}) list.append(photo(p));
        list.subscribe([this](Change c, int a, int b) { events.emplace_back(c, a, b); });
    }
};

// moveInto(4, 2) is expected as a swap of 4 and 2 and then a removal of 4: a,b,c,d becomes a,d,c,b
// and then a,d,c. clear reports removals from the last index down, and replacing with a marked
// entry reports Edited before Marked.
TEST(PhotoList, EachChangeLeavesTheEntriesInOrderAndIsReportedOnce) {
    struct Case {
        const char* name;
        void (*change)(PhotoList&);
        std::vector<std::string> after;
        std::vector<Event> events;
    } cases[] = {
        {"append",
         [](PhotoList& l) { EXPECT_EQ(l.append(photo("e")), 5); },
         {"a", "b", "c", "d", "e"},
         {{Change::Added, 5, 0}}},
        {"remove middle", [](PhotoList& l) { l.remove(2); }, {"a", "c", "d"}, {{Change::Removed, 2, 0}}},
        {"remove outside",
         [](PhotoList& l) {
             // Index 5 is past the fourth entry and 0 is below the first; neither may change the
             // list or report anything.
             l.remove(5);
             l.remove(0);
         },
         {"a", "b", "c", "d"},
         {}},
        {"swap", [](PhotoList& l) { l.swap(1, 3); }, {"c", "b", "a", "d"}, {{Change::Swapped, 1, 3}}},
        {"swap with itself", [](PhotoList& l) { l.swap(2, 2); }, {"a", "b", "c", "d"}, {}},
        {"last fills a hole",
         [](PhotoList& l) { l.moveInto(4, 2); },
         {"a", "d", "c"},
         {{Change::Swapped, 4, 2}, {Change::Removed, 4, 0}}},
        {"replace", [](PhotoList& l) { l.replace(3, photo("x")); }, {"a", "b", "x", "d"}, {{Change::Edited, 3, 0}}},
        {"replace marks",
         [](PhotoList& l) { l.replace(1, photo("y", true)); },
         {"y", "b", "c", "d"},
         {{Change::Edited, 1, 0}, {Change::Marked, 1, 0}}},
        {"clear",
         [](PhotoList& l) { l.clear(); },
         {},
         {{Change::Removed, 4, 0}, {Change::Removed, 3, 0}, {Change::Removed, 2, 0}, {Change::Removed, 1, 0}}},
    };
    // A fresh Recorded for each case keeps the entries and events of one case out of the next.
    for (const Case& c : cases) {
        Recorded r;
        c.change(r.list);
        EXPECT_EQ(paths(r.list), c.after) << c.name;
        EXPECT_EQ(r.events, c.events) << c.name;
    }
}

TEST(PhotoList, MarksFollowTheirEntriesAndIndicesAreChecked) {
    Recorded r;
    r.list.setMarked(2, true);
    EXPECT_EQ(r.events, (std::vector<Event>{{Change::Marked, 2, 0}}));
    // b was marked at 2; after the swap the mark sits at 4 with b, not at the old index.
    r.list.swap(2, 4);
    EXPECT_FALSE(r.list.at(2).marked);
    EXPECT_TRUE(r.list.at(4).marked);
    EXPECT_EQ(r.list.at(4).photoPath, "b");
    EXPECT_THROW((void)r.list.at(0), std::out_of_range);
    EXPECT_THROW((void)r.list.at(5), std::out_of_range);
    EXPECT_FALSE(r.list.contains(5));
}

TEST(AlbumModel, HoldsTheAlbumFieldsAndTwoSeparateLists) {
    albix::startup::AlbumState state;
    albix::startup::AlbumModel model(state);
    // Writes through album() reach the state passed to the constructor, and grid and selected are
    // separate lists.
    model.album().PictureCount = 3;
    model.grid().append(photo("g"));
    EXPECT_EQ(state.PictureCount, 3);
    EXPECT_EQ(model.grid().count(), 1);
    EXPECT_EQ(model.selected().count(), 0);
}

TEST(EditSteps, KeepTheStepsInOrderAndReportEachChangeOnce) {
    using albix::startup::EditSteps;
    albix::startup::AlbumState state;
    albix::startup::AlbumModel model(state);
    EditSteps& steps = model.editSteps();
    std::vector<std::pair<EditSteps::Change, int>> events;
    steps.subscribe([&](EditSteps::Change c, int i) { events.emplace_back(c, i); });
    EXPECT_TRUE(steps.empty());
    steps.add("ROTATE-90");
    steps.add("CROP,1,2,3,4");
    EXPECT_EQ(steps.count(), 2);
    EXPECT_EQ(steps.steps(), (std::vector<std::string>{"ROTATE-90", "CROP,1,2,3,4"}));
    EXPECT_EQ(model.grid().count() + model.selected().count(), 0) << "the photo lists are apart from the steps";
    steps.clear();
    EXPECT_TRUE(steps.empty());
    steps.add("GRAY");
    EXPECT_EQ(steps.steps(), (std::vector<std::string>{"GRAY"}));
    // Added carries 1 and then 2, the position of each new step; after Cleared the next step is at
    // 1 again.
    const std::vector<std::pair<EditSteps::Change, int>> want{{EditSteps::Change::Added, 1},
                                                              {EditSteps::Change::Added, 2},
                                                              {EditSteps::Change::Cleared, 0},
                                                              {EditSteps::Change::Added, 1}};
    EXPECT_EQ(events, want);
}

}  // namespace
