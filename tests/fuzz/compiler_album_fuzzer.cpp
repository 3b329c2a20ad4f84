// The album build with template rows and slot values taken from the input (the part a damaged
// template controls), and the music distribution and block writer over input bytes as music.

#include "albix/compiler/movie_compiler.h"
#include "albix/compiler/music_replacement.h"
#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string& workDir() {
    // Built once per process. When TMPDIR is unset and /dev/shm exists, the many compile runs
    // write to that memory-backed folder. The three photos are filler bytes of 37, 74 and 111
    // bytes, each filled with its number.
    static const std::string dir = [] {
        if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
        const std::string d = test_support::freshDir("compiler").string();
        // Three photos of different sizes.
        for (int k = 1; k <= 3; ++k) {
            Bytes b(size_t(k) * 37, uint8_t(k));
            platform::system::writeFileAtomic(d + "/" + std::to_string(k) + ".jpg", b);
        }
        return d;
    }();
    return dir;
}

class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    // Past the end, byte() returns 0 without advancing, so short inputs still parse with zero
    // fields.
    uint8_t byte() { return p_ < n_ ? d_[p_++] : 0; }
    uint32_t u32() {
        return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24;
    }
    Bytes take(size_t n) {
        // p_ never passes n_, so n_ - p_ cannot wrap.
        n = std::min(n, n_ - p_);
        Bytes b(d_ + p_, d_ + p_ + n);
        p_ += n;
        return b;
    }
    Bytes rest() { return take(n_ - p_); }

private:
    const uint8_t* d_;
    size_t n_, p_ = 0;
};

class Rows final : public albix::compiler::TemplateChunkSource {
public:
    // row / 2 maps rows 0 and 1 to entry 0, rows 2 and 3 to entry 1, and so on. Rows beyond the
    // entries get nullopt.
    std::optional<Bytes> chunk(int row, std::string*) override {
        size_t j = size_t(row / 2);
        if (j >= chunks.size()) return std::nullopt;
        return chunks[j];
    }
    std::optional<albix::startup::Variant> slotValue(int row, const std::string& field, std::string*) override {
        size_t k = size_t(row / 2);
        if (k >= values.size()) return std::nullopt;
        // Only the field "POSTION" picks the first value; every other field name gets the second.
        return field == "POSTION" ? values[k].first : values[k].second;
    }
    std::vector<Bytes> chunks;
    std::vector<std::pair<albix::startup::Variant, albix::startup::Variant>> values;
};

albix::startup::Variant value(Reader& r) {
    // The selector byte mod 4 picks one of four values: a sign-extended 32-bit integer, a decimal
    // string from 0 to 4095, a raw string of up to 7 input bytes, or null.
    switch (r.byte() % 4) {
    case 0: return albix::startup::Variant(int64_t(int32_t(r.u32())));
    case 1: return albix::startup::Variant(std::to_string(r.u32() % 4096));
    case 2: {
        Bytes t = r.take(r.byte() % 8);
        return albix::startup::Variant(std::string(t.begin(), t.end()));
    }
    default: return albix::startup::Variant::null();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    // The low bit of the first byte chooses the music path or the album path.
    if (r.byte() & 1) {
        // Music distribution and block writing.
        std::vector<int32_t> frames;
        // Up to 15 blocks of 0 to 7 frames each, so zero-frame blocks and an empty list both
        // occur.
        int blocks = r.byte() % 16;
        for (int i = 0; i < blocks; ++i) frames.push_back(int32_t(r.byte() % 8));
        Bytes music = r.rest();
        auto slices = albix::compiler::distributeMusic(music, frames);
        if (slices) {
            Bytes out;
            for (auto& s : *slices) {
                // A slice reaching past the music aborts, so an out-of-range slice shows up as a
                // crash.
                if (s.offset + s.length > music.size()) std::abort();
                albix::compiler::appendSoundStreamBlock(
                    out, 19 << 6, 1152, std::span<const uint8_t>(music).subspan(size_t(s.offset), size_t(s.length)));
            }
        }
        return 0;
    }
    // An album from input rows: the chunks and values come from the data, the photos are fixed.
    Rows rows;
    int n = 1 + r.byte() % 3;
    // j <= n reads n + 1 chunks, one more than the photos, each up to 255 bytes long.
    for (int j = 0; j <= n; ++j) rows.chunks.push_back(r.take(r.byte()));
    for (int k = 0; k < n; ++k) {
        auto pos = value(r);
        auto len = value(r);
        rows.values.push_back({pos, len});
    }
    albix::startup::AlbumState state;
    // PictureCount matches the n photo paths added below.
    state.PictureCount = int16_t(n);
    albix::compiler::CompileInputs in;
    for (int k = 1; k <= n; ++k) in.photoPaths.push_back(workDir() + "/" + std::to_string(k) + ".jpg");
    albix::compiler::NullJobContext ctx;
    // The result is ignored; only crashes and sanitizer reports count.
    albix::compiler::CompileMovie(state, ctx, rows, in, workDir() + "/album.swf");
    return 0;
}
