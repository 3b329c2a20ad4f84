// The album build reading its template through the data-file reader, over real data files of
// every kind written by the template maker.
#include "albix/compiler/data_file_chunks.h"
#include "albix/resources/messages.h"

#include "album_test_util.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tools/make-template/template_maker.h"

#include <gtest/gtest.h>

using namespace albix::compiler;
using albix::resources::messageText;
using albix::startup::AlbumState;
namespace msg = albix::resources::msg;

namespace {

// Each test gets its own fresh folder from TempDirTest, and path(), write() and read() all resolve
// inside it, so template, preview, photos and album never meet files from another test.
class DataFileChunksTest : public album_test::TempDirTest {};

}  // namespace

TEST_F(DataFileChunksTest, PlaceholdersThroughTheReaderGiveTheMovieBack) {
    // The same round trip runs once per template kind; the extension also becomes the file's
    // suffix and DataKind, so each kind is read back under its own name.
    for (auto [kind, ext] : {std::pair{make_template::Kind::Tpe, "TPE"},
                             {make_template::Kind::Dma, "DMA"},
                             {make_template::Kind::Mfd, "MFD"}}) {
        SCOPED_TRACE(ext);
        auto movie = make_template::placeholderMovie({"64x48", "48x64", "10x10"}, 700);
        std::string tpl = path(std::string("t.") + ext);
        make_template::TemplateTexts texts{"Tq7Lm2Xr9", std::string("Kz4Pw8Nv1"), "", ""};
        std::string error;
        // The template maker writes the three-slot movie; if it cannot, the rest of this kind
        // cannot run, so the test stops here with the maker's reason.
        ASSERT_TRUE(make_template::writeTemplate(tpl, kind, movie, texts, &error)) << error;

        AlbumState state;
        state.DataKey = "Tq7Lm2Xr9";
        state.DataKind = ext;
        test_support::FakeDataFileServices window;
        auto source = albix::startup::makeJetTemplateSource(64u << 20);
        albix::startup::DataFileContext dctx{state, window, *source};
        // Reading the template has to report True and set PictureCount to its slot count before
        // any build, since CompileMovie below is sized by that state.
        ASSERT_EQ(albix::startup::ReadDataFile(dctx, tpl, path("preview.swf"), "Tempete", 3, "").kind,
                  albix::startup::DataFileResult::Kind::True);
        ASSERT_EQ(state.PictureCount, 3);

        // Each photo is exactly the placeholder bytes cut out of the movie (position is 1-based,
        // hence the -1), so a correct build rebuilds the movie byte for byte.
        std::vector<std::string> photos;
        for (size_t k = 0; k < movie.slots.size(); ++k) {
            auto& s = movie.slots[k];
            photos.push_back(write(std::to_string(k) + ".jpg",
                                   std::vector<uint8_t>(movie.movie.begin() + s.position - 1,
                                                        movie.movie.begin() + s.position - 1 + s.placeholderLength)));
        }
        // The chunk reader shares dctx with the read above; it must open the template database
        // only once for the whole build.
        DataFileChunks chunks(dctx, tpl);
        album_test::Context ctx;
        JobResult r = CompileMovie(state, ctx, chunks, {photos, {}, {}}, path("album.swf"));
        ASSERT_TRUE(r.done()) << r.message;
        EXPECT_EQ(read(path("album.swf")), movie.movie);
        EXPECT_EQ(chunks.databaseOpens(), 1) << "the build opens the template once";

        // A row the template does not have is a failure with the reader's reason, not a crash.
        std::string why;
        // With three slots the rows are 0, 2, 4 and 6 for chunks and 1, 3 and 5 for slot values,
        // so 7 is the first missing row.
        EXPECT_FALSE(chunks.chunk(7, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(chunks.chunk(-1, &why));
        EXPECT_FALSE(chunks.slotValue(40000, "LENG", &why));
        // Four slots make the build ask for slot 4's values at row 2·4 − 1 = 7, which does not
        // exist; the failure must start with the part-unreadable message for "4", and the album
        // from the first build must stay as it was.
        state.PictureCount = 4;  // more slots than the template holds
        r = CompileMovie(state, ctx, chunks, {std::vector<std::string>(4, photos[0]), {}, {}}, path("album.swf"));
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        EXPECT_EQ(r.message.rfind(messageText(msg::kTemplatePartUnreadable, {"4"}) + ": ", 0), 0u) << r.message;
        EXPECT_EQ(read(path("album.swf")), movie.movie);
        EXPECT_TRUE(window.messages.empty());
    }
}

// Templates of many slots as the template maker writes them: every slot's size comes back from
// the template read, and every chunk and slot value from the build's reads, past the slot whose
// row number no longer fits in 16 bits (16,384).
TEST_F(DataFileChunksTest, TemplatesOfManySlotsAreReadWhole) {
    for (int slots : {2000, 20000}) {
        SCOPED_TRACE(slots);
        std::vector<std::string> sizes;
        // Each size differs (slot 1 is "1x32766", slot 2 is "2x32765"), so a dropped, repeated or
        // reordered slot shows up in CropSize.
        for (int k = 1; k <= slots; ++k) sizes.push_back(std::to_string(k) + "x" + std::to_string(32767 - k));
        // The 16 here is the placeholder byte count the loop below stands in with zeros.
        auto movie = make_template::placeholderMovie(sizes, 16);
        std::string tpl = path("many" + std::to_string(slots) + ".tpe");
        make_template::TemplateTexts texts{"Tq7Lm2Xr9", std::string("Kz4Pw8Nv1"), "", ""};
        std::string error;
        ASSERT_TRUE(make_template::writeTemplate(tpl, make_template::Kind::Tpe, movie, texts, &error)) << error;

        AlbumState state;
        state.DataKey = "Tq7Lm2Xr9";
        state.DataKind = "TPE";
        test_support::FakeDataFileServices window;
        auto source = albix::startup::makeJetTemplateSource(64u << 20);
        albix::startup::DataFileContext dctx{state, window, *source};
        auto r = albix::startup::ReadDataFile(dctx, tpl, path("preview.swf"), "Tempete", 3, "");
        ASSERT_EQ(r.kind, albix::startup::DataFileResult::Kind::True) << r.error;
        ASSERT_EQ(state.PictureCount, slots);
        EXPECT_EQ(state.CropSize, sizes);
        EXPECT_EQ(read(path("preview.swf")), movie.movie);

        DataFileChunks chunks(dctx, tpl);
        std::vector<uint8_t> whole;
        // There is one more chunk than slots. Chunk k sits at row 2k and slot k+1's values at row
        // 2k+1, so the loop breaks after the last chunk: with 2000 slots it reads chunks 0 to 4000
        // and value rows 1 to 3999.
        for (int k = 0; k <= slots; ++k) {
            auto c = chunks.chunk(2 * k, &error);
            ASSERT_TRUE(c) << "chunk " << k << ": " << error;
            whole.insert(whole.end(), c->begin(), c->end());
            if (k == slots) break;
            auto pos = chunks.slotValue(2 * k + 1, "POSTION", &error);
            ASSERT_TRUE(pos) << "slot " << k + 1 << ": " << error;
            ASSERT_EQ(pos->toText(), std::to_string(movie.slots[size_t(k)].position)) << "slot " << k + 1;
            whole.insert(whole.end(), 16, 0);
        }
        EXPECT_EQ(chunks.databaseOpens(), 1);
        // The chunks with the placeholders between them are the movie (placeholders zeroed here).
        ASSERT_EQ(whole.size(), movie.movie.size());
        // Zeroing the placeholders in the expected movie makes the comparison independent of what
        // the template maker put in them.
        for (const auto& s : movie.slots) std::fill_n(movie.movie.begin() + s.position - 1, 16, 0);
        EXPECT_EQ(whole, movie.movie);
        EXPECT_TRUE(window.messages.empty());
    }
}
