/*
 * Assembles the album movie in an atomic output file. After checking the slot count, the photo
 * count and that the output is none of the inputs, it writes template chunk 0, photo 1, chunk 1,
 * and so on up to photo n and chunk n, recording where each photo landed. It then checks chunk 0's
 * head for the uncompressed SWF signature. From the template's slot values it rewrites each photo
 * tag's 32-bit length, then stores the final size in the header before committing. Progress runs
 * from 0 to 90 while writing, is 99 after the fix-ups and 100 on success; cancel is checked only
 * before each chunk.
 */
#include "albix/compiler/movie_compiler.h"
#include "albix/compiler/output_failure.h"
#include "albix/resources/messages.h"
#include "albix/startup/user_outputs.h"
#include "platform/bytes/little_endian.h"
#include "platform/numeric/rounding.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace {

using platform::system::AtomicFile;

// A slot value as a whole number: a number, or a text that holds one and nothing else.
std::optional<int64_t> slotNumber(const startup::Variant& v) {
    // Numbers are taken as they are. Texts are trimmed of spaces and tabs, lose one leading '+',
    // and must parse to their end as a decimal, so " 12.5 " gives 12 (half to even) while "12px"
    // or a blank text gives nothing.
    double d = 0;
    if (v.isNumber()) {
        d = *v.toNumber();
    } else if (v.isText()) {
        const std::string& t = *v.text();
        size_t b = t.find_first_not_of(" \t");
        size_t e = t.find_last_not_of(" \t");
        if (b == std::string::npos) return std::nullopt;
        const char* first = t.data() + b;
        const char* last = t.data() + e + 1;
        if (*first == '+') ++first;
        auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Values that are not finite or lie beyond ±4e9 are refused, which keeps the conversion to
    // int64 defined.
    if (!std::isfinite(d) || std::fabs(d) > 4.0e9) return std::nullopt;
    return int64_t(platform::numeric::roundHalfEven(d));
}

using platform::bytes::readU32;
using platform::bytes::writeU32;

// Reads a whole photo; the message names it when it is missing, unreadable, empty or too big.
std::optional<std::vector<uint8_t>> readPhoto(const std::string& path, int k, std::string& message) {
    // Each failure path closes the descriptor before returning; k is the 1-based photo number the
    // messages show.
    int fd = platform::system::openInputFile(path.c_str());
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        message = messageText(msg::kPhotoUnreadable, {std::to_string(k), path});
        return std::nullopt;
    }
    if (st.st_size == 0) {
        ::close(fd);
        message = messageText(msg::kPhotoEmpty, {std::to_string(k), path});
        return std::nullopt;
    }
    // Capping at kMaxPhotoBytes keeps the tag length written later (photo size plus 6) within 32
    // bits.
    if (uint64_t(st.st_size) > kMaxPhotoBytes) {
        ::close(fd);
        message = messageText(msg::kPhotoTooLargeForAlbum, {std::to_string(k), path});
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    // Reads until the whole size is in, retrying on EINTR. End of file or an error stops early,
    // and the short total is then reported as unreadable.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != bytes.size()) {
        message = messageText(msg::kPhotoUnreadable, {std::to_string(k), path});
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::string tooFewPhotosMessage(int needed) {
    return "it need " + std::to_string(needed) + " photos to compile this moive";
}

std::string outputOverInputMessage(const startup::AlbumState& state, const CompileInputs& inputs,
                                   const std::string& fileName) {
    // The open template and the music come first, then the photos, then the source files. Empty
    // paths are skipped, and the first path that is the same file as the output names the message.
    std::vector<const std::string*> read{&state.Dbname, &state.Musicname};
    for (const std::string& p : inputs.photoPaths) read.push_back(&p);
    for (const std::string& p : inputs.sourceFiles) read.push_back(&p);
    for (const std::string* input : read)
        if (!input->empty() && platform::system::sameFile(fileName.c_str(), input->c_str()))
            return messageText(msg::kOutputIsInput, {fileName, *input});
    return {};
}

namespace {

JobResult compileAlbum(const startup::AlbumState& state, JobContext& ctx, TemplateChunkSource& source,
                       const CompileInputs& inputs, const std::string& fileName) {
    const int n = state.PictureCount;
    if (n < 1) return JobResult::failed(messageText(msg::kNoPhotoSlots));
    if (inputs.photoPaths.size() < size_t(n))
        return JobResult::failed(tooFewPhotosMessage(n)).shownWith(JobResult::Icon::Information, kTooFewPhotosCaption);
    if (fileName.empty()) return JobResult::failed(messageText(msg::kNoOutputFile));
    // Written over, the template would be gone before its last part was read.
    if (std::string overInput = outputOverInputMessage(state, inputs, fileName); !overInput.empty())
        return JobResult::failed(overInput);

    // Runs before the output is opened, so a preview holding the old movie can let it go before it
    // is replaced.
    if (inputs.releaseMovie) inputs.releaseMovie(fileName);

    startup::noteUserOutput(state.WorkFolder, fileName);  // its temporary is swept if we are killed
    AtomicFile out(fileName);
    if (!out.isOpen()) return JobResult::failed(outputFailure(out));

    // Where each photo really landed in the output, and its size.
    std::vector<uint64_t> photoOffset(size_t(n) + 1, 0), photoSize(size_t(n) + 1, 0);
    std::vector<uint8_t> firstChunk;  // its head is checked once the header is complete
    // r steps through the even rows 0, 2, …, 2n. Row r is chunk r/2, and photo r/2 + 1 follows it
    // while that number is at most n. With n = 3 the order is chunk 0, photo 1, chunk 1, photo 2,
    // chunk 2, photo 3, chunk 3.
    for (int r = 0; r <= 2 * n; r += 2) {
        ctx.pump();
        if (ctx.stopNow()) return JobResult::cancelled();
        std::string error;
        auto bytes = source.chunk(r, &error);
        if (!bytes) {
            return JobResult::failed(messageText(msg::kTemplatePartUnreadable, {std::to_string(r / 2)}) +
                                     (error.empty() ? std::string() : ": " + error));
        }
        // Only the first 8 bytes are kept; they hold the signature and the length field patched at
        // the end.
        if (r == 0) firstChunk.assign(bytes->begin(), bytes->begin() + std::min<size_t>(bytes->size(), 8));
        if (!out.write(*bytes)) return JobResult::failed(outputFailure(out));
        // Drops the chunk's bytes before the photo is loaded, so the two are never held at once.
        bytes = {};
        int k = r / 2 + 1;
        if (k <= n) {
            std::string message;
            auto photo = readPhoto(inputs.photoPaths[size_t(k - 1)], k, message);
            if (!photo) return JobResult::failed(message);
            // The output size just before the write is the photo's zero-based offset, compared
            // later with its slot position.
            photoOffset[size_t(k)] = out.size();
            photoSize[size_t(k)] = photo->size();
            if (!out.write(*photo)) return JobResult::failed(outputFailure(out));
        }
        // Writing fills the bar from 0 to 90: with n = 3, r = 0, 2, 4, 6 gives 0, 30, 60, 90.
        ctx.setBarValue(int(platform::numeric::roundHalfEven(double(r) / n * 45.0)));
    }

    // "FWS" is the uncompressed SWF signature. Fewer than 8 bytes could not hold the header whose
    // bytes 4 to 7 get the length.
    if (firstChunk.size() < 8 || std::memcmp(firstChunk.data(), "FWS", 3) != 0)
        return JobResult::failed(messageText(msg::kTemplateNotSwf));

    // Length fix-ups. Each slot's values must point exactly at the photo that was appended for
    // it, and the field they name must be a long tag length holding the placeholder's length:
    // anything else would patch bytes that are not that tag's length.
    int64_t delta = 0;
    for (int k = 1; k <= n; ++k) {
        std::string error;
        // Slot k is resource row 2k − 1; LENG is read only when POSTION was.
        auto pos = source.slotValue(2 * k - 1, "POSTION", &error);
        auto len = pos ? source.slotValue(2 * k - 1, "LENG", &error) : std::nullopt;
        if (!pos || !len) {
            return JobResult::failed(messageText(msg::kTemplateSlotUnreadable, {std::to_string(k)}) +
                                     (error.empty() ? std::string() : ": " + error));
        }
        auto position = slotNumber(*pos);
        auto placeholder = slotNumber(*len);
        if (!position || !placeholder || *placeholder < 0)
            return JobResult::failed(messageText(msg::kSlotNoValues, {std::to_string(k)}));
        const int64_t sk = int64_t(photoSize[size_t(k)]);
        // Zero-based start of the photo data that the slot position names, in the new movie.
        const int64_t photoAt = *position - 1 + delta;
        // The 32-bit length field ends 6 bytes before the photo data. Requiring fieldAt ≥ 2 keeps
        // the 2-byte code word in front of it inside the file.
        const int64_t fieldAt = photoAt - 10;
        if (photoAt != int64_t(photoOffset[size_t(k)]) || fieldAt < 2)
            return JobResult::failed(
                messageText(msg::kSlotPositionMismatch, {std::to_string(k), std::to_string(*position)}));
        // old holds the tag's 16-bit code word followed by its 32-bit long length, both
        // little-endian.
        uint8_t old[6];
        if (::pread(out.fd(), old, sizeof old, off_t(fieldAt - 2)) != ssize_t(sizeof old))
            return JobResult::failed(messageText(msg::kSlotMismatch, {std::to_string(k)}));
        // All six low bits set in the code word's first byte mark a long tag. Its length must
        // equal the placeholder plus the 6 bytes before the data, proving the field belongs to
        // this slot's tag.
        if ((old[0] & 0x3F) != 0x3F || int64_t(readU32(old + 2)) != *placeholder + 6)
            return JobResult::failed(
                messageText(msg::kSlotLengthMismatch, {std::to_string(k), std::to_string(*placeholder)}));
        if (uint64_t(sk) + 6 > UINT32_MAX)
            return JobResult::failed(messageText(msg::kPhotoTooLarge, {std::to_string(k)}));
        uint8_t value[4];
        // The new length counts the photo plus those same 6 bytes.
        writeU32(value, uint32_t(uint64_t(sk) + 6));
        if (!out.writeAt(uint64_t(fieldAt), value, 4)) return JobResult::failed(outputFailure(out));
        delta += sk - *placeholder;
    }
    ctx.setBarValue(99);

    // Header bytes 4 to 7 hold the total file length as a 32-bit little-endian number, so a larger
    // output cannot be described.
    if (out.size() > UINT32_MAX) return JobResult::failed(messageText(msg::kAlbumTooLarge));
    uint8_t length[4];
    writeU32(length, uint32_t(out.size()));
    if (!out.writeAt(4, length, 4) || !out.commit()) return JobResult::failed(outputFailure(out));
    ctx.setBarValue(100);
    return JobResult::ok();
}

}  // namespace

JobResult CompileMovie(const startup::AlbumState& state, JobContext& ctx, TemplateChunkSource& source,
                       const CompileInputs& inputs, const std::string& fileName) {
    JobResult r = compileAlbum(state, ctx, source, inputs, fileName);
    // Done, nothing-to-do and cancelled results pass unchanged. Failures keep any caption already
    // set and are shown with the information icon.
    if (r.status != JobResult::Status::Failed) return r;
    return std::move(r).shownWith(JobResult::Icon::Information);
}

}  // namespace albix::compiler
