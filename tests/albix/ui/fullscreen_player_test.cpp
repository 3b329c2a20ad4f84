// The full-screen player on the real player widget, driven by mouse and key events: its layout
// for the screen size, its buttons and hold-to-step, and what it hands back to the preview.
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/fullscreen_player.h"
#include "albix/ui/main_window.h"
#include "platform/forms/twips.h"
#include "platform/swf/player/player_widget.h"
#include "platform/swf/player/sound_output.h"
#include "tests/support/swf/mp3_builder.h"

#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A stand-in MP3 decoder (the players hear MP3 only through one): a sample a byte.
std::optional<platform::swf::Pcm> standInDecode(std::span<const uint8_t> frames, size_t most) {
    // Turns at most `most` bytes into samples, each byte widened to one `int16_t`; for example, 5
    // bytes with `most` = 3 give 3 samples.
    platform::swf::Pcm pcm;
    for (size_t i = 0; i < frames.size() && i < most; ++i) pcm.samples.push_back(int16_t(frames[i]));
    // Empty input, or `most` of zero, yields no samples and so reports no sound rather than an
    // empty one.
    if (pcm.samples.empty()) return std::nullopt;
    return pcm;
}
}  // namespace
using albix::ui::Frmfullscreen;

namespace {

// With 60 frames the colour bytes below stay in range: frame 59 gives red 236 and green 19, so no
// byte wraps and every frame's colour differs.
constexpr int kFrames = 60;

// A movie of kFrames frames at one frame a second: playing moves it on only slowly, so a frame
// read right after an event is the frame the event left.
fs::path writeMovie(const fs::path& dir) {
    // Each frame covers the stage with its own colour (only a movie's first background counts).
    swfbuild::MovieBuilder movie(550, 400, 1);
    for (int f = 0; f < kFrames; ++f) {
        swfbuild::FillStyle fill;
        fill.color = {uint8_t(f * 4), uint8_t(255 - f * 4), 90};
        // Shape id f+1 keeps ids from 1 upward; 11000 by 8000 twips is 550 by 400 pixels at the
        // SWF's 20 twips a pixel, the whole stage.
        movie.rectangle(uint16_t(f + 1), 0, 0, 11000, 8000, fill);
        // Frame 0 has nothing to remove; every later frame clears the previous shape first so only
        // one rectangle shows.
        if (f) movie.remove(1);
        movie.place(1, uint16_t(f + 1));
        movie.showFrame();
    }
    fs::path file = dir / "album.swf";
    // `EXPECT` rather than `ASSERT`, since gtest's `ASSERT` macros only work in functions
    // returning `void`.
    EXPECT_TRUE(swfbuild::writeBytes(file.string(), movie.finish()));
    return file;
}

class FullScreenTest : public ::testing::Test {
protected:
    // Writes the movie before building the window, then loads it into the window's preview, so
    // every test starts with a 60-frame preview.
    void SetUp() override {
        dir = test_support::freshDir("fullscreen_test");
        movie = writeMovie(dir);
        window = std::make_unique<albix::ui::Frmmain>(state, nullptr, standInDecode);
        state.ShowName = "trip";
        preview = window->moviePreview();
        // Downcasts `widget()` because only a `PlayerWidget` exposes its player; `ASSERT_NE` ends
        // the test here if the preview is some other widget.
        auto* player = dynamic_cast<platform::swf::player::PlayerWidget*>(preview->widget());
        ASSERT_NE(player, nullptr);
        player->player().setSoundEnabled(false);
        preview->setMovie(movie.string());
        // Confirms the load read all 60 frames, so the frame numbers the tests jump to are in
        // range.
        ASSERT_EQ(preview->TotalFrames(), kFrames);
    }
    void TearDown() override {
        // Destroys the window, and with it the preview, before the directory holding its movie is
        // deleted.
        window.reset();
        fs::remove_all(dir);
    }
    // The preview on `frame`, playing or not.
    void previewAt(int frame, bool playing) {
        // Stops before moving, so the jump lands on a still movie and only an explicit `Play`
        // restarts it.
        preview->Stop();
        preview->setFrameNum(frame);
        if (playing) preview->Play();
    }
    std::unique_ptr<Frmfullscreen> open(QSize screen = QSize(1024, 768)) {
        // Covers the given screen from the origin, with 15 twips a pixel each way, the same factor
        // the layout test multiplies by.
        auto f = std::make_unique<Frmfullscreen>(*preview, state.ShowName, QRect(QPoint(0, 0), screen), 15, 15);
        // The full-screen window has its own player, so its sound is switched off separately from
        // the preview's.
        f->player().setSoundEnabled(false);
        f->Form_Load();
        f->show();
        return f;
    }

    fs::path dir, movie;
    albix::startup::AlbumState state;
    std::unique_ptr<albix::ui::Frmmain> window;
    albix::ui::PreviewControl* preview = nullptr;
};

}  // namespace

// Heights are the width in twips times 3/4; the bar top is the screen height minus 585 twips (39
// pixels); the movie top centres the movie in the space above it. For 1024x768: 15360 wide gives
// 11520 high, bar top 11520-585 = 10935, top (10935-11520)/2 = -292.5. For 1280x1024:
// (14775-14400)/2 = 187.5.
TEST(FullScreenLayout, MovieIsAsWideAsTheScreenAndCentredAboveTheBar) {
    struct Case {
        int w, h;
        double height, top;
    } cases[] = {{1024, 768, 11520, -292.5}, {1280, 1024, 14400, 187.5}, {800, 600, 9000, -292.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        auto l = albix::ui::fullScreenLayout(c.w * 15.0, c.h * 15.0);
        EXPECT_EQ(l.movieLeft, 0);
        EXPECT_EQ(l.movieWidth, c.w * 15.0);
        EXPECT_EQ(l.movieHeight, c.height);
        EXPECT_EQ(l.movieTop, c.top);
        EXPECT_EQ(l.barTop, c.h * 15.0 - 585);
        EXPECT_EQ(l.barWidth, c.w * 15.0);
    }
}

TEST_F(FullScreenTest, TheWindowPlacesMovieAndBarForTheScreen) {
    struct Case {
        QSize screen;
        QRect movie, bar;
    } cases[] = {
        // -292.5 twips is -19.5 pixels, rounded to the even -20; 187.5 is 12.5, rounded to 12.
        {{1024, 768}, {0, -20, 1024, 768}, {0, 729, 1024, 39}},
        {{1280, 1024}, {0, 12, 1280, 960}, {0, 985, 1280, 39}},
    };
    // The bar's y is the screen height less 39 pixels: 768-39 = 729, 1024-39 = 985.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.width());
        auto f = open(c.screen);
        EXPECT_EQ(f->size(), c.screen);
        EXPECT_EQ(f->FlashSwf->geometry(), c.movie);
        EXPECT_EQ(f->PictureButton->geometry(), c.bar);
        // These buttons keep the same place at both screen sizes, so they are laid out on the bar,
        // not scaled to the screen.
        EXPECT_EQ(f->Command2->geometry(), QRect(980, 2, 35, 31));
        EXPECT_EQ(f->CmdPlay->geometry(), QRect(378, 2, 49, 31));
        // The bar lies over the movie.
        EXPECT_EQ(f->childAt(10, c.bar.y() + 5), f->PictureButton);
        EXPECT_EQ(f->Label1->text(), albix::startup::gui::ResText(280) + "trip");
        // Closes each window before the next case opens another.
        f->Command2->click();
    }
}

TEST_F(FullScreenTest, OpensOnThePreviewsFrameAndStopsThePreview) {
    previewAt(17, true);
    auto f = open();
    // The full-screen window records whether the preview was playing when it opened.
    EXPECT_TRUE(f->wasPlaying());
    EXPECT_FALSE(preview->Playing());
    EXPECT_EQ(f->CurrentFrame(), 17);
    EXPECT_TRUE(f->player().Playing());
    EXPECT_EQ(f->player().Movie().toStdString(), movie.string());
    // Its picture is the frame's.
    QImage shot = f->FlashSwf->grab().toImage();
    // At one frame a second the centre pixel still shows frame 17: (68, 187, 90).
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(17 * 4, 255 - 17 * 4, 90));
    QTest::mouseClick(f->CmdPause, Qt::LeftButton);
    EXPECT_FALSE(f->player().Playing());
    QTest::mouseClick(f->CmdPlay, Qt::LeftButton);
    EXPECT_TRUE(f->player().Playing());
    QTest::mouseClick(f->CmdStop, Qt::LeftButton);
    EXPECT_FALSE(f->player().Playing());
    EXPECT_EQ(f->CurrentFrame(), 1);  // frame 1, not 0
}

// Leaving by `Command2` (Return) hands the preview the full-screen play state; Esc restores the
// preview's state from before opening. Both hand back the frame reached.
TEST_F(FullScreenTest, ReturnHandsOverTheFullScreenStateEscThePreviewsOwn) {
    struct Case {
        const char* why;
        bool previewPlaying;
        // A pointer to member lets one table choose which button each case clicks.
        QPushButton* Frmfullscreen::*action;  // clicked in full screen
        bool byEsc;
        bool previewPlaysAfter;
    } cases[] = {
        {"paused in full screen, Return", true, &Frmfullscreen::CmdPause, false, false},
        {"paused in full screen, Esc", true, &Frmfullscreen::CmdPause, true, true},
        {"played in full screen, Return", false, &Frmfullscreen::CmdPlay, false, true},
        {"played in full screen, Esc", false, &Frmfullscreen::CmdPlay, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        previewAt(5, c.previewPlaying);
        auto f = open();
        // Jumping to 33 makes the frame handed back differ from the preview's 5.
        f->setFrameNum(33);
        QTest::mouseClick(f.get()->*c.action, Qt::LeftButton);
        const int reached = f->CurrentFrame();
        if (c.byEsc) QTest::keyClick(f->CmdPlay, Qt::Key_Escape);  // whichever control has the focus
        else QTest::mouseClick(f->Command2, Qt::LeftButton);
        EXPECT_FALSE(f->isVisible());
        // Both ways out accept the dialog, so only the play state tells them apart.
        EXPECT_EQ(f->result(), QDialog::Accepted);
        EXPECT_EQ(preview->CurrentFrame(), reached);
        EXPECT_EQ(preview->Playing(), c.previewPlaysAfter);
        // The full-screen movie let go of the file.
        EXPECT_EQ(f->player().Movie(), "STOP");
        EXPECT_FALSE(f->player().hasMovie());
    }
}

TEST_F(FullScreenTest, OtherKeysDoNothing) {
    previewAt(8, false);
    auto f = open();
    // Keys other than Escape, sent to three different widgets, neither close the window nor move
    // the frame.
    QTest::keyClick(f->FlashSwf, Qt::Key_A);
    QTest::keyClick(f.get(), Qt::Key_Space);
    QTest::keyClick(f->Command2, Qt::Key_Q);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->CurrentFrame(), 8);
    QTest::keyClick(f->FlashSwf, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(preview->CurrentFrame(), 8);
}

// Starting from 3, each pass adds ten (13, 23, 33…), so the frame reached stays 3 more than a
// multiple of ten.
TEST_F(FullScreenTest, HoldToStepMovesTenFramesAPassAndPlaysOnAfterRelease) {
    previewAt(3, false);
    auto f = open();
    QTest::mousePress(f->CmdAdd, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f->CurrentFrame() >= 33, 10000);
    QTest::mouseRelease(f->CmdAdd, Qt::LeftButton);
    const int reached = f->CurrentFrame();
    EXPECT_EQ((reached - 3) % 10, 0);
    EXPECT_TRUE(f->player().Playing());  // plays on, though it was paused before the press
    EXPECT_TRUE(f->Mup);

    // Stops first so the backward hold also starts from a paused player.
    f->Stop();
    // From 40, backward passes give 30, 20…, always a multiple of ten.
    f->setFrameNum(40);
    QTest::mousePress(f->CmdSub, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f->CurrentFrame() <= 20, 10000);
    QTest::mouseRelease(f->CmdSub, Qt::LeftButton);
    EXPECT_EQ(f->CurrentFrame() % 10, 0);
    EXPECT_TRUE(f->player().Playing());
}

// A step of ten from 50 reaches 60 and from 10 reaches 0; in both cases the press moves no frame
// but stops playback, checked right after the press without waiting.
TEST_F(FullScreenTest, HoldingAtABoundStopsAtOnce) {
    struct Case {
        int frame;
        QPushButton* Frmfullscreen::*button;
    } cases[] = {{kFrames - 10, &Frmfullscreen::CmdAdd}, {10, &Frmfullscreen::CmdSub}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        previewAt(c.frame, true);
        auto f = open();
        ASSERT_TRUE(f->player().Playing());
        QTest::mousePress(f.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(f->CurrentFrame(), c.frame);
        EXPECT_FALSE(f->player().Playing());
        EXPECT_TRUE(f->Mup);
        QTest::mouseRelease(f.get()->*c.button, Qt::LeftButton);
        f->Command2->click();
    }
}

TEST_F(FullScreenTest, EscDuringAHoldClosesAndTheLoopEnds) {
    previewAt(2, false);
    auto f = open();
    QTest::mousePress(f->CmdAdd, Qt::LeftButton);
    // Waits for at least one pass (2 to 12) before Escape.
    QTRY_VERIFY_WITH_TIMEOUT(f->CurrentFrame() >= 12, 10000);
    QTest::keyClick(f->CmdAdd, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    const int handed = preview->CurrentFrame();
    EXPECT_GE(handed, 12);
    EXPECT_FALSE(f->stepForward->holding());
    // Had the hold loop survived the close, 200 ms would let it move the preview's frame.
    QTest::qWait(200);  // passes would have run by now
    EXPECT_EQ(preview->CurrentFrame(), handed);
    // Esc gives back the preview's own state, paused before opening.
    EXPECT_FALSE(preview->Playing());
    f.reset();  // the release never came; the window goes with its stepper
}

TEST_F(FullScreenTest, TheMainWindowOpensItModallyAndTheFrameComesBack) {
    previewAt(21, false);
    int seenFrame = -1;
    bool seenModal = false;
    // `openFullScreen` blocks in the modal loop, so the checks are queued to run inside it;
    // `ASSERT_NE` here leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto* f = qobject_cast<Frmfullscreen*>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        seenModal = f->isModal() && f->isVisible();
        f->setFrameNum(44);
        seenFrame = f->CurrentFrame();
        QTest::mouseClick(f->Command2, Qt::LeftButton);
    });
    window->exports().openFullScreen();
    EXPECT_TRUE(seenModal);
    EXPECT_EQ(seenFrame, 44);
    EXPECT_EQ(preview->CurrentFrame(), 44);
    EXPECT_FALSE(preview->Playing());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

namespace {

// Where a player's sounds went.
struct SoundLog {
    std::vector<std::string> events;
};
// Logs each call as text tagged with the player's name, so one log shows the order across both
// players.
class RecordingSound : public platform::swf::player::SoundOutput {
public:
    RecordingSound(SoundLog& log, std::string who) : log_(log), who_(std::move(who)) {}
    void play(int channel, const QByteArray&, qint64 fromMs, int) override {
        log_.events.push_back(who_ + " play " + std::to_string(channel) + " at " + std::to_string(fromMs));
        playing_ = true;
    }
    void stop(int channel) override { log_.events.push_back(who_ + " stop " + std::to_string(channel)); }
    void stopAll() override {
        // Logs "stop all" only after a play since the last one, so an idle player adds no line and
        // the expected lists stay exact.
        if (playing_) log_.events.push_back(who_ + " stop all");
        playing_ = false;
    }
    bool isPlaying(int) const override { return playing_; }

private:
    SoundLog& log_;
    std::string who_;
    bool playing_ = false;
};

}  // namespace

TEST_F(FullScreenTest, TheSoundFollowsThePlayerThatPlays) {
    // A movie with an MP3 stream at one frame a second.
    swfbuild::MovieOptions options;
    options.frameCount = 20;
    // SWF frame rates are 8.8 fixed point, so 1 << 8 is one frame a second.
    options.frameRateFixed = 1 << 8;
    swfbuild::MovieBuilder m(options);
    support::swf::Mp3Header h;
    m.soundStreamHead(swfbuild::soundFormatByte(swfbuild::kCompressionMp3, 2, true, false),
                      swfbuild::soundFormatByte(swfbuild::kCompressionMp3, 2, true, false), 1152 * 19);
    // Nineteen synthetic frames per block, matching the 1152 × 19 sample count given to the head
    // and to each block.
    auto frames = support::swf::syntheticFrames(h, 19);
    for (int f = 0; f < 20; ++f) {
        m.soundStreamBlock(uint16_t(1152 * 19), 0, frames);
        m.showFrame();
    }
    m.end();
    const fs::path file = dir / "sound.swf";
    ASSERT_TRUE(swfbuild::writeBytes(file.string(), m.bytes()));

    SoundLog log;
    auto* previewWidget = dynamic_cast<platform::swf::player::PlayerWidget*>(preview->widget());
    previewWidget->player().setSoundEnabled(true);
    previewWidget->player().setSoundOutput(std::make_unique<RecordingSound>(log, "preview"));
    preview->setMovie(file.string());
    previewAt(4, true);
    // Clears what loading and starting the preview logged, so only the handover is checked.
    log.events.clear();

    Frmfullscreen f(*preview, "s", QRect(0, 0, 1024, 768), 15, 15, nullptr, standInDecode);
    f.player().setSoundEnabled(true);
    f.player().setSoundOutput(std::make_unique<RecordingSound>(log, "full"));
    f.Form_Load();
    f.show();
    // Opening silences the preview, then the full-screen stream starts at frame 4 × 1000 ms =
    // 4000.
    EXPECT_EQ(log.events, (std::vector<std::string>{"preview stop all", "full play 0 at 4000"}));
    log.events.clear();
    f.setFrameNum(9);  // a jump while playing: the stream follows
    // A jump while playing restarts the stream at the new frame: 9 × 1000 = 9000.
    EXPECT_EQ(log.events, (std::vector<std::string>{"full play 0 at 9000"}));
    log.events.clear();
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    ASSERT_FALSE(log.events.empty());
    // Closing stops the full-screen sound first; the preview's restart at 9000 is looked for
    // anywhere after, since other events may come between.
    EXPECT_EQ(log.events.front(), "full stop all");
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "preview play 0 at 9000"), log.events.end())
        << ::testing::PrintToString(log.events);
}
