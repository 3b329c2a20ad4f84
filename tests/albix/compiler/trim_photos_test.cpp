/*
 * Tests FitPhotoToSlot and TrimPhotos on one photo at a time, using photos made in the scratch
 * folder by the photo_fakes helpers and slots named as "WxH" strings. Each result is decoded to
 * check its size, pixels, orientation tag and bytes against the source. framed builds a photo
 * whose surviving middle is known from the slot's cover scale, and slots builds the AlbumState the
 * job reads: one CropSize per slot, a matching PictureCount and a WorkFolder ending in "/".
 * TrimPhotos is driven through FakeWindow and FakeJob, and the tests check the bar values, which
 * entries were pointed at copies, how often the window was re-shown, and that a failure or cancel
 * leaves later entries and the work folder as they were.
 */
#include "albix/compiler/photo_jobs.h"
#include "albix/resources/messages.h"

#include "photo_fakes.h"

#include <sys/stat.h>

#include <cmath>

using namespace photo_test;
using namespace testsupport::jpeg;
using albix::compiler::FitPhotoToSlot;
using albix::compiler::JobResult;
using albix::compiler::TrimPhotos;
using albix::resources::messageText;
using albix::startup::AlbumState;
namespace msg = albix::resources::msg;

namespace {

using TrimPhotosTest = ScratchTest;

// A photo whose part that must survive the trim is known: outside it magenta, along its inner
// edge a blue band, inside gray with a red marker in the very centre.
struct Framed {
    Picture picture;
    // The geometry test places its edge probes half of this inside each side of the slot.
    int bandOut = 0;  // band width in output pixels
};

// Worked case, 50x40 into 400x300: s = max(8, 7.5) = 8, kept 50x37.5 at left 0, top 1.25, band
// max(2, ceil(1.5)) = 2 source pixels, bandOut 16.
Framed framed(int w, int h, int W, int H) {
    // Cover scale: the larger of the two ratios, so the scaled photo fills the slot in both
    // directions and only one of them is cropped.
    double s = std::max(double(W) / w, double(H) / h);
    // The slot's size taken back into source pixels, which is the part of the photo that should
    // survive the trim.
    double keptW = W / s, keptH = H / s;
    // The kept part is centred, so any crop is shared equally between the two opposite sides.
    double left = (w - keptW) / 2, top = (h - keptH) / 2;
    // At least 12 output pixels wide after scaling, and never under 2 source pixels so the band
    // survives enlargement and JPEG blur.
    int band = std::max(2, int(std::ceil(12 / s)));
    // bandOut truncates band * s, so it can be slightly under the band's true output width and the
    // probes stay inside it.
    Framed f{Picture(w, h, kMagenta), int(band * s)};
    auto R = [](double v) { return int(std::lround(v)); };
    f.picture.fillRect(R(left), R(top), R(keptW), R(keptH), kBlue);
    // The gray inset leaves only a ring of blue one band wide along the kept part's inner edge.
    f.picture.fillRect(R(left) + band, R(top) + band, R(keptW) - 2 * band, R(keptH) - 2 * band, kGray);
    // A marker a fifth of the kept part, at least 2 pixels, centred on the photo's centre, which
    // is also the kept part's centre.
    int mw = std::max(2, R(keptW / 5)), mh = std::max(2, R(keptH / 5));
    f.picture.fillRect(R(w / 2.0 - mw / 2.0), R(h / 2.0 - mh / 2.0), mw, mh, kRed);
    return f;
}

AlbumState slots(const fs::path& work, std::vector<std::string> sizes) {
    AlbumState s;
    // PictureCount follows the number of sizes, so the job sees exactly one slot per size given.
    s.PictureCount = int16_t(sizes.size());
    s.CropSize = std::move(sizes);
    s.WorkFolder = work.string() + "/";  // as start-up keeps it: with a trailing "/"
    return s;
}

// Returns 0 when stat fails; a file replaced under the same name shows a different number even
// when its bytes match.
ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A photo that fails to decode gives a default Rgb, so a colour check fails instead of
// dereferencing nothing.
Rgb centreOf(const fs::path& p) {
    auto pic = decode(p);
    return pic ? pic->at(pic->width / 2, pic->height / 2) : Rgb{};
}

}  // namespace

// Magenta shows wherever too much of the photo was kept, so blue at every probe and red at the
// centre only hold when the crop is centred and the scale covers the slot.
TEST_F(TrimPhotosTest, GeometryCoversTheSlotAndKeepsTheMiddle) {
    struct Case {
        int w, h, W, H;
    } cases[] = {
        {1600, 1200, 400, 400},                      // landscape into a square
        {1200, 1600, 400, 300},                      // portrait into landscape
        {1600, 1200, 300, 500},                      // landscape into portrait
        {1000, 333, 97, 211},                        // awkward ratios both ways
        {333, 1000, 300, 101},  {50, 40, 400, 300},  // smaller than the slot: enlarged
        {2000, 1500, 800, 600},                      // the same ratio
    };
    for (const auto& c : cases) {
        std::string label = std::to_string(c.w) + "x" + std::to_string(c.h) + " into " + std::to_string(c.W) + "x" +
                            std::to_string(c.H);
        SCOPED_TRACE(label);
        Framed f = framed(c.w, c.h, c.W, c.H);
        fs::path src = photo("g.jpg", f.picture);
        fs::path dest = work_ / "1.jpg";
        std::string error;
        ASSERT_TRUE(FitPhotoToSlot(src, dest, std::to_string(c.W) + "x" + std::to_string(c.H), &error)) << error;
        auto out = decode(dest);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, c.W);
        ASSERT_EQ(out->height, c.H);
        // rfind with position 0 matches only at the start, so this tests that the loader name
        // begins with the JPEG loader's.
        EXPECT_EQ(loaderOf(dest).rfind("VipsForeignLoadJpeg", 0), 0u);
        EXPECT_TRUE(near(out->at(c.W / 2, c.H / 2), kRed, 60)) << "centre";
        // For 50x40 into 400x300, bandOut 16 puts the probes 8 pixels in from each side.
        int in = std::max(1, f.bandOut / 2);
        struct P {
            int x, y;
        } edges[] = {{c.W / 2, in}, {c.W / 2, c.H - 1 - in},     {in, c.H / 2}, {c.W - 1 - in, c.H / 2},
                     {in, in},      {c.W - 1 - in, c.H - 1 - in}};
        for (auto e : edges) {
            EXPECT_TRUE(near(out->at(e.x, e.y), kBlue, 70)) << "edge at " << e.x << "," << e.y;
        }
    }
}

// A JPEG already of the slot's size is copied unchanged, and reading it leaves the source
// untouched.
TEST_F(TrimPhotosTest, ExactSizeJpegIsKeptByteForByteOtherFormatsAreReencoded) {
    fs::path src = photo("exact.jpg", Picture(640, 480, kGreen));
    auto before = readBytes(src);
    ASSERT_TRUE(FitPhotoToSlot(src, work_ / "1.jpg", "640x480"));
    EXPECT_EQ(readBytes(work_ / "1.jpg"), before);
    EXPECT_EQ(readBytes(src), before);

    // A PNG of the right size is still turned into a JPEG.
    fs::path png = root_ / "photos" / "exact.png";
    // A PNG of the exact size is not copied; the check that the copy loads as JPEG shows it was
    // encoded again.
    ASSERT_TRUE(writeBytes(png, encodePng(Picture(640, 480, kGreen))));
    ASSERT_TRUE(FitPhotoToSlot(png, work_ / "2.jpg", "640x480"));
    EXPECT_EQ(loaderOf(work_ / "2.jpg").rfind("VipsForeignLoadJpeg", 0), 0u);
}

// Camera photos of every orientation are trimmed as they stand: into a portrait and a landscape
// slot the copy shows the picture upright and carries no tag; one already of the slot's upright
// size is written again rather than copied sideways. The user's file keeps its tag.
TEST_F(TrimPhotosTest, CameraPhotosOfEveryOrientationAreTrimmedUpright) {
    const Picture upright = bandedPicture(600, 400);
    const Picture exact = bandedPicture(300, 200);
    // EXIF orientations 1 to 8, each encoded so that the displayed picture is the same upright
    // 600x400 one.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path src = root_ / "photos" / ("camera" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(writeBytes(src, encodeCameraJpeg(upright, orientation)));
        const auto before = readBytes(src);
        // Both a portrait and a landscape slot, so a photo left turned would fail either the size
        // or the band check.
        for (const std::string size : {"200x300", "300x200"}) {
            SCOPED_TRACE(size);
            const fs::path dest = work_ / "1.jpg";
            std::string error;
            ASSERT_TRUE(FitPhotoToSlot(src, dest, size, &error)) << error;
            auto out = decode(dest);
            ASSERT_TRUE(out);
            EXPECT_EQ(std::to_string(out->width) + "x" + std::to_string(out->height), size);
            // An empty problem list means the bands decode in their upright layout.
            EXPECT_EQ(bandedProblems(*out), "");
            // 0 means the copy carries no orientation tag, so a viewer cannot turn it a second
            // time.
            EXPECT_EQ(orientationTag(dest), 0);
        }
        const fs::path exactSrc = root_ / "photos" / ("exact" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(writeBytes(exactSrc, encodeCameraJpeg(exact, orientation)));
        ASSERT_TRUE(FitPhotoToSlot(exactSrc, work_ / "2.jpg", "300x200"));
        auto out = decode(work_ / "2.jpg");
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, 300);
        EXPECT_EQ(bandedProblems(*out), "");
        // Only the untagged-upright case may be a straight copy; every other orientation must come
        // out rewritten without a tag.
        if (orientation == 1) {
            EXPECT_EQ(readBytes(work_ / "2.jpg"), readBytes(exactSrc)) << "upright already: kept byte for byte";
        } else {
            EXPECT_EQ(orientationTag(work_ / "2.jpg"), 0);
        }
        EXPECT_EQ(readBytes(src), before) << "the user's photo is never written";
    }
}

TEST_F(TrimPhotosTest, PhotosPastTheCallersPixelCapAreRefused) {
    fs::path src = photo("big.jpg", Picture(320, 240, kGreen));
    std::string error;
    // The cap is one pixel under 320x240 and the photo is refused with no file written; at exactly
    // 320x240 it passes, so the cap is inclusive.
    EXPECT_FALSE(FitPhotoToSlot(src, work_ / "1.jpg", "32x24", &error, {320 * 240 - 1}));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(work_ / "1.jpg"));
    EXPECT_TRUE(FitPhotoToSlot(src, work_ / "2.jpg", "32x24", &error, {320 * 240})) << error;
    // The job fits every photo under the limits it is given.
    FakeWindow window;
    window.add(src);
    FakeJob job;
    // The same cap given to the job stops it with the same message and leaves the entry naming the
    // user's file.
    JobResult r = TrimPhotos(window, slots(work_, {"32x24"}), job, {320 * 240 - 1});
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    EXPECT_NE(r.message.find("too large"), std::string::npos) << r.message;
    EXPECT_EQ(window.selected[0].photoPath, src.string());
}

TEST_F(TrimPhotosTest, TrimsInListOrderAndPointsEntriesAtTheCopies) {
    FakeWindow window;
    Rgb colours[] = {kRed, kGreen, kBlue};
    std::vector<std::vector<uint8_t>> originals;
    for (int i = 0; i < 3; ++i) {
        fs::path p = photo("p" + std::to_string(i) + ".jpg", Picture(320, 240, colours[i]));
        originals.push_back(readBytes(p));
        window.add(p);
    }
    // Five slots for three photos: only the three present are trimmed.
    AlbumState state = slots(work_, {"160x160", "100x50", "64x64", "30x30", "10x10"});
    FakeJob job;
    JobResult r = TrimPhotos(window, state, job);
    ASSERT_TRUE(r.done()) << r.message;
    // Each photo moves the bar to i / 3 of 90, rounded: 30, 60, 90, then 100 when the job ends.
    EXPECT_EQ(job.bars, (std::vector<int>{30, 60, 90, 100}));
    EXPECT_EQ(window.reShows, 1);
    for (int i = 1; i <= 3; ++i) {
        const auto& e = window.selected[size_t(i) - 1];
        EXPECT_EQ(e.photoPath, (work_ / (std::to_string(i) + ".jpg")).string());
        EXPECT_EQ(e.title, std::to_string(i));
        EXPECT_EQ(e.sizeText, state.CropSize[size_t(i) - 1]);
        // Each copy's centre colour matches its entry's photo, which shows the photos were trimmed
        // in list order.
        EXPECT_TRUE(near(centreOf(e.photoPath), colours[i - 1], 40));
        EXPECT_EQ(readBytes(root_ / "photos" / ("p" + std::to_string(i - 1) + ".jpg")), originals[size_t(i) - 1]);
    }
    EXPECT_EQ(workFiles(), (std::set<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
}

TEST_F(TrimPhotosTest, OnlyAsManyPhotosAsSlots) {
    FakeWindow window;
    for (int i = 0; i < 7; ++i) window.add(photo("p" + std::to_string(i) + ".jpg", Picture(40, 30)));
    auto before = window.selected;
    // Seven photos but five slots: entries 6 and 7 must keep their paths and titles.
    AlbumState state = slots(work_, {"20x20", "20x20", "20x20", "20x20", "20x20"});
    FakeJob job;
    ASSERT_TRUE(TrimPhotos(window, state, job).done());
    EXPECT_EQ(workFiles().size(), 5u);
    EXPECT_EQ(window.selected[5].photoPath, before[5].photoPath);
    EXPECT_EQ(window.selected[6].title, before[6].title);
}

TEST_F(TrimPhotosTest, SecondTrimWritesNothing) {
    FakeWindow window;
    for (int i = 0; i < 3; ++i) window.add(photo("p" + std::to_string(i) + ".jpg", Picture(300, 200, kGreen)));
    AlbumState state = slots(work_, {"100x100", "120x80", "50x90"});
    FakeJob job;
    ASSERT_TRUE(TrimPhotos(window, state, job).done());
    std::vector<std::pair<ino_t, std::vector<uint8_t>>> first;
    for (int i = 1; i <= 3; ++i) {
        fs::path p = work_ / (std::to_string(i) + ".jpg");
        first.emplace_back(inode(p), readBytes(p));
    }
    auto entries = window.selected;
    FakeJob again;
    ASSERT_TRUE(TrimPhotos(window, state, again).done());
    for (int i = 1; i <= 3; ++i) {
        fs::path p = work_ / (std::to_string(i) + ".jpg");
        // The second run must neither replace nor rewrite any copy, checked by inode and by bytes.
        EXPECT_EQ(inode(p), first[size_t(i) - 1].first) << "rewritten: " << p;
        EXPECT_EQ(readBytes(p), first[size_t(i) - 1].second);
    }
    EXPECT_EQ(window.selected[0].photoPath, entries[0].photoPath);
    EXPECT_EQ(workFiles().size(), 3u);
}

TEST_F(TrimPhotosTest, CancelAfterPhotoTwoLeavesTheRestAsTheyWere) {
    FakeWindow window;
    for (int i = 0; i < 4; ++i) window.add(photo("p" + std::to_string(i) + ".jpg", Picture(80, 60)));
    auto before = window.selected;
    AlbumState state = slots(work_, {"40x40", "40x40", "40x40", "40x40"});
    FakeJob job;
    // With four photos the bar goes to 22.5 rounded to 22 after photo 1 and 45 after photo 2;
    // stopping on 45 leaves photos 3 and 4 untouched and no 100.
    job.onBar = [](FakeJob& j, int v) { j.stop = v == 45; };  // the bar value after photo 2
    JobResult r = TrimPhotos(window, state, job);
    EXPECT_EQ(r.status, JobResult::Status::Cancelled);
    EXPECT_EQ(window.reShows, 1);
    EXPECT_EQ(window.selected[0].photoPath, (work_ / "1.jpg").string());
    EXPECT_EQ(window.selected[1].photoPath, (work_ / "2.jpg").string());
    EXPECT_EQ(window.selected[2].photoPath, before[2].photoPath);
    EXPECT_EQ(window.selected[3].title, before[3].title);
    EXPECT_EQ(workFiles(), (std::set<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(job.bars, (std::vector<int>{22, 45}));
}

TEST_F(TrimPhotosTest, ExchangedEntriesKeepTheirPhotosOnTheNextTrim) {
    FakeWindow window;
    Rgb colours[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) window.add(photo("p" + std::to_string(i) + ".jpg", Picture(90, 60, colours[i])));
    AlbumState state = slots(work_, {"30x30", "30x30", "30x30"});
    FakeJob job;
    ASSERT_TRUE(TrimPhotos(window, state, job).done());
    // The user exchanges entries 1 and 3: entry 1 now names 3.jpg (blue), entry 3 names 1.jpg.
    std::swap(window.selected[0], window.selected[2]);
    FakeJob again;
    ASSERT_TRUE(TrimPhotos(window, state, again).done());
    // After the exchange each slot is written from the photo its entry now names, so 1.jpg turns
    // blue and 3.jpg red.
    EXPECT_TRUE(near(centreOf(work_ / "1.jpg"), kBlue, 40));
    EXPECT_TRUE(near(centreOf(work_ / "2.jpg"), kGreen, 40));
    EXPECT_TRUE(near(centreOf(work_ / "3.jpg"), kRed, 40));
    EXPECT_EQ(workFiles(), (std::set<std::string>{"1.jpg", "2.jpg", "3.jpg"}));  // nothing staged left

    // Exchanged again and cancelled after the first photo: entry 3's old file (1.jpg) now holds
    // another photo, so the entry must have been pointed at its own copy.
    std::swap(window.selected[0], window.selected[2]);
    FakeJob cancel;
    // Stops as soon as the first bar arrives, so only slot 1 is rewritten.
    cancel.onBar = [](FakeJob& j, int) { j.stop = true; };
    EXPECT_EQ(TrimPhotos(window, state, cancel).status, JobResult::Status::Cancelled);
    // Colours are read through each entry's own path, so entry 3 must still show blue although
    // 1.jpg now holds red.
    EXPECT_TRUE(near(centreOf(window.selected[0].photoPath), kRed, 40));
    EXPECT_TRUE(near(centreOf(window.selected[1].photoPath), kGreen, 40));
    EXPECT_TRUE(near(centreOf(window.selected[2].photoPath), kBlue, 40));
}

TEST_F(TrimPhotosTest, BadSlotSizeOrUnreadablePhotoStopsWithAMessage) {
    fs::path good = photo("good.jpg", Picture(50, 50));
    fs::path junk = root_ / "photos" / "junk.jpg";
    ASSERT_TRUE(writeBytes(junk, {'n', 'o'}));
    struct Case {
        fs::path second;
        std::string size;
    } cases[] = {
        {good, "False"}, {good, ""},      {good, "0x100"}, {good, "12x"},
        {good, "12X12"}, {good, "1.5x3"}, {junk, "20x20"}, {root_ / "photos" / "gone.jpg", "20x20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.string() + " " + c.size);
        fs::remove_all(work_);
        fs::create_directories(work_);
        FakeWindow window;
        window.add(good);
        window.add(c.second);
        auto before = window.selected[1];
        AlbumState state = slots(work_, {"20x20", c.size});
        FakeJob job;
        JobResult r = TrimPhotos(window, state, job);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(window.selected[1].photoPath, before.photoPath);
        EXPECT_EQ(window.selected[1].title, before.title);
        // Only the first photo's copy exists: the failing second one leaves no file behind and its
        // entry as it was.
        EXPECT_EQ(workFiles(), (std::set<std::string>{"1.jpg"}));
        EXPECT_EQ(window.reShows, 1);
    }
}

TEST_F(TrimPhotosTest, NoUsableWorkFolderIsAMessage) {
    // An empty folder and a relative one are both refused; the checks look in the current
    // directory, where a relative path would have landed.
    for (std::string folder : {"", "iftmp/"}) {
        SCOPED_TRACE(folder);
        FakeWindow window;
        window.add(photo("a.jpg", Picture(40, 30)));
        auto before = window.selected;
        AlbumState state = slots(work_, {"20x20"});
        state.WorkFolder = folder;
        FakeJob job;
        JobResult r = TrimPhotos(window, state, job);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        EXPECT_EQ(window.selected[0].photoPath, before[0].photoPath);
        EXPECT_FALSE(fs::exists("1.jpg"));
        EXPECT_FALSE(fs::exists("iftmp/1.jpg"));
    }
}

// Slots far narrower or far larger than the photo: the middle is cut out of the photo and only the
// cut is scaled, so an ordinary photo fills a slot of 1x32767 or 32767x1; a slot larger than any
// photo the program makes is named as the cause, and no photo is blamed or touched.
TEST_F(TrimPhotosTest, ExtremeSlotsAreCutBeforeScalingOrNamedAsTheCause) {
    struct Case {
        int w, h, W, H;
    } cases[] = {{1536, 1024, 1, 32767}, {1024, 1536, 32767, 1}, {64, 48, 1, 32767}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.W) + "x" + std::to_string(c.H);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " + size);
        // Blue but for the middle column (or row) the slot keeps, in red.
        Picture pic(c.w, c.h, kBlue);
        // A 4-pixel red stripe through the middle column or row, the only part a 1-pixel-wide or
        // -high slot keeps.
        if (c.W < c.H) pic.fillRect(c.w / 2 - 2, 0, 4, c.h, kRed);
        else pic.fillRect(0, c.h / 2 - 2, c.w, 4, kRed);
        fs::path src = photo("narrow.jpg", pic);
        fs::path dest = work_ / "1.jpg";
        std::string error;
        ASSERT_TRUE(FitPhotoToSlot(src, dest, size, &error)) << error;
        auto out = decode(dest);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, c.W);
        ASSERT_EQ(out->height, c.H);
        // Probes at both ends and the middle of the long side show that the stripe fills the whole
        // slot.
        for (int at : {0, 1, 16383, 32765, 32766}) {
            const Rgb px = c.W < c.H ? out->at(0, at) : out->at(at, 0);
            EXPECT_TRUE(near(px, kRed, 70)) << "pixel " << at;
        }
    }

    fs::path good = photo("good.jpg", Picture(1536, 1024, kGreen));
    std::string error;
    // A 32767x32767 slot is refused, its size named in the message and no file written.
    EXPECT_FALSE(FitPhotoToSlot(good, work_ / "9.jpg", "32767x32767", &error));
    EXPECT_NE(error.find("32767x32767"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(work_ / "9.jpg"));

    fs::remove_all(work_);
    fs::create_directories(work_);
    FakeWindow window;
    window.add(good);
    window.add(good);
    FakeJob job;
    // In the job the oversized second slot stops everything: no copy, not even slot 1's, and the
    // message names slot 2 and its size but not the photo.
    JobResult r = TrimPhotos(window, slots(work_, {"20x20", "32767x32767"}), job);
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    EXPECT_EQ(r.message.rfind(messageText(msg::kTemplateSlotUnreadable, {"2"}) + ": 32767x32767", 0), 0u) << r.message;
    EXPECT_EQ(r.message.find(good.string()), std::string::npos) << "the photo is not to blame";
    EXPECT_EQ(window.selected[0].photoPath, good.string());
    EXPECT_TRUE(workFiles().empty());
}
