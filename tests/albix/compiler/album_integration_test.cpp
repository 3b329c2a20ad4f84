// The album from end to end with the real tools: a generated template (LAME makes its stream),
// photos compiled into it, the music replaced through LAME, and ffprobe and ffmpeg as the
// independent judges of the result.
#include "albix/compiler/data_file_chunks.h"
#include "albix/compiler/movie_compiler.h"
#include "albix/compiler/music_replacement.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/compiler/sound_stream.h"
#include "albix/startup/data_file.h"

#include "album_test_util.h"
#include "tests/support/album/template_program.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/swf/mp3_builder.h"
#include "tools/template-movie/template_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace albix::compiler;
using albix::startup::AlbumState;
namespace sup = support::swf;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Whether lame, ffprobe and ffmpeg can all be run; SetUp skips the test when any one of them is
// missing.
bool toolsPresent() {
    return sup::programAvailable("lame") && sup::programAvailable("ffprobe") && sup::programAvailable("ffmpeg");
}

// Runs ffprobe with only errors reported and returns what it printed; a non-zero exit fails the
// test through EXPECT yet still returns the text, so the caller's comparison on it fails too
// instead of stopping the test.
std::string probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(sup::runProgram(argv, &out), 0) << out;
    return out;
}

// The generated slots as the test utility's pairs of position and placeholder length, the form
// both cutAt and ChunkRows::fill take.
std::vector<album_test::Slot> slotsOf(const template_movie::GeneratedMovie& g) {
    std::vector<album_test::Slot> s;
    for (auto& x : g.slots) s.push_back({x.position, x.placeholderLength});
    return s;
}

class AlbumIntegrationTest : public album_test::TempDirTest {
protected:
    // The skip comes before the base SetUp, so a skipped test runs none of it.
    void SetUp() override {
        if (!toolsPresent()) GTEST_SKIP() << "lame, ffprobe or ffmpeg missing";
        TempDirTest::SetUp();
    }
};

}  // namespace

// Compiling each slot's own placeholder back in as its photo must give the generated movie byte
// for byte, which checks cutting and compiling together.
TEST_F(AlbumIntegrationTest, GeneratedTemplateCompilesBackToItself) {
    template_movie::MoviePlan plan;
    plan.slots = {{640, 480}, {480, 640}};
    plan.seconds = 3;
    std::string error;
    auto g = template_movie::generateTemplateMovie(plan, &error);
    ASSERT_TRUE(g) << error;
    ASSERT_EQ(g->slots.size(), 2u);
    album_test::ChunkRows rows;
    rows.fill(album_test::cutAt(g->movie, slotsOf(*g)), slotsOf(*g));
    std::vector<std::string> photos;
    for (size_t k = 0; k < g->slots.size(); ++k) {
        const auto& s = g->slots[k];
        // A slot's position counts from one, so its placeholder starts at index position - 1:
        // position 101 with length 2000 copies bytes 100 to 2099.
        photos.push_back(
            write("ph" + std::to_string(k) + ".jpg",
                  Bytes(g->movie.begin() + s.position - 1, g->movie.begin() + s.position - 1 + s.placeholderLength)));
    }
    AlbumState state;
    state.PictureCount = 2;
    album_test::Context ctx;
    // The photos are exactly the placeholders they replace, so nothing in the compiled movie may
    // differ from the template.
    ASSERT_TRUE(CompileMovie(state, ctx, rows, {photos, {}, {}}, path("round.swf")).done());
    EXPECT_EQ(read(path("round.swf")), g->movie);
}

// Camera photos of every orientation, trimmed into a landscape and a portrait slot and compiled:
// each JPEG inside the movie has the slot's size and shows the picture upright.
TEST_F(AlbumIntegrationTest, CameraPhotosStandUprightInTheMovie) {
    namespace jp = testsupport::jpeg;
    template_movie::MoviePlan plan;
    // One landscape and one portrait slot, both filled from the same 600 by 400 banded picture, so
    // each orientation must be turned and trimmed both ways.
    plan.slots = {{300, 200}, {200, 300}};
    plan.seconds = 1;
    std::string error;
    auto g = template_movie::generateTemplateMovie(plan, &error);
    ASSERT_TRUE(g) << error;
    album_test::ChunkRows rows;
    rows.fill(album_test::cutAt(g->movie, slotsOf(*g)), slotsOf(*g));
    // Orientations 1 to 8 are every EXIF orientation; SCOPED_TRACE names the one that fails, and
    // each round overwrites the same files.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string camera = write("camera.jpg", jp::encodeCameraJpeg(jp::bandedPicture(600, 400), orientation));
        std::vector<std::string> photos;
        for (size_t k = 0; k < plan.slots.size(); ++k) {
            photos.push_back(path("slot" + std::to_string(k + 1) + ".jpg"));
            const std::string size = std::to_string(plan.slots[k].width) + "x" + std::to_string(plan.slots[k].height);
            // The slot size is passed as text such as "300x200"; the fitted photo goes to its own
            // file slot1.jpg or slot2.jpg.
            ASSERT_TRUE(FitPhotoToSlot(camera, photos.back(), size, &error)) << error;
        }
        AlbumState state;
        state.PictureCount = 2;
        album_test::Context ctx;
        const std::string album = path("camera.swf");
        ASSERT_TRUE(CompileMovie(state, ctx, rows, {photos, {}, {}}, album).done());
        const Bytes movie = read(album);
        for (size_t k = 0; k < plan.slots.size(); ++k) {
            SCOPED_TRACE(k);
            const Bytes photo = read(photos[k]);
            // The fitted file's bytes must be found whole inside the movie, so the compiler stored
            // the photo unchanged.
            auto at = std::search(movie.begin(), movie.end(), photo.begin(), photo.end());
            ASSERT_NE(at, movie.end()) << "the photo is in the movie";
            // The bytes found are written out because the decoder and the tag reader take a path.
            const std::string inside = write("inside.jpg", Bytes(at, at + long(photo.size())));
            auto picture = jp::decode(inside);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, plan.slots[k].width);
            EXPECT_EQ(picture->height, plan.slots[k].height);
            // An empty answer from bandedProblems is what the test takes as the picture standing
            // upright.
            EXPECT_EQ(jp::bandedProblems(*picture), "");
            // The embedded copy must read 0 here, unlike the camera file's 1 to 8.
            EXPECT_EQ(jp::orientationTag(std::filesystem::path(inside)), 0);
        }
    }
}

TEST_F(AlbumIntegrationTest, ThreePhotosAndNewMusicMakeAMovieTheCheckersAccept) {
    // rateCode and stereo shape the template; sampleRate and channels are what ffprobe must report
    // after the music is replaced.
    struct Case {
        int rateCode;
        bool stereo;
        int sampleRate, channels;      // of the album's stream afterwards
        int musicRate, musicChannels;  // the chosen music, in another format than the template
    } cases[] = {
        {2, false, 22050, 1, 44100, 2},
        {3, true, 44100, 2, 22050, 2},
        {1, false, 11025, 1, 44100, 1},
        // Mono music stays mono in a stereo template: the head then announces one channel.
        {3, true, 44100, 1, 22050, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        template_movie::MoviePlan plan;
        plan.slots = {{640, 480}, {480, 640}, {320, 240}};
        plan.seconds = 6;
        plan.rateCode = c.rateCode;
        plan.stereo = c.stereo;
        std::string error;
        auto g = template_movie::generateTemplateMovie(plan, &error);
        ASSERT_TRUE(g) << error;
        std::string tpl = write("template.swf", g->movie);
        std::string out;
        // The template alone must decode without a word from ffmpeg at error level, so a later
        // fault belongs to compiling or replacing.
        EXPECT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-i", tpl, "-f", "null", "-"}, &out), 0);
        EXPECT_EQ(out, "") << "template";

        // Compile three photos of exactly the slot sizes.
        album_test::ChunkRows rows;
        rows.fill(album_test::cutAt(g->movie, slotsOf(*g)), slotsOf(*g));
        std::vector<std::string> photos;
        for (size_t k = 0; k < plan.slots.size(); ++k) {
            photos.push_back(
                write(std::to_string(k + 1) + ".jpg",
                      template_movie::makeJpeg(plan.slots[k].width, plan.slots[k].height, uint32_t(40 + k), 90)));
        }
        AlbumState state;
        state.PictureCount = 3;
        std::string album = path("album.swf");
        album_test::Context ctx;
        JobResult r = CompileMovie(state, ctx, rows, {photos, {}, {}}, album);
        ASSERT_TRUE(r.done()) << r.message;

        // Replace the music with a generated MP3 in another format.
        auto music = sup::encodeToneWithLame(c.musicRate, c.musicChannels, 10.0, 128, &error);
        ASSERT_TRUE(music) << error;
        std::string musicPath = write("music.mp3", *music);
        fs::create_directories(path("work"));
        // ReplaceSwfMusic reads its work folder, file names and the template's stream format from
        // the state; here they are set by hand from the case.
        state.WorkFolder = path("work") + "/";
        state.TempMp3Name = path("work/temp.mp3");
        state.MovieCopyName = path("work/copy.swf");
        // For case {2, false, ...} this gives 22.05 and mode 0; a stereo template gives mode 1.
        state.SwfMp3Rate = c.rateCode == 1 ? 11.025f : c.rateCode == 2 ? 22.05f : 44.1f;
        state.SwfMp3Mode = c.stereo ? 1 : 0;
        Bytes compiled = read(album);
        r = ReplaceSwfMusic(state, ctx, album, musicPath, {});
        ASSERT_TRUE(r.done()) << r.message;
        EXPECT_EQ(read(state.MovieCopyName), compiled);

        // With compact=p=0:nk=1 each stream prints as bare values joined by '|', codec name first,
        // such as "mp3|audio|22050|1" for the first case.
        std::string streams = probe(
            {"-show_entries", "stream=codec_type,codec_name,sample_rate,channels", "-of", "compact=p=0:nk=1", album});
        EXPECT_NE(streams.find("mjpeg|video"), std::string::npos) << streams;
        std::ostringstream audio;
        // The last case expects one channel: mono music in a stereo template keeps the stream
        // mono.
        audio << "mp3|audio|" << c.sampleRate << "|" << c.channels;
        EXPECT_NE(streams.find(audio.str()), std::string::npos) << streams;
        // One video packet per embedded photo, so three photos must count "3".
        std::string frames = probe({"-count_packets", "-select_streams", "v", "-show_entries", "stream=nb_read_packets",
                                    "-of", "csv=p=0", album});
        EXPECT_EQ(frames, "3\n");
        EXPECT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-i", album, "-f", "null", "-"}, &out), 0);
        EXPECT_EQ(out, "");

        // Every embedded photo decodes to exactly its slot's size.
        auto w = album_test::walk(read(album));
        ASSERT_TRUE(w.ok);
        size_t k = 0;
        for (const auto& t : w.tags) {
            if (t.code != 21) continue;
            // Guards photos[k] and plan.slots[k] before a fourth such tag could index past them.
            ASSERT_LT(k, plan.slots.size());
            std::string jpg = write("embedded" + std::to_string(k) + ".jpg", Bytes(t.body.begin() + 6, t.body.end()));
            EXPECT_EQ(read(jpg), read(photos[k]));
            std::string size = probe({"-show_entries", "stream=width,height", "-of", "csv=p=0", jpg});
            EXPECT_EQ(size, std::to_string(plan.slots[k].width) + "," + std::to_string(plan.slots[k].height) + "\n");
            ++k;
        }
        EXPECT_EQ(k, 3u);
    }
}

// The whole way a user's album goes: the tool writes a template data file, the template is read
// (slot count, sizes, preview movie and its stream format), three photos are compiled in through
// the data-file reader, the music is replaced, and the checkers judge the result.
TEST_F(AlbumIntegrationTest, FromATemplateFileToACheckedAlbum) {
    // The same template is written as each of the three data file kinds; DataKind is the extension
    // in capitals.
    for (std::string ext : {"tpe", "dma", "mfd"}) {
        SCOPED_TRACE(ext);
        const std::string tpl = path("demo." + ext);
        AlbumState state;
        state.DataKey = "Tq7Lm2Xr9";
        state.DataKind = ext == "tpe" ? "TPE" : ext == "dma" ? "DMA" : "MFD";
        state.Dbname = tpl;
        test_support::FakeDataFileServices window;
        const std::string preview = path("TmpMov.tmp");
        std::vector<std::string> args{"--slots", "640x480,480x640,300x200", "--seconds", "5", "--rate", "22.05",
                                      "--movie", path("uncut.swf")};
        // Only a .tpe template has a place for a music length; the others refuse it.
        if (ext == "tpe") args.insert(args.end(), {"--music-length", "0:05"});
        // An empty answer means the template program ran and the template was read back into the
        // state and the fake window.
        ASSERT_EQ(test_support::templateFromProgram(MAKE_TEMPLATE_PROGRAM, tpl, args, preview, state, window), "");
        // The template read must give back what was asked of the tool: the music length only for
        // .tpe, three slots with their sizes, the uncut movie as preview and a 22.05 kHz mono
        // stream.
        EXPECT_EQ(state.TemplateMusicLength, ext == "tpe" ? "0:05" : "");
        ASSERT_EQ(state.PictureCount, 3);
        ASSERT_EQ(state.CropSize, (std::vector<std::string>{"640x480", "480x640", "300x200"}));
        EXPECT_EQ(read(preview), read(path("uncut.swf")));
        EXPECT_FLOAT_EQ(state.SwfMp3Rate, 22.05f);
        EXPECT_EQ(state.SwfMp3Mode, 0);

        album_test::Context ctx;
        auto source = albix::startup::makeJetTemplateSource(256u << 20);
        albix::startup::DataFileContext dctx{state, window, *source};
        const int sizes[3][2] = {{640, 480}, {480, 640}, {300, 200}};
        std::vector<std::string> photos;
        for (int k = 0; k < 3; ++k)
            photos.push_back(write(std::to_string(k + 1) + ".jpg",
                                   template_movie::makeJpeg(sizes[k][0], sizes[k][1], uint32_t(70 + k), 85)));
        // The chunks come from the data file through the reader, not from cutting the movie in
        // memory as the earlier tests do.
        albix::compiler::DataFileChunks chunks(dctx, state.Dbname);
        const std::string album = path("album.swf");
        JobResult built = CompileMovie(state, ctx, chunks, {photos, {}, {}}, album);
        ASSERT_TRUE(built.done()) << built.message;
        // The fake window recorded nothing, so compiling raised no message to the user.
        EXPECT_TRUE(window.messages.empty());

        std::string error;
        // Stereo music at 44.1 kHz into a 22.05 kHz mono template; the probe below expects
        // mp3|22050|1, the template's format.
        auto music = sup::encodeToneWithLame(44100, 2, 4.0, 160, &error);
        ASSERT_TRUE(music) << error;
        fs::create_directories(path("work"));
        // SwfMp3Rate and SwfMp3Mode already came from reading the template, so only the file names
        // are set here.
        state.WorkFolder = path("work") + "/";
        state.TempMp3Name = path("work/temp.mp3");
        state.MovieCopyName = path("work/copy.swf");
        JobResult replaced = ReplaceSwfMusic(state, ctx, album, write("music.mp3", *music), {});
        ASSERT_TRUE(replaced.done()) << replaced.message;

        std::string streams =
            probe({"-show_entries", "stream=codec_name,sample_rate,channels", "-of", "compact=p=0:nk=1", album});
        EXPECT_NE(streams.find("mp3|22050|1"), std::string::npos) << streams;
        EXPECT_NE(streams.find("mjpeg"), std::string::npos) << streams;
        EXPECT_EQ(probe({"-count_packets", "-select_streams", "v", "-show_entries", "stream=nb_read_packets", "-of",
                         "csv=p=0", album}),
                  "3\n");
        std::string out;
        EXPECT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-i", album, "-f", "null", "-"}, &out), 0);
        EXPECT_EQ(out, "");
        auto w = album_test::walk(read(album));
        ASSERT_TRUE(w.ok);
        int k = 0;
        for (const auto& t : w.tags) {
            if (t.code != 21) continue;
            ASSERT_LT(k, 3);
            // Each photo is checked only for its decoded size, so one file name serves all three
            // tags.
            std::string jpg = write("embedded.jpg", Bytes(t.body.begin() + 6, t.body.end()));
            EXPECT_EQ(probe({"-show_entries", "stream=width,height", "-of", "csv=p=0", jpg}),
                      std::to_string(sizes[k][0]) + "," + std::to_string(sizes[k][1]) + "\n");
            ++k;
        }
        EXPECT_EQ(k, 3);
    }
}
