// The trim job fits many photos side by side; what a user sees must be what one photo after
// another gives: the same files, entries, bar, first failure and cancel point.

#include "albix/compiler/photo_jobs.h"

#include "albix/startup/allocator_settings.h"
#include "photo_fakes.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace photo_test;
using namespace testsupport::jpeg;
using albix::compiler::FitPhotoToSlot;
using albix::compiler::JobResult;
using albix::compiler::TrimPhotos;
using albix::startup::AlbumState;

namespace {

constexpr int kPhotos = 20;  // more than the workers and their window on most machines

class TrimManyTest : public ScratchTest {
protected:
    // Photos of varied sizes and contents, slots of varied sizes.
    void SetUp() override {
        ScratchTest::SetUp();
        for (int i = 1; i <= kPhotos; ++i) {
            Picture p(120 + 7 * i, 90 + 5 * (i % 4), Rgb{uint8_t(12 * i), uint8_t(200 - 9 * i), uint8_t(40 + 3 * i)});
            p.fillRect(i, i / 2, 30, 20, Rgb{uint8_t(255 - 11 * i), 30, uint8_t(8 * i)});
            window_.add(photo("p" + std::to_string(i) + ".jpg", p));
            state_.CropSize.push_back(std::to_string(40 + i) + "x" + std::to_string(30 + 2 * (i % 3)));
        }
        state_.PictureCount = kPhotos;
        state_.WorkFolder = work_.string() + "/";
    }

    // Slot files left by an earlier album, which a stopped trim must leave alone.
    void writeOldSlots() {
        for (int i = 1; i <= kPhotos; ++i) {
            ASSERT_TRUE(writeBytes(slot(i), {uint8_t('o'), uint8_t(i)}));
        }
    }
    fs::path slot(int i) const { return work_ / (std::to_string(i) + ".jpg"); }

    std::set<std::string> slotNames(int upTo) const {
        std::set<std::string> names;
        for (int i = 1; i <= upTo; ++i) names.insert(std::to_string(i) + ".jpg");
        return names;
    }

    // After a stop at photo k: photos 1..k fitted and their entries pointed at them, the rest as
    // they were (entries and old slot files), nothing else in the work folder.
    void expectStoppedAfter(int k, const std::vector<albix::compiler::SelectedEntry>& before) {
        for (int i = 1; i <= kPhotos; ++i) {
            SCOPED_TRACE("photo " + std::to_string(i));
            const auto& e = window_.selected[size_t(i) - 1];
            if (i <= k) {
                EXPECT_EQ(e.photoPath, slot(i).string());
                EXPECT_EQ(e.title, std::to_string(i));
                EXPECT_EQ(e.sizeText, state_.CropSize[size_t(i) - 1]);
                EXPECT_EQ(decode(slot(i))->width, 40 + i);
            } else {
                EXPECT_EQ(e.photoPath, before[size_t(i) - 1].photoPath);
                EXPECT_EQ(e.title, before[size_t(i) - 1].title);
                EXPECT_EQ(readBytes(slot(i)), (std::vector<uint8_t>{uint8_t('o'), uint8_t(i)}));
            }
        }
        EXPECT_EQ(workFiles(), slotNames(kPhotos));  // no temporaries left behind
    }

    FakeWindow window_;
    AlbumState state_;
};

}  // namespace

TEST_F(TrimManyTest, FilesAreByteForByteWhatOnePhotoAtATimeWrites) {
    FakeJob job;
    JobResult r = TrimPhotos(window_, state_, job);
    ASSERT_TRUE(r.done()) << r.message;
    std::vector<int> bars;
    for (int i = 1; i <= kPhotos; ++i) bars.push_back(int(std::nearbyint(double(i) / kPhotos * 90)));
    bars.push_back(100);
    EXPECT_EQ(job.bars, bars);
    EXPECT_EQ(workFiles(), slotNames(kPhotos));

    fs::path alone = root_ / "alone";
    fs::create_directories(alone);
    for (int i = 1; i <= kPhotos; ++i) {
        SCOPED_TRACE(i);
        fs::path one = alone / (std::to_string(i) + ".jpg");
        ASSERT_TRUE(
            FitPhotoToSlot(root_ / "photos" / ("p" + std::to_string(i) + ".jpg"), one, state_.CropSize[size_t(i) - 1]));
        EXPECT_EQ(readBytes(slot(i)), readBytes(one));
        EXPECT_EQ(window_.selected[size_t(i) - 1].photoPath, slot(i).string());
    }
}

TEST_F(TrimManyTest, TheFirstBadPhotoIsReportedAndNothingAfterItChanges) {
    fs::path junk = root_ / "photos" / "junk.jpg";
    ASSERT_TRUE(writeBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}));
    // A JPEG cut short: its header reads, its pixels do not (the image library's own message).
    fs::path cut = root_ / "photos" / "cut.jpg";
    auto whole = readBytes(photo("big.jpg", Picture(900, 700, kGreen)));
    ASSERT_TRUE(writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 3))));
    enum Kind { Junk, Cut, BadSize };
    struct Case {
        std::vector<int> bad;  // photos made bad, the first one in the way `kind` says
        Kind kind;
    } cases[] = {{{1}, Junk},    {{7}, Cut},     {{7, 9, 15}, Junk}, {{kPhotos}, Cut},
                 {{4}, BadSize}, {{11, 3}, Cut}, {{2, 5, 6, 8}, Cut}};
    for (const auto& c : cases) {
        int first = *std::min_element(c.bad.begin(), c.bad.end());
        SCOPED_TRACE("first bad photo " + std::to_string(first) + " kind " + std::to_string(int(c.kind)));
        fs::remove_all(work_);
        fs::create_directories(work_);
        writeOldSlots();
        FakeWindow original = window_;
        std::vector<std::string> sizes = state_.CropSize;
        for (int b : c.bad) window_.selected[size_t(b) - 1].photoPath = (c.kind == Junk ? junk : cut).string();
        if (c.kind == BadSize) {
            window_.selected[size_t(first) - 1] = original.selected[size_t(first) - 1];
            state_.CropSize[size_t(first) - 1] = "12X12";
        }
        auto before = window_.selected;
        // The message one photo alone gives.
        std::string expected;
        ASSERT_FALSE(FitPhotoToSlot(before[size_t(first) - 1].photoPath, root_ / "x.jpg",
                                    state_.CropSize[size_t(first) - 1], &expected));

        FakeJob job;
        JobResult r = TrimPhotos(window_, state_, job);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        EXPECT_EQ(r.message, "第 " + std::to_string(first) + " 张照片: " + expected);
        EXPECT_EQ(job.bars.size(), size_t(first - 1));
        EXPECT_EQ(window_.reShows, original.reShows + 1);
        expectStoppedAfter(first - 1, before);
        window_ = original;
        state_.CropSize = sizes;
    }
}

TEST_F(TrimManyTest, CancelStopsBetweenPhotosAndLeavesTheRestAsTheyWere) {
    struct Case {
        const char* when;
        int after;    // photos done when the cancel is asked
        bool onPump;  // asked from a pump rather than when the bar moves
    } cases[] = {{"on the first pump", 0, true},
                 {"after photo 1", 1, false},
                 {"after photo 9", 9, false},
                 {"on the pump before photo 6", 5, true},
                 {"after the last photo", kPhotos, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        fs::remove_all(work_);
        fs::create_directories(work_);
        writeOldSlots();
        FakeWindow original = window_;
        auto before = window_.selected;
        FakeJob job;
        const int after = c.after;
        if (c.onPump) {
            job.onPump = [after](FakeJob& j) { j.stop = j.stop || int(j.bars.size()) == after; };
        } else {
            job.onBar = [after](FakeJob& j, int) { j.stop = int(j.bars.size()) == after; };
        }
        JobResult r = TrimPhotos(window_, state_, job);
        EXPECT_EQ(r.status, JobResult::Status::Cancelled);
        EXPECT_EQ(job.bars.size(), size_t(after));
        EXPECT_EQ(window_.reShows, original.reShows + 1);
        expectStoppedAfter(after, before);
        window_ = original;
    }
}

TEST_F(TrimManyTest, ACutShortJpegIsRefusedEveryTime) {
    // The image library's own thread pool let such a photo pass as whole now and then.
    auto whole = readBytes(photo("big.jpg", Picture(900, 700, kGreen)));
    fs::path cut = root_ / "photos" / "cut.jpg";
    ASSERT_TRUE(writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 3))));
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        std::string error;
        EXPECT_FALSE(FitPhotoToSlot(cut, work_ / "1.jpg", "47x30", &error));
        EXPECT_NE(error.find("无法读取照片"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(work_ / "1.jpg"));
    }
    EXPECT_TRUE(workFiles().empty());
}

namespace {

// The sanitizers reserve far more address space than any limit here leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What `ulimit -v 1500000` allows: 1.5 GB of address space.
constexpr rlim_t kAddressSpace = rlim_t(1500000) * 1024;

class TrimLargeTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Six ordinary camera photos of 3000 x 2000 pixels.
        for (int i = 1; i <= 6; ++i) {
            Picture p(3000, 2000, Rgb{uint8_t(30 * i), uint8_t(200 - 20 * i), 90});
            p.fillRect(100 * i, 80 * i, 900, 600, Rgb{240, uint8_t(15 * i), 30});
            window_.add(photo("p" + std::to_string(i) + ".jpg", p));
            state_.CropSize.push_back(i % 2 ? "640x480" : "480x640");
        }
        state_.PictureCount = 6;
        state_.WorkFolder = work_.string() + "/";
    }
    FakeWindow window_;
    AlbumState state_;
};

// Fits the photos with the program's own allocator settings under an address-space limit of
// `bytes`; the exit code of the process that does it (0 when all six were fitted).
int fitUnderLimit(FakeWindow& window, const AlbumState& state, const fs::path& work, rlim_t bytes) {
    albix::startup::keepFreedPhotoBuffers();
    albix::startup::boundThreadMemory();
    rlimit r{};
    ::getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_AS, &r) != 0) return 20;
    FakeJob job;
    JobResult result = TrimPhotos(window, state, job);
    if (!result.done()) {
        std::fprintf(stderr, "trim: %s\n", result.message.c_str());
        return 21;
    }
    for (int i = 1; i <= 6; ++i) {
        auto fitted = decode(work / (std::to_string(i) + ".jpg"));
        if (!fitted || fitted->width != (i % 2 ? 640 : 480)) return 22;
    }
    return 0;
}

}  // namespace

// Ordinary photos are fitted within 1.5 GB of address space, however many processors the
// machine has. The child process runs this test afresh with the limit set before the image
// library starts.
TEST_F(TrimLargeTest, SixLargePhotosFitWithinAnAddressSpaceLimit) {
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(fitUnderLimit(window_, state_, work_, kAddressSpace)), ::testing::ExitedWithCode(0), "");
}
