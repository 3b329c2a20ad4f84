/*
 * Tests of SaveEditedPhoto and SaveRotatedPhotos, run through the photo_fakes wrappers on JPEGs
 * written into the scratch folder. Most checks decode the result and look for the red and blue
 * blocks of an asymmetric picture, so a turn or mirror in the wrong direction shows up as a colour
 * in the wrong place. The tests also pin the entry fields the jobs rewrite (photo path, size text,
 * pending rotation), the bar values pushed to FakeJob, and the files left in the work folder after
 * success, cancel and failure.
 */
#include "albix/compiler/photo_jobs.h"

#include "photo_fakes.h"

using namespace photo_test;
using namespace testsupport::jpeg;
using albix::compiler::JobResult;
using albix::compiler::SaveEditedPhoto;
using albix::compiler::SaveRotatedPhotos;
using albix::startup::AlbumState;

namespace {

using SaveEditedPhotoTest = ScratchTest;
using SaveRotatedPhotosTest = ScratchTest;

// 90 x 60: red block top-left, blue block top-right.
Picture asymmetric() {
    // Red covers x 0 to 19 and y 0 to 14, blue covers x 70 to 89 over the same rows, and the rest
    // is gray.
    Picture p(90, 60, kGray);
    p.fillRect(0, 0, 20, 15, kRed);
    p.fillRect(70, 0, 20, 15, kBlue);
    return p;
}

// The window's editor shows its first selected photo from `photo`.
AlbumState editorOn(FakeWindow& window, const fs::path& work, const fs::path& photo) {
    // An empty work path leaves WorkFolder unset, which the no-work-folder test relies on.
    AlbumState s;
    if (!work.empty()) s.WorkFolder = work.string() + "/";  // as start-up keeps it: with a trailing "/"
    window.editor.Showindex = 1;
    window.editor.XpressFilename = photo.string();
    return s;
}

}  // namespace

TEST_F(SaveEditedPhotoTest, QuarterTurnClockwiseAndTheEntryNamesTheNewCopy) {
    fs::path src = photo("a.jpg", asymmetric());
    auto original = readBytes(src);
    FakeWindow window;
    window.add(src);
    window.steps = {"ROTATE-90"};
    AlbumState state = editorOn(window, work_, src);
    FakeJob job;
    JobResult r = SaveEditedPhoto(window, state, job);
    ASSERT_TRUE(r.done()) << r.message;

    const auto& e = window.selected[0];
    fs::path copy = e.photoPath;
    EXPECT_EQ(copy.parent_path(), work_);
    // The copy lives in the work folder under a name that starts with "if" and ends in ".tmp.jpg".
    EXPECT_EQ(copy.filename().string().rfind("if", 0), 0u);
    EXPECT_EQ(copy.extension(), ".jpg");
    EXPECT_EQ(copy.stem().extension(), ".tmp");
    EXPECT_TRUE(fs::exists(copy.parent_path() / copy.stem()));  // the reserved name stays
    // The reserved name is an empty file; only the .jpg beside it holds the picture.
    EXPECT_EQ(fs::file_size(copy.parent_path() / copy.stem()), 0u);
    // A quarter turn of 90 x 60 gives 60 wide by 90 high.
    EXPECT_EQ(e.sizeText, "60x90");
    // The entry path still names the source photo, not the copy.
    EXPECT_EQ(e.entryPath, src.string());
    EXPECT_TRUE(window.steps.empty());
    EXPECT_EQ(window.editor.XpressFilename, copy.string());
    EXPECT_EQ(window.reShows, 1);
    // The bar ends at 100 for this job.
    EXPECT_EQ(job.bars.back(), 100);
    // The source file is unchanged byte for byte.
    EXPECT_EQ(readBytes(src), original);

    // A clockwise quarter takes the top-left corner to the top-right.
    auto out = decode(copy);
    ASSERT_TRUE(out);
    // A clockwise quarter on 90 x 60 maps source (x, y) to (59 - y, x): the red block (x 0 to 19,
    // y 0 to 14) lands at x 45 to 59, y 0 to 19, which holds (52, 8), and the blue block lands at
    // x 45 to 59, y 70 to 89, which holds (52, 82).
    EXPECT_TRUE(near(out->at(52, 8), kRed, 50));
    EXPECT_TRUE(near(out->at(52, 82), kBlue, 50));

    // A second save in the same visit starts from the copy: both edits are in the result.
    window.steps = {"MIRROR"};
    FakeJob again;
    ASSERT_TRUE(SaveEditedPhoto(window, state, again).done());
    auto twice = decode(window.selected[0].photoPath);
    ASSERT_TRUE(twice);
    // Width 60 shows the second save kept the turned shape rather than starting again from the
    // source.
    EXPECT_EQ(twice->width, 60);
    // The mirror maps x to 59 - x, so the red block at x 45 to 59 moves to x 0 to 14, which holds
    // (8, 8).
    EXPECT_TRUE(near(twice->at(8, 8), kRed, 50));
}

// A camera's photo of every orientation is edited and turned as it stands: a clockwise quarter
// in the editor and a pending counter-clockwise quarter give copies of the upright picture
// turned, with no orientation tag.
TEST_F(SaveEditedPhotoTest, CameraPhotosAreEditedAndTurnedAsTheyStand) {
    const Picture upright = bandedPicture(90, 60);
    // Every orientation from 1 to 8 is written as a camera file of the same upright picture.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path src = root_ / "photos" / ("camera" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(writeBytes(src, encodeCameraJpeg(upright, orientation)));
        FakeWindow window;
        window.add(src);
        // Two entries of the same file: the first gets the editor's clockwise quarter, the second
        // a pending "90", which SaveRotatedPhotos turns a quarter counter-clockwise.
        window.add(src);
        window.selected[1].pendingRotation = "90";
        window.steps = {"ROTATE-90"};
        AlbumState state = editorOn(window, work_, src);
        FakeJob job;
        JobResult r = SaveEditedPhoto(window, state, job);
        ASSERT_TRUE(r.done()) << r.message;
        FakeJob turns;
        // The turning pass runs after the edit; the first entry has "0" pending, so only the
        // second is turned here.
        ASSERT_TRUE(SaveRotatedPhotos(window, state, turns).done());
        for (int entry : {0, 1}) {
            SCOPED_TRACE(entry);
            const auto& e = window.selected[size_t(entry)];
            EXPECT_EQ(e.sizeText, "60x90");
            auto out = decode(e.photoPath);
            ASSERT_TRUE(out);
            // A tag of 0 means the copy carries no orientation, so its pixels alone must come back
            // upright once turned back.
            EXPECT_EQ(orientationTag(fs::path(e.photoPath)), 0);
            // Back to upright: a clockwise quarter undone by three more, a counter-clockwise one by one.
            Picture back = turnedClockwise(*out);
            if (entry == 0) back = turnedClockwise(turnedClockwise(back));
            EXPECT_EQ(bandedProblems(back), "");
        }
    }
}

TEST_F(SaveEditedPhotoTest, BarFollowsThePassesAndCropsAreInFilePixels) {
    fs::path src = photo("a.jpg", asymmetric());
    FakeWindow window;
    window.add(src);
    window.steps = {"GRAY", "MIRROR", "FLIP", "CROP,12.5,13.5,40,30"};
    AlbumState state = editorOn(window, work_, src);
    FakeJob job;
    ASSERT_TRUE(SaveEditedPhoto(window, state, job).done());
    // One value before the first step and one after each of the four: 0, then 22, 45 and 68, with
    // 100 at the end.
    EXPECT_EQ(job.bars, (std::vector<int>{0, 22, 45, 68, 100}));
    // The size is the crop's width and height as given; the fractional left and top of 12.5 and
    // 13.5 leave it at 40x30.
    EXPECT_EQ(window.selected[0].sizeText, "40x30");
    auto out = decode(window.selected[0].photoPath);
    ASSERT_TRUE(out);
    Rgb c = out->at(20, 15);
    EXPECT_EQ(c.r, c.g);  // gray, saved as three channels
}

TEST_F(SaveEditedPhotoTest, CancelAndFailuresLeaveEverythingAsItWas) {
    fs::path src = photo("a.jpg", asymmetric());
    struct Case {
        std::vector<std::string> steps;
        bool cancel;
        std::string xpress;
        JobResult::Status status;
    } cases[] = {
        {{"MIRROR", "GRAY"}, true, src.string(), JobResult::Status::Cancelled},
        {{"MIRROR", "CROP,80,50,40,40"}, false, src.string(), JobResult::Status::Failed},  // outside
        {{"MIRROR", "CROP,1,2,3"}, false, src.string(), JobResult::Status::Failed},
        {{"MIRROR"}, false, (root_ / "photos" / "gone.jpg").string(), JobResult::Status::Failed},
        {{"MIRROR"}, false, "", JobResult::Status::Failed},
    };
    // Whatever the outcome, the entry, the steps, the editor's file name and the work folder must
    // all be as they were before the call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.back() + " " + c.xpress);
        FakeWindow window;
        window.add(src);
        // A known size text, so any rewrite of it would show.
        window.selected[0].sizeText = "90x60";
        window.steps = c.steps;
        auto before = window.selected[0];
        AlbumState state = editorOn(window, work_, c.xpress);
        FakeJob job;
        job.stop = c.cancel;
        JobResult r = SaveEditedPhoto(window, state, job);
        EXPECT_EQ(r.status, c.status);
        if (c.status == JobResult::Status::Failed) {
            EXPECT_FALSE(r.message.empty());
        }
        EXPECT_EQ(window.steps, c.steps);
        EXPECT_EQ(window.selected[0].photoPath, before.photoPath);
        EXPECT_EQ(window.selected[0].sizeText, before.sizeText);
        EXPECT_EQ(window.editor.XpressFilename, c.xpress);
        // Neither a copy nor a reserved name is left in the work folder.
        EXPECT_TRUE(workFiles().empty());
    }
}

TEST_F(SaveEditedPhotoTest, NoWorkFolderIsAMessageNeverARelativeName) {
    fs::path src = photo("a.jpg", asymmetric());
    FakeWindow window;
    window.add(src);
    window.steps = {"MIRROR"};
    AlbumState state = editorOn(window, "", src);
    FakeJob job;
    JobResult r = SaveEditedPhoto(window, state, job);
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    // Without a work folder, no file named ".jpg" appears in the folder the program runs in.
    EXPECT_FALSE(fs::exists(".jpg"));
    state.WorkFolder = "iftmp/";  // a relative folder would land wherever the program runs
    EXPECT_EQ(SaveEditedPhoto(window, state, job).status, JobResult::Status::Failed);
    // An absolute folder that does not exist fails as well; this one also has no trailing "/".
    state.WorkFolder = (root_ / "no-such-folder").string();
    EXPECT_EQ(SaveEditedPhoto(window, state, job).status, JobResult::Status::Failed);
    // None of the three failures cleared the single edit step.
    EXPECT_EQ(window.steps.size(), 1u);
}

TEST_F(SaveRotatedPhotosTest, PendingAnglesTurnCounterClockwise) {
    // Where the red top-left block of the 90 x 60 photo ends up, by pending rotation.
    struct Case {
        std::string pending;
        std::string size;
        int redX, redY;
    } cases[] = {
        {"90", "60x90", 8, 82},                             // counter-clockwise quarter: top-left goes to bottom-left
        {"-270", "60x90", 8, 82}, {"-90", "60x90", 52, 8},  // clockwise quarter: top-right
        {"270", "60x90", 52, 8},  {"180", "90x60", 82, 52}, {"-180", "90x60", 82, 52},
    };
    fs::path src = photo("a.jpg", asymmetric());
    FakeWindow window;
    // Six entries of the same source, one for each angle in the table.
    for (const auto& c : cases) {
        window.add(src);
        window.selected.back().pendingRotation = c.pending;
    }
    AlbumState state;
    state.WorkFolder = work_.string() + "/";
    FakeJob job;
    ASSERT_TRUE(SaveRotatedPhotos(window, state, job).done());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].pending);
        const auto& e = window.selected[i];
        // Each turned entry goes back to "0" pending and gets a new file, while its entry path
        // still names the source.
        EXPECT_EQ(e.pendingRotation, "0");
        EXPECT_EQ(e.sizeText, cases[i].size);
        EXPECT_NE(e.photoPath, src.string());
        EXPECT_EQ(e.entryPath, src.string());
        auto out = decode(e.photoPath);
        ASSERT_TRUE(out);
        EXPECT_TRUE(near(out->at(cases[i].redX, cases[i].redY), kRed, 50));
    }
    // Nothing pending any more: a second run writes nothing.
    auto files = workFiles();
    FakeJob again;
    ASSERT_TRUE(SaveRotatedPhotos(window, state, again).done());
    // The second run leaves the work folder's listing unchanged.
    EXPECT_EQ(workFiles(), files);
}

TEST_F(SaveRotatedPhotosTest, BarEndsAtNinetyAndUnturnedEntriesCostNothing) {
    fs::path src = photo("a.jpg", asymmetric());
    FakeWindow window;
    // Four entries of the same source, three with "0" pending and one with a full turn.
    for (int i = 0; i < 4; ++i) window.add(src);
    window.selected[2].pendingRotation = "360";  // a full turn is no turn
    AlbumState state;
    state.WorkFolder = work_.string() + "/";
    FakeJob job;
    ASSERT_TRUE(SaveRotatedPhotos(window, state, job).done());
    // One bar value per entry, ending at 90 rather than 100.
    EXPECT_EQ(job.bars, (std::vector<int>{22, 45, 68, 90}));
    // No entry needed turning, so nothing was written, not even a reserved name.
    EXPECT_TRUE(workFiles().empty());
    EXPECT_EQ(window.selected[2].pendingRotation, "0");
    EXPECT_EQ(window.selected[2].photoPath, src.string());
    // The list is still reported rewritten once, although no photo changed.
    EXPECT_EQ(window.reShows, 1);
}

TEST_F(SaveRotatedPhotosTest, CancelAndBadAnglesStopBeforeTheEntry) {
    fs::path src = photo("a.jpg", asymmetric());
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        // The work folder is emptied before each round, so the file count below is per round.
        fs::remove_all(work_);
        fs::create_directories(work_);
        FakeWindow window;
        for (int i = 0; i < 3; ++i) {
            window.add(src);
            window.selected.back().pendingRotation = "90";
        }
        // Without cancel, the second entry's angle cannot be read as a number, so the job fails
        // there.
        if (!cancel) window.selected[1].pendingRotation = "ninety";
        AlbumState state;
        state.WorkFolder = work_.string() + "/";
        FakeJob job;
        // With cancel, stop turns on at the second pump; the checks below show the first entry
        // turned and the second not.
        job.onPump = [cancel](FakeJob& j) { j.stop = cancel && j.pumps == 2; };
        JobResult r = SaveRotatedPhotos(window, state, job);
        EXPECT_EQ(r.status, cancel ? JobResult::Status::Cancelled : JobResult::Status::Failed);
        EXPECT_EQ(window.selected[0].pendingRotation, "0");
        EXPECT_NE(window.selected[0].photoPath, src.string());
        // The job stops before the second entry, so its file is untouched, and the third is never
        // reached and keeps its "90".
        EXPECT_EQ(window.selected[1].photoPath, src.string());
        EXPECT_NE(window.selected[1].pendingRotation, "0");
        EXPECT_EQ(window.selected[2].pendingRotation, "90");
        EXPECT_EQ(window.reShows, 1);
        EXPECT_EQ(workFiles().size(), 2u);  // the one copy and its reserved name
    }
}
