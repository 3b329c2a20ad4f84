#include "platform/system/qt/instance_handover.h"

#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using platform::system::InstanceHandover;
namespace fs = std::filesystem;

namespace {

class HandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("handover");
        ASSERT_FALSE(dir_.empty());
        socket_ = QString::fromStdString(dir_ + "/instance");
    }
    void TearDown() override { test_support::removeTempDir(dir_); }

    // Runs the sender process and keeps the event loop going until it ends.
    int runSender(const std::vector<std::string>& args, const std::string& id = "F0000000",
                  const std::string& output = {}) {
        std::vector<std::string> all{socket_.toStdString(), id};
        all.insert(all.end(), args.begin(), args.end());
        sender_ = std::make_unique<platform::system::ChildProcess>();
        platform::system::ProcessOptions o;
        if (!output.empty()) o.outputFile = output;
        o.errorToCaller = !output.empty();
        EXPECT_TRUE(sender_->start(HANDOVER_SENDER, all, o)) << sender_->error();
        while (sender_->running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return sender_->exitCode();
    }

    std::string dir_;
    QString socket_;
    std::unique_ptr<platform::system::ChildProcess> sender_;
};

}  // namespace

TEST_F(HandoverTest, TwoProcessesHandOverTheArgumentsExactly) {
    InstanceHandover first(socket_);
    ASSERT_TRUE(first.listen());
    std::vector<std::vector<std::string>> got;
    bool senderWaited = false;
    first.onCommandLine = [&](const std::vector<std::string>& args) {
        got.push_back(args);
        senderWaited = sender_ && sender_->running();
    };
    // A line break inside a name stays inside that one argument.
    std::vector<std::string> args{"/usr/bin/reelcast", "/SWF:/m/a\r\n/StartNow\r\nb.swf", "", "/MP3:/音乐/歌.mp3"};
    EXPECT_EQ(runSender(args), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], args);
    EXPECT_TRUE(senderWaited);

    // Another identifier is ignored, yet the sender is released.
    EXPECT_EQ(runSender({"/usr/bin/reelcast", "/SWF:/x.swf"}, "1"), 0);
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(HandoverTest, OneInstancePerLockAndStaleSocketsReplaced) {
    {
        InstanceHandover first(socket_);
        ASSERT_TRUE(first.listen());
        InstanceHandover second(socket_);
        std::string error;
        EXPECT_FALSE(second.listen(&error));
        EXPECT_TRUE(error.empty());  // refused because another runs, not because of a fault
    }
    // The first has gone; a socket file left by a crash would not stop the next one.
    std::ofstream(socket_.toStdString()) << "stale";
    InstanceHandover next(socket_);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(next.isListening());
}

TEST_F(HandoverTest, NoInstanceMeansSendFails) {
    std::string error;
    EXPECT_FALSE(InstanceHandover::send(socket_, {"a", "b"}, InstanceHandover::kCommandLine, 1000, &error));
    EXPECT_FALSE(error.empty());
}

// Two sessions (each with its own run-time folder) each have their own first instance: a start in
// one never hands its line to the instance of the other.
TEST_F(HandoverTest, SessionsWithTheirOwnRuntimeFolderDoNotHandOver) {
    const std::string a = dir_ + "/session-a", b = dir_ + "/session-b";
    ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", a.c_str(), 1);
    auto inA = InstanceHandover::defaultSocketPath("handover-probe");
    ::setenv("XDG_RUNTIME_DIR", b.c_str(), 1);
    auto inB = InstanceHandover::defaultSocketPath("handover-probe");
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(inA && inB);
    EXPECT_EQ(inA->toStdString(), a + "/handover-probe/instance");
    EXPECT_EQ(inB->toStdString(), b + "/handover-probe/instance");

    InstanceHandover firstA(*inA);
    ASSERT_TRUE(firstA.listen());
    int received = 0;
    firstA.onCommandLine = [&](const std::vector<std::string>&) { ++received; };
    InstanceHandover firstB(*inB);
    EXPECT_TRUE(firstB.listen()) << "the other session's instance does not stop this one";
    firstB.onCommandLine = [&](const std::vector<std::string>&) { received += 100; };
    socket_ = *inB;
    EXPECT_EQ(runSender({"/usr/bin/reelcast", "/SWF:/b.swf"}), 0);
    EXPECT_EQ(received, 100);
}

// A private folder deeper than a socket address holds still gets its one instance, reachable by
// a later start; the answer to a line may come in pieces and later, and the sender waits for it.
TEST_F(HandoverTest, DeepFoldersWorkAndAnswersComeWhenTheInstanceGivesThem) {
    std::string deep = dir_;
    while (deep.size() < 200) deep += "/a-rather-long-folder-name";
    ASSERT_TRUE(platform::system::ensurePrivateDir(deep));
    socket_ = QString::fromStdString(deep + "/instance");
    InstanceHandover first(socket_);
    std::string error;
    ASSERT_TRUE(first.listen(&error)) << error;
    EXPECT_TRUE(fs::is_socket(deep + "/instance")) << "the socket lives in the folder itself";
    InstanceHandover second(socket_);
    EXPECT_FALSE(second.listen());

    std::vector<std::string> got;
    InstanceHandover::Reply later;
    first.onCommandLineWithReply = [&](const std::vector<std::string>& args, InstanceHandover::Reply reply) {
        got = args;
        reply("queued;", false);
        later = reply;
        QTimer::singleShot(300, [&] {
            later("done", true);
            later("ignored after the last", true);
        });
    };
    const std::string out = dir_ + "/answer.txt";
    EXPECT_EQ(runSender({"/usr/bin/reelcast", "/SWF:/m.swf"}, "answer", out), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"/usr/bin/reelcast", "/SWF:/m.swf"}));
    std::ifstream in(out);
    std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(answer, "queued;done");
}

TEST(HandoverMessage, DecodeChecksEveryLength) {
    auto good = InstanceHandover::encode(InstanceHandover::kCommandLine, {"prog", "", "x\ny"});
    bool complete = false;
    auto m = InstanceHandover::decode(good, &complete);
    ASSERT_TRUE(m);
    EXPECT_TRUE(complete);
    EXPECT_EQ(m->identifier, 0xF0000000u);
    EXPECT_EQ(m->arguments, (std::vector<std::string>{"prog", "", "x\ny"}));
    // Every cut short of the end is incomplete, never a message.
    for (qsizetype n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(InstanceHandover::decode(good.left(n), &complete)) << n;
        EXPECT_FALSE(complete) << n;
    }
    QByteArray trailing = good + "z";
    EXPECT_FALSE(InstanceHandover::decode(trailing, &complete));
    EXPECT_TRUE(complete);
    QByteArray tooMany = InstanceHandover::encode(1, {});
    tooMany[4] = char(0xFF);
    tooMany[5] = char(0xFF);
    EXPECT_FALSE(InstanceHandover::decode(tooMany, &complete));
    EXPECT_TRUE(complete);
    QByteArray huge = InstanceHandover::encode(1, {"a"});
    huge[11] = char(0x7F);  // a length of about 2 GB
    EXPECT_FALSE(InstanceHandover::decode(huge, &complete));
    EXPECT_TRUE(complete);
}
