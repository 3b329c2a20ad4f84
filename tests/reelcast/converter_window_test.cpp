#include "reelcast/converter_window.h"
#include "reelcast/countdown_dialog.h"
#include "reelcast/texts.h"

#include "fakes.h"
#include "platform/system/file_util.h"
#include "reelcast/texts.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/resource.h>

using namespace reelcast;
using namespace reelcast::fakes;
namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {

struct NoPower : PowerControl {
    bool powerOff(std::string& error) override {
        ++calls;
        error = "not in tests";
        return false;
    }
    int calls = 0;
};

// The window with its message boxes answered by the test.
class TestForm : public DiscoviaMainForm {
public:
    using DiscoviaMainForm::DiscoviaMainForm;
    void messageBox(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage();
    }
    std::function<void()> onMessage;
    bool confirm(const std::string& text) override {
        questions.push_back(text);
        return true;
    }
    std::vector<std::string> messages, questions;
};

// A player that does something in the middle of the capture.
struct ScriptedPlayer : FakePlayer {
    void render(FrameImage& target) override {
        FakePlayer::render(target);
        if (onFrame) onFrame(current);
    }
    std::function<void(int32_t)> onFrame;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-window");
        ASSERT_FALSE(dir_.empty());
        temp_ = dir_ + "/private";
        ASSERT_TRUE(platform::system::ensurePrivateDir(temp_));
        movie_ = writeMovie(dir_ + "/show.swf", 12);
        wav_ = dir_ + "/music.wav";
        swfbuild::writeBytes(wav_, sup::wavTone(8000, 1, 2.0));
        services_.player = &player_;
        services_.power = &power_;
        services_.tempDir = temp_;
        services_.log = [this](const std::string& line) { logged_.push_back(line); };
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    std::vector<std::string> command(bool startNow) {
        std::vector<std::string> a{"reelcast", "/SWF:" + movie_, "/WAV:" + wav_, "/AVI:" + dir_ + "/out.avi"};
        if (startNow) a.push_back("/StartNow");
        return a;
    }
    QString cell(TestForm& f, int row, int col) { return f.lvSWFFiles->topLevelItem(row)->text(col); }

    std::string dir_, temp_, movie_, wav_;
    std::vector<std::string> logged_;  // the window's log
    ScriptedPlayer player_;
    NoPower power_;
    DiscoviaMainForm::Services services_;
};

}  // namespace

TEST_F(WindowTest, TextsAndLayout) {
    TestForm form(services_);
    EXPECT_EQ(form.windowTitle(), "Reelcast");
    EXPECT_EQ(form.size(), QSize(434, 295));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    auto* header = form.lvSWFFiles->headerItem();
    EXPECT_EQ(header->text(0), "SWF");
    EXPECT_EQ(header->text(1), QString::fromUtf8("进度"));
    EXPECT_EQ(header->text(2), QString::fromUtf8("状态"));
    EXPECT_EQ(form.lvSWFFiles->geometry(), QRect(8, 8, 345, 225));
    // The list's light lavender: 16775416 as a Windows colour, red and green 0xF8, blue 0xFF.
    const QImage list = form.lvSWFFiles->viewport()->grab().toImage();
    ASSERT_FALSE(list.isNull());
    EXPECT_EQ(list.pixelColor(list.width() / 2, list.height() - 4).name(), "#f8f8ff");
    struct {
        QPushButton* b;
        const char* text;
        QRect at;
    } buttons[] = {
        {form.btnCapture, "转换成 &AVI", QRect(12, 248, 97, 34)},
        {form.btnCancel, "停止转换(&S)", QRect(144, 248, 97, 34)},
        {form.btnMoveUp, "移前", QRect(360, 64, 64, 34)},
        {form.btnMoveDown, "移后", QRect(360, 112, 64, 34)},
        {form.btnDelete, "删除", QRect(360, 160, 64, 34)},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.b->text(), QString::fromUtf8(b.text));
        EXPECT_EQ(b.b->geometry(), b.at);
    }
    EXPECT_EQ(form.actCancel->text(), QString::fromUtf8("停止(&S)"));
    EXPECT_EQ(form.ckbAutoShutDown->text(), QString::fromUtf8("全部转完后自动关机"));
    EXPECT_FALSE(form.ckbAutoShutDown->isChecked());
    EXPECT_EQ(form.tmrSystem.interval(), 500);
    EXPECT_TRUE(form.tmrSystem.isActive());
}

TEST_F(WindowTest, QueuedJobConvertsIntoPartFiles) {
    TestForm form(services_);
    player_.frames = 12;
    form.ProcessCommandLine(command(true));
    ASSERT_EQ(form.lvSWFFiles->topLevelItemCount(), 1);
    EXPECT_EQ(cell(form, 0, 0), "show.swf");
    EXPECT_EQ(cell(form, 0, 2), QString::fromUtf8("等待中"));
    form.tmrSystemTimer();
    EXPECT_EQ(cell(form, 0, 1), "100%");
    EXPECT_EQ(cell(form, 0, 2), QString::fromUtf8("已完成"));
    EXPECT_TRUE(form.messages.empty());
    EXPECT_TRUE(fs::exists(dir_ + "/out001.avi"));
    EXPECT_FALSE(fs::exists(dir_ + "/out002.avi"));
    EXPECT_GT(fs::file_size(dir_ + "/out001.avi"), 12u * 720 * 576 * 3);
}

TEST_F(WindowTest, ButtonsDriveTheActions) {
    TestForm form(services_);
    form.ProcessCommandLine(command(false));
    form.ProcessCommandLine(command(false));
    form.selectRow(1);
    QTest::mouseClick(form.btnCapture, Qt::LeftButton);
    EXPECT_EQ(cell(form, 1, 2), QString::fromUtf8("等待中"));
    QTest::mouseClick(form.btnMoveUp, Qt::LeftButton);
    EXPECT_EQ(form.selectedRow(), 0);
    EXPECT_EQ(cell(form, 0, 2), QString::fromUtf8("等待中"));
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    EXPECT_EQ(cell(form, 0, 2), QString::fromUtf8(texts::kStopped));
    QTest::mouseClick(form.btnDelete, Qt::LeftButton);
    EXPECT_EQ(form.questions, std::vector<std::string>{"确定要删除 " + movie_ + " 吗?"});
    EXPECT_EQ(form.lvSWFFiles->topLevelItemCount(), 1);
}

TEST_F(WindowTest, ClosingDuringAConversionStopsItAndThenCloses) {
    TestForm form(services_);
    form.show();
    form.ProcessCommandLine(command(true));
    player_.frames = 30;
    bool closedEarly = false;
    player_.onFrame = [&](int32_t frame) {
        if (frame == 14) {
            form.close();
            closedEarly = !form.isVisible();
        }
    };
    form.tmrSystemTimer();
    EXPECT_FALSE(closedEarly);  // the window waited for the conversion to unwind
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.core().Jobs.item(0)->State, JobState::Stopped);
    EXPECT_LT(player_.rendered.size(), 30u);
    // The part file written so far was finished: its RIFF size covers the whole file.
    auto bytes = swfbuild::readBytes(dir_ + "/out001.avi");
    ASSERT_GT(bytes.size(), 12u);
    uint32_t riff = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    EXPECT_EQ(uint64_t(riff) + 8, bytes.size());
    EXPECT_FALSE(form.tmrSystem.isActive());
}

namespace {

struct ManualClock : CountdownClock {
    void start(int, std::function<void()> t) override {
        tick = std::move(t);
        running = true;
    }
    void stop() override { running = false; }
    void fire() {
        if (running) tick();
    }
    std::function<void()> tick;
    bool running = false;
};

}  // namespace

TEST(TimeCountingForm, CountsToFifteenThenSaysWhySwitchingOffFailed) {
    NoPower power;
    ManualClock clock;
    TTimeCountingForm dialog(power, &clock);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("自动关机"));
    EXPECT_EQ(dialog.lblInfo->text(), QString::fromUtf8("即将自动关机 ..."));
    EXPECT_EQ(dialog.btnCancel->text(), QString::fromUtf8("取消(&C)"));
    EXPECT_EQ(dialog.ProgressBar->maximum(), 15);
    dialog.show();
    for (int i = 0; i < 14; ++i) clock.fire();
    EXPECT_EQ(power.calls, 0);
    EXPECT_EQ(dialog.ProgressBar->value(), 14);
    struct AcceptingPower : PowerControl {
        bool powerOff(std::string&) override { return true; }
    };
    clock.fire();
    EXPECT_EQ(power.calls, 1);
    // Refused: the dialog says why and ends, giving the window back.
    EXPECT_EQ(dialog.lblInfo->text(), QString::fromUtf8("未能关闭计算机: not in tests"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), TTimeCountingForm::kRefused);

    // Accepted: switching off, and no cancel any more.
    AcceptingPower yes;
    TTimeCountingForm off(yes, &clock);
    off.show();
    for (int i = 0; i < 15; ++i) clock.fire();
    EXPECT_FALSE(off.btnCancel->isEnabled());
    EXPECT_EQ(off.lblInfo->text(), QString::fromUtf8("正在关闭计算机 ..."));
    QTest::keyClick(&off, Qt::Key_Escape);
    EXPECT_TRUE(off.isVisible());  // Esc does nothing now
    off.close();                   // the window's close button still ends it, as cancelled
    EXPECT_EQ(off.result(), QDialog::Rejected);
}

TEST(TimeCountingForm, EscapeAtFourteenCancels) {
    NoPower power;
    ManualClock clock;
    TTimeCountingForm dialog(power, &clock);
    dialog.show();
    for (int i = 0; i < 14; ++i) clock.fire();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    clock.fire();
    EXPECT_EQ(power.calls, 0);
}

namespace {

std::string probe(const std::string& file, const std::string& stream, const std::string& entry) {
    std::string out;
    if (sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                         "stream=" + entry, "-of", "default=nw=1:nk=1", file},
                        &out) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// A job that does not complete (stopped with the button, the window closed, a frame that cannot be
// written) never replaces an earlier file: with one, it stays byte for byte; without, the frames
// written so far stay with their sound. No temporary is left either way.
TEST_F(WindowTest, UnfinishedJobsReplaceNoEarlierFile) {
    if (!sup::programAvailable("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    enum How { Cancel, Close, WriteFailure };
    const uint64_t frameChunk = 8 + 720 * 576 * 3;
    for (How how : {Cancel, Close, WriteFailure}) {
        for (bool earlier : {true, false}) {
            SCOPED_TRACE(std::to_string(int(how)) + (earlier ? " with an earlier file" : " without"));
            const std::string part = dir_ + "/out001.avi";
            const std::vector<uint8_t> old{'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
            fs::remove(part);
            if (earlier) swfbuild::writeBytes(part, old);
            TestForm form(services_);
            form.show();
            // Started by hand: the write failure is told in a box.
            form.ProcessCommandLine(command(how != WriteFailure));
            if (how == WriteFailure) {
                form.selectRow(0);
                QTest::mouseClick(form.btnCapture, Qt::LeftButton);
            }
            player_.frames = 40;
            std::optional<test_support::FileSizeLimit> limit;
            // The first batch of 12 frames fits; the second cannot be written.
            if (how == WriteFailure) limit.emplace(2060 + 12 * frameChunk + 100);
            form.onMessage = [&] { limit.reset(); };  // room again once the user is told
            player_.onFrame = [&](int32_t frame) {
                if (frame != 20) return;
                if (how == Cancel) {
                    form.selectRow(0);
                    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
                } else if (how == Close) {
                    form.close();
                }
            };
            form.tmrSystemTimer();
            limit.reset();
            player_.onFrame = nullptr;
            const JobState state = form.core().Jobs.item(0)->State;
            EXPECT_EQ(state, how == WriteFailure ? JobState::Failed : JobState::Stopped);
            if (how == WriteFailure) {
                // The write failed at the file size limit, and the box names that limit.
                EXPECT_EQ(form.messages,
                          std::vector<std::string>{"SWF " + movie_ + ":\n" + reelcast::texts::kFileSizeLimitReached});
            }
            for (const auto& e : fs::directory_iterator(dir_))
                EXPECT_NE(e.path().filename().string()[0], '.') << "temporary left: " << e.path();
            EXPECT_FALSE(fs::exists(dir_ + "/out002.avi"));
            if (earlier) {
                EXPECT_EQ(swfbuild::readBytes(part), old);
                continue;
            }
            // Twelve frames were written (a second at 12 fps), and they keep their second of sound.
            EXPECT_EQ(probe(part, "v:0", "nb_read_frames"), "12");
            EXPECT_EQ(probe(part, "a:0", "codec_type"), "audio");
            std::string raw = dir_ + "/sound.raw";
            ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-f", "s16le",
                                       "-acodec", "pcm_s16le", raw}),
                      0);
            EXPECT_EQ(fs::file_size(raw), 8000u * 2) << "one second of 8 kHz mono";
            fs::remove(raw);
        }
    }
}

// The switch-off after the last job, refused by the system: the window says why, unticks its box
// and works again (its scheduler runs the next job).
TEST_F(WindowTest, RefusedSwitchOffReturnsToTheWindow) {
    ManualClock clock;
    services_.countdownClock = &clock;
    TestForm form(services_);
    form.show();
    form.ProcessCommandLine(command(false));
    QTest::mouseClick(form.ckbAutoShutDown, Qt::LeftButton);
    ASSERT_TRUE(form.ckbAutoShutDown->isChecked());
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TTimeCountingForm*>(QApplication::activeModalWidget());
        sawDialog = dialog != nullptr;
        for (int i = 0; i < 15; ++i) clock.fire();
    });
    form.tmrSystemTimer();  // nothing waits: the countdown opens
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(power_.calls, 1);
    EXPECT_EQ(form.messages, std::vector<std::string>{"未能关闭计算机: not in tests"});
    EXPECT_FALSE(form.ckbAutoShutDown->isChecked());
    EXPECT_TRUE(form.tmrSystem.isActive());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Usable again: the job is queued with the button and converts.
    player_.frames = 3;
    form.selectRow(0);
    QTest::mouseClick(form.btnCapture, Qt::LeftButton);
    form.tmrSystemTimer();
    EXPECT_EQ(cell(form, 0, 2), QString::fromUtf8("已完成"));
}

// The job list's columns keep their designed widths and grow to a text that needs more.
TEST_F(WindowTest, JobListColumnsAreWideEnoughForTheirTexts) {
    TestForm form(services_);
    QTreeWidget* list = form.lvSWFFiles;
    form.resetRows({JobRow{"a.swf", "0%", "ok", 0}});
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(1), 80);
    EXPECT_EQ(list->columnWidth(2), 100);
    const std::string longName = "an-album-movie-with-a-name-far-longer-than-its-column.swf";
    const std::string longStatus = "转换失败: 不能写入输出文件, 磁盘已满";
    form.resetRows({JobRow{"a.swf", "0%", "ok", 0}, JobRow{longName, "100%", longStatus, 0}});
    const QFontMetrics fm(list->font());
    EXPECT_GT(list->columnWidth(0), fm.horizontalAdvance(QString::fromStdString(longName)));
    EXPECT_GT(list->columnWidth(2), fm.horizontalAdvance(QString::fromUtf8(longStatus.c_str())));
    EXPECT_EQ(list->columnWidth(1), 80);
    // A row rewritten in place widens its column too.
    form.setRow(0, JobRow{"a.swf", "100% (part 12 of 12 written)", "ok", 0});
    EXPECT_GT(list->columnWidth(1), fm.horizontalAdvance("100% (part 12 of 12 written)"));
}

// A failure's reason is readable in full in its row.
TEST_F(WindowTest, TheWholeFailureReasonIsReadableInTheRow) {
    TestForm form(services_);
    player_.frames = 12;
    // No music and no sound of its own.
    form.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/AVI:" + dir_ + "/out.avi", "/StartNow"});
    form.tmrSystemTimer();
    const QString status = cell(form, 0, 2);
    ASSERT_EQ(status, QString::fromUtf8("出错: SWF 没有声音, 也没有给出音乐文件"));
    // The column grows to the reason, and the tooltip ends in it too.
    EXPECT_GT(form.lvSWFFiles->columnWidth(2), form.lvSWFFiles->fontMetrics().horizontalAdvance(status));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(form.lvSWFFiles->topLevelItem(0)->toolTip(c).endsWith("\n" + status));
    EXPECT_FALSE(fs::exists(dir_ + "/out001.avi"));
}

namespace {

// The whole height of the row is in the list's view (the row may be wider than the view).
bool rowInView(QTreeWidget* list, int row) {
    const QRect at = list->visualItemRect(list->topLevelItem(row));
    return at.isValid() && at.top() >= 0 && at.bottom() < list->viewport()->height();
}

}  // namespace

// A job that fails when nobody is at the window (handed over or queued by a command line to start
// at once, or any job while the switch-off after the last one is ticked) shows no box: its row
// comes into view with the reason, the log names the movie and the reason, and the next job runs
// at once. A job the user started by hand with the switch-off unticked keeps its box, which names
// the movie.
TEST_F(WindowTest, AFailedJobWaitsForNoClickWhenNobodyIsThere) {
    enum class Start { HandedOver, OwnCommandLine, ByHand };
    const struct {
        const char* name;
        Start start;
        bool switchOff;
        bool box;
    } cases[] = {
        {"handed over to start at once", Start::HandedOver, false, false},
        {"own command line, start at once", Start::OwnCommandLine, false, false},
        {"started by hand, switch-off ticked", Start::ByHand, true, false},
        {"started by hand", Start::ByHand, false, true},
    };
    services_.power = nullptr;  // no countdown once the queue is empty
    const std::string noSound = "出错: SWF 没有声音, 也没有给出音乐文件";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> logged;
        services_.log = [&](const std::string& line) { logged.push_back(line); };
        TestForm form(services_);
        form.show();
        if (c.switchOff) QTest::mouseClick(form.ckbAutoShutDown, Qt::LeftButton);
        // Held jobs enough to scroll the list, then one that fails (no sound at all) and one that
        // converts.
        constexpr int kHeld = 14;
        for (int i = 0; i < kHeld; ++i) form.ProcessCommandLine(command(false));
        const bool startNow = c.start != Start::ByHand;
        const uint64_t ticket = c.start == Start::HandedOver ? 7 : 0;
        std::vector<std::string> failing{"reelcast", "/SWF:" + movie_, "/AVI:" + dir_ + "/failing.avi"};
        std::vector<std::string> good{"reelcast", "/SWF:" + movie_, "/WAV:" + wav_, "/AVI:" + dir_ + "/good.avi"};
        if (startNow) {
            failing.push_back("/StartNow");
            good.push_back("/StartNow");
        }
        form.ProcessCommandLine(failing, ticket);
        form.ProcessCommandLine(good, ticket);
        if (!startNow) {
            for (int row : {kHeld, kHeld + 1}) {
                form.selectRow(row);
                QTest::mouseClick(form.btnCapture, Qt::LeftButton);
            }
        }
        form.lvSWFFiles->scrollToTop();
        ASSERT_FALSE(rowInView(form.lvSWFFiles, kHeld)) << "the list does not scroll";
        bool inViewAtTheBox = false;
        form.onMessage = [&] { inViewAtTheBox = rowInView(form.lvSWFFiles, kHeld); };
        player_.frames = 3;

        form.tmrSystemTimer();
        EXPECT_EQ(cell(form, kHeld, 2), QString::fromUtf8(noSound.c_str()));
        EXPECT_TRUE(rowInView(form.lvSWFFiles, kHeld));
        if (c.box) {
            EXPECT_EQ(form.messages, std::vector<std::string>{"SWF " + movie_ + ":\n无法初始化AVI视频"});
            EXPECT_TRUE(inViewAtTheBox);
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_TRUE(form.messages.empty());
            EXPECT_EQ(logged, (std::vector<std::string>{movie_ + ": 无法初始化AVI视频", movie_ + ": " + noSound}));
        }
        // The next job is the scheduler's next step.
        EXPECT_EQ(cell(form, kHeld + 1, 2), QString::fromUtf8("等待中"));
        form.tmrSystemTimer();
        EXPECT_EQ(cell(form, kHeld + 1, 2), QString::fromUtf8("已完成"));
        EXPECT_TRUE(fs::exists(dir_ + "/good001.avi"));
        EXPECT_FALSE(fs::exists(dir_ + "/failing001.avi"));
        fs::remove(dir_ + "/good001.avi");
    }
}

// Rows of one movie queued with other music or another output are told apart by their tips,
// which name the movie, the music and the output in full.
TEST_F(WindowTest, RowsOfOneMovieAreToldApartByTheirTips) {
    TestForm form(services_);
    form.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/AVI:" + dir_ + "/first.avi"});
    form.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/AVI:" + dir_ + "/second.avi"});
    form.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/WAV:" + wav_, "/AVI:" + dir_ + "/second.avi"});
    const QString stopped = QString::fromUtf8(texts::kStopped);
    const QString tips[] = {
        QString::fromStdString("SWF: " + movie_ + "\nAVI: " + dir_ + "/first.avi\n") + stopped,
        QString::fromStdString("SWF: " + movie_ + "\nAVI: " + dir_ + "/second.avi\n") + stopped,
        QString::fromStdString("SWF: " + movie_ + "\n") + QString::fromUtf8("音乐: ") +
            QString::fromStdString(wav_ + "\nAVI: " + dir_ + "/second.avi\n") + stopped,
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(form, row, 0), "show.swf");
        for (int c = 0; c < 3; ++c) EXPECT_EQ(form.lvSWFFiles->topLevelItem(row)->toolTip(c), tips[row]) << row;
    }
}
