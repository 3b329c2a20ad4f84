// Programs given a named pipe as their movie, registry file or digest input end at once with
// their failure instead of waiting for a writer, and the pipe stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/run/run.h"
#include "tests/support/special/special_files.h"
#include "tests/support/tempdir/temp_dir.h"

namespace fs = std::filesystem;

namespace {}  // namespace

TEST(SpecialInputs, PipesAreRefusedAtOnce) {
    fs::path d = test_support::freshDir("pipes");
    // Fifo makes a named pipe at the path, and made() reports whether that worked.
    test_support::Fifo fifo(d / "pipe");
    ASSERT_TRUE(fifo.made());
    const std::string pipe = fifo.path().string();
    const std::string goodRegistry = "SUMKIT_REGISTRY=" + (d / "registry.reg").string();
    // A valid registry is set up first, so in each case the pipe is the only faulty input.
    ASSERT_EQ(test_support::runCapture({COM_REGISTER, SUMKIT_LIBRARY}, {goodRegistry}).exitCode, 0);
    std::ofstream(d / "abc") << "abc";
    // For the digest input, the client must print an ERROR line for the pipe, still print the
    // digest of the readable file, and exit 1.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        int status;
        std::string out;
    } const cases[] = {
        {"movie to draw", {SWF_RENDER, pipe, (d / "out.png").string()}, {}, 1, ""},
        {"digest input",
         {SUMKIT_CLIENT, pipe, (d / "abc").string()},
         {goodRegistry},
         1,
         "ERROR  " + pipe + "\n900150983cd24fb0d6963f7d28e17f72  " + (d / "abc").string() + "\n"},
        {"registry file", {SUMKIT_CLIENT, (d / "abc").string()}, {"SUMKIT_REGISTRY=" + pipe}, 2, ""},
    };
    for (const auto& c : cases) {
        test_support::RunOutput r;
        // endsWithoutAWriter is true when the run ends while no one opens the pipe for writing.
        EXPECT_TRUE(test_support::endsWithoutAWriter(fifo, [&] { r = test_support::runCapture(c.argv, c.env); }))
            << c.what << " waited on the pipe";
        EXPECT_EQ(r.exitCode, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        // The program must not replace or remove the pipe.
        EXPECT_TRUE(fifo.stillAPipe()) << c.what;
    }
    // The renderer wrote no picture.
    EXPECT_FALSE(fs::exists(d / "out.png"));
    fs::remove_all(d);
}
