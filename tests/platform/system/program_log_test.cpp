/*
 * Captures what installProgramLog sends to standard error by pointing descriptor 2 at a file,
 * logging a mix of messages and then restoring the descriptor. Without ALBIX_LOG, only the
 * program's own warnings and critical messages reach the terminal, prefixed with the given name.
 * With ALBIX_LOG set, library and debug lines show as well.
 */
#include "platform/system/qt/program_log.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QLoggingCategory>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// There are three categories: one under the program's name with a dot, one that only starts with
// the same letters, and one library category.
Q_LOGGING_CATEGORY(ours, "logtest.music")
Q_LOGGING_CATEGORY(lookalike, "logtestx")
Q_LOGGING_CATEGORY(library, "qt.multimedia.ffmpeg")

// What the lines a media back end and the program send reach the terminal as.
std::string terminal(bool verbose) {
    const fs::path file = test_support::freshDir("program_log_test") / "stderr";
    if (verbose) ::setenv("ALBIX_LOG", "1", 1);
    // Pending output is flushed first, so nothing logged earlier ends up in the file.
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(f), 2);
    platform::system::installProgramLog("logtest");
    qDebug(">>>> listing codecs");
    qWarning("PulseAudioService: pa_context_connect() failed");
    qCWarning(library, "No audio device detected");
    qCWarning(lookalike, "not ours either");
    qCDebug(ours, "a detail of ours");
    qCWarning(ours, "no sound output device");
    qCritical("something failed");
    // The handler is removed so that later tests no longer log through it.
    qInstallMessageHandler(nullptr);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    ::unsetenv("ALBIX_LOG");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(file);
    return text;
}
}  // namespace

TEST(ProgramLog, LibraryChatterStaysOffTheTerminal) {
    ASSERT_EQ(std::getenv("ALBIX_LOG"), nullptr) << "the test runs without ALBIX_LOG";
    // The lookalike category's warning is dropped, so a category counts as the program's only with
    // the dot after its name. The PulseAudio warning is dropped as well, while qCritical is kept.
    EXPECT_EQ(terminal(false), "logtest: no sound output device\nlogtest: something failed\n");
    const std::string all = terminal(true);
    for (const char* line : {">>>> listing codecs", "pa_context_connect", "No audio device", "a detail of ours"})
        EXPECT_NE(all.find(line), std::string::npos) << line << " shows with ALBIX_LOG";
}
