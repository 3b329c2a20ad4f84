#include "reelcast/avi_writer.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"
#include "platform/system/temp_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define REELCAST_SHUFFLE 1
#endif

namespace reelcast {

namespace fs = std::filesystem;
using platform::avi::AviFileWriter;
using platform::avi::AviStream;
using platform::avi::BitmapInfoHeader;
using platform::avi::StreamHeader;
using platform::avi::WavReader;

namespace {

std::string hex8(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", unsigned(code));
    return buf;
}

int32_t bitCountOf(FramePixelFormat pf) {
    switch (pf) {
    case FramePixelFormat::Device: return 24;
    case FramePixelFormat::Bits1: return 1;
    case FramePixelFormat::Bits4: return 4;
    case FramePixelFormat::Bits8: return 8;
    case FramePixelFormat::Bits15: return 15;
    case FramePixelFormat::Bits16: return 16;
    case FramePixelFormat::Bits24: return 24;
    case FramePixelFormat::Bits32: return 32;
    case FramePixelFormat::Custom: break;
    }
    throw AviError("Invalid pixel foramt");
}

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, 0, INT16_MAX)); }

// A second of audio is read and written as one chunk; a format whose second is larger than this is
// refused rather than allocated.
constexpr uint64_t kMaxSecondBytes = 16u << 20;

// One row of w pixels into B,G,R order: `in` bytes a source pixel, blue at offset b, red at r.
void packRowScalar(const uint8_t* src, uint8_t* dst, size_t from, size_t w, size_t in, size_t b, size_t r) {
    for (size_t x = from; x < w; ++x) {
        dst[3 * x] = src[in * x + b];
        dst[3 * x + 1] = src[in * x + 1];
        dst[3 * x + 2] = src[in * x + r];
    }
}

#ifdef REELCAST_SHUFFLE
// The same with byte shuffles, several pixels at a time: a frame is turned around in a fraction
// of the time the byte loop takes. Loads and stores stay inside the row; the last pixels go
// through the byte loop.
__attribute__((target("ssse3"))) size_t packRowShuffle(const uint8_t* src, uint8_t* dst, size_t w, bool fourBytes) {
    size_t x = 0;
    if (!fourBytes) {
        const __m128i m = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        for (; x + 6 <= w; x += 5) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, m));
        }
    } else {
        const __m128i m = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        for (; x + 6 <= w; x += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, m));
        }
    }
    return x;
}

bool haveShuffle() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

void packRow(const uint8_t* src, uint8_t* dst, size_t w, ChannelOrder order) {
    if (order == ChannelOrder::Bgr) {
        std::memcpy(dst, src, w * 3);
        return;
    }
    const size_t in = order == ChannelOrder::Bgrx ? 4 : 3;
    const size_t b = order == ChannelOrder::Rgb ? 2 : 0;
    size_t done = 0;
#ifdef REELCAST_SHUFFLE
    if (haveShuffle()) done = packRowShuffle(src, dst, w, in == 4);
#endif
    packRowScalar(src, dst, done, w, in, b, 2 - b);
}

}  // namespace

std::string PartFileName(const std::string& aviFileName, int number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    // Only the last path element carries the extension; a dot in a folder name is not one.
    size_t slash = aviFileName.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = aviFileName.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) return aviFileName + digits;
    return aviFileName.substr(0, dot) + digits + aviFileName.substr(dot);
}

bool IsPartFileName(const std::string& aviFileName, const std::string& fileName) {
    // The same split as PartFileName: the number goes before the last element's extension.
    std::string name = fs::path(aviFileName).filename().string();
    if (name.empty()) return false;
    size_t dot = name.find_last_of('.');
    std::string stem = name, ext;
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    if (fileName.size() < stem.size() + 3 + ext.size() || fileName.compare(0, stem.size(), stem) != 0 ||
        fileName.compare(fileName.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    std::string digits = fileName.substr(stem.size(), fileName.size() - stem.size() - ext.size());
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // Numbers are padded to three digits and no further.
    return digits.size() == 3 ? digits != "000" : digits[0] != '0';
}

bool IsPartFileNameStart(const std::string& aviFileName, const std::string& start) {
    std::string name = fs::path(aviFileName).filename().string();
    if (name.empty() || start.empty()) return false;
    size_t dot = name.find_last_of('.');
    std::string stem = name, ext;
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    if (start.size() <= stem.size()) return stem.compare(0, start.size(), start) == 0;
    if (start.compare(0, stem.size(), stem) != 0) return false;
    // After the name's own stem: the part number's digits, then the beginning of the extension.
    size_t i = stem.size();
    const size_t digitsFrom = i;
    while (i < start.size() && start[i] >= '0' && start[i] <= '9') ++i;
    if (i == digitsFrom) return false;
    return ext.compare(0, start.size() - i, start, i, start.size() - i) == 0 && start.size() - i <= ext.size();
}

int RemoveStalePartTemporaries(const std::string& aviFileName) {
    if (aviFileName.empty()) return 0;
    fs::path dir = fs::path(aviFileName).parent_path();
    if (dir.empty()) dir = ".";
    const size_t limit = platform::system::fileNameLimit(dir.string());
    return platform::system::removeStaleTemporaries(dir, [&](const std::string& kept) {
        return IsPartFileName(aviFileName, kept) ||
               (platform::system::mayBeCutStem(kept, limit) && IsPartFileNameStart(aviFileName, kept));
    });
}

uint64_t AlignedRowBytes(int64_t width, int32_t bitCount, int32_t alignment) {
    if (width <= 0 || bitCount <= 0 || alignment <= 0) return 0;
    uint64_t bits = uint64_t(width) * uint64_t(bitCount) + uint64_t(alignment) - 1;
    return bits / uint64_t(alignment) * uint64_t(alignment) / 8;
}

BitmapInfoHeader PrepareBitmapHeader(const FrameBitmap& bitmap, FramePixelFormat pixelFormat) {
    const int64_t rowUsed = int64_t(bitmap.width) * bitmap.bytesPerPixel();
    if (bitmap.width <= 0 || bitmap.height <= 0 || int64_t(bitmap.stride) < rowUsed ||
        bitmap.byteSize() < uint64_t(bitmap.stride) * uint64_t(bitmap.height - 1) + uint64_t(rowUsed))
        throw AviError("Invalid bitmap");
    BitmapInfoHeader h;
    h.width = bitmap.width;
    h.height = bitmap.height;
    h.planes = 1;
    h.bitCount = uint16_t(bitCountOf(pixelFormat));
    h.compression = 0;
    uint64_t image = AlignedRowBytes(bitmap.width, h.bitCount, 32) * uint64_t(bitmap.height);
    if (image > AviFileWriter::kDefaultSizeLimit) throw AviError("Frame is too large");
    h.sizeImage = uint32_t(image);
    return h;
}

void BitmapInfoSizes(const FrameBitmap& bitmap, FramePixelFormat pixelFormat, uint32_t& headerSize,
                     uint32_t& imageSize) {
    BitmapInfoHeader h = PrepareBitmapHeader(bitmap, pixelFormat);
    // Room for the colour table of palette formats.
    headerSize = h.bitCount <= 8 ? 40 + 4 * (1u << h.bitCount) : 40;
    imageSize = h.sizeImage;
}

bool BitmapBitsOf(const FrameBitmap& bitmap, const void* palette, FramePixelFormat pixelFormat,
                  BitmapInfoHeader& header, std::vector<uint8_t>& bits) {
    (void)palette;  // the frames are true colour; no palette is realised
    header = PrepareBitmapHeader(bitmap, pixelFormat);
    if (header.bitCount != 24 && header.bitCount != 32)
        throw AviError("Frames can be written with 24 or 32 bits per pixel only");
    const size_t rowBytes = size_t(AlignedRowBytes(header.width, header.bitCount, 32));
    const size_t w = size_t(header.width);
    const size_t h = size_t(header.height);
    bits.resize(size_t(header.sizeImage));
    const size_t in = size_t(bitmap.bytesPerPixel());
    // Offsets of blue and red within a source pixel.
    const size_t b = bitmap.order == ChannelOrder::Rgb ? 2 : 0;
    const size_t r = 2 - b;
    for (size_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up: the first row out is the picture's last.
        const uint8_t* src = bitmap.data() + (h - 1 - y) * size_t(bitmap.stride);
        uint8_t* dst = bits.data() + y * rowBytes;
        const size_t out = header.bitCount / 8;
        if (out == 3) {
            packRow(src, dst, w, bitmap.order);
        } else {
            for (size_t x = 0; x < w; ++x) {
                dst[4 * x] = src[in * x + b];
                dst[4 * x + 1] = src[in * x + 1];
                dst[4 * x + 2] = src[in * x + r];
                dst[4 * x + 3] = 0;
            }
        }
        std::memset(dst + w * out, 0, rowBytes - w * out);
    }
    return true;
}

TAviWriter::TAviWriter(ScreenSize screen) : Height(screen.height / 10), Width(screen.width / 10) {}

TAviWriter::~TAviWriter() { AbandonJob(); }

std::unique_ptr<FrameBitmap> TAviWriter::NewBitmap(int32_t width, int32_t height, ChannelOrder order) {
    std::unique_ptr<FrameBitmap> b;
    for (size_t i = Spare.size(); i-- > 0;)
        if (Spare[i]->width == width && Spare[i]->height == height && Spare[i]->order == order) {
            b = std::move(Spare[i]);
            Spare.erase(Spare.begin() + long(i));
            break;
        }
    if (!b) {
        Spare.clear();  // another size: the kept ones will not serve
        b = std::make_unique<FrameBitmap>();
        b->width = std::max(width, 0);
        b->height = std::max(height, 0);
        b->order = order;
        b->stride = b->width * b->bytesPerPixel();
        b->pixels.resize(size_t(b->stride) * size_t(b->height));
    }
    return b;
}

bool TAviWriter::OpenJob() { return OpenVideo() && OpenWave(); }

bool TAviWriter::OpenVideo() {
    // Parts of an earlier job are completed before the list lets go of them.
    CloseJob();
    Frames = 0;
    Queue.clear();
    Parts.clear();
    Wave.reset();
    LastErrorText.clear();
    if (PartFrames <= 0) {
        LastErrorText = "PartFrames must be above 0";
        return false;
    }
    return NewPartition();
}

bool TAviWriter::OpenWave() {
    std::string refusal;
    auto wav = std::make_unique<WavReader>();
    if (WaveFileName.empty()) refusal = "No WAV file";
    else if (!platform::system::regularFileExists(WaveFileName)) refusal = "WAV file not found: " + WaveFileName;
    else if (!wav->open(WaveFileName)) refusal = wav->error();
    if (!refusal.empty()) {
        // A job that cannot start leaves no part behind, and an earlier file of that name stays
        // as it was.
        DiscardJob();
        LastErrorText = refusal;
        return false;
    }
    Wave = std::move(wav);
    return true;
}

void TAviWriter::DiscardJob() {
    Queue.clear();
    for (auto& part : Parts) {
        part->videoStream = nullptr;
        part->audioStream = nullptr;
        if (part->file) part->file->discard();
    }
    Parts.clear();
    Wave.reset();
}

bool TAviWriter::NewPartition() {
    try {
        if (AVIFileName.empty()) throw AviError("No output file name");
        if (Width <= 0 || Height <= 0) throw AviError("Invalid frame size");
        if (FrameRate <= 0 && FrameTime <= 0) throw AviError("Invalid frame rate");
        auto part = std::make_unique<TAVIPartition>();
        part->FileName = PartFileName(AVIFileName, int(Parts.size()) + 1);
        part->firstFrame = Frames;
        part->file = std::make_unique<AviFileWriter>(part->FileName);
        if (!part->file->isOpen())
            throw AviError("Unable to create AVI file " + part->FileName + ": " + part->file->error());
        part->file->setSizeLimit(PartSizeLimit);

        StreamHeader h;
        h.type = platform::avi::kStreamTypeVideo;
        h.handler = 0;
        // The exact frame rate when it is known keeps the video as long as its audio slice.
        if (FrameRate > 0) {
            h.scale = 1;
            h.rate = uint32_t(FrameRate);
        } else {
            h.scale = uint32_t(FrameTime);
            h.rate = 1000;
        }
        h.frame = {0, 0, clamp16(Width), clamp16(Height)};
        AviStream* video = part->file->createStream(h);
        if (!video) throw AviError("Unable to create video stream: " + part->file->error());

        // The configured size gives the format until the first frame sets its own, so a part
        // without frames is still a complete file.
        FrameBitmap blank;
        blank.width = Width;
        blank.height = Height;
        blank.stride = 0;
        BitmapInfoHeader fmt;
        fmt.width = Width;
        fmt.height = Height;
        fmt.bitCount = uint16_t(bitCountOf(PixelFormat));
        uint64_t image = AlignedRowBytes(Width, fmt.bitCount, 32) * uint64_t(Height);
        if (image > AviFileWriter::kDefaultSizeLimit) throw AviError("Frame is too large");
        fmt.sizeImage = uint32_t(image);
        auto bytes = platform::avi::encoded(fmt);
        if (!video->setFormat(bytes.data(), bytes.size())) throw AviError(part->file->error());

        part->videoStream = video;
        Parts.push_back(std::move(part));
        return true;
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        return false;
    }
}

int64_t TAviWriter::PartCapacity(uint64_t imageBytes) const {
    uint64_t rate = AssumedSoundRate, block = AssumedSoundBlock;
    if (Wave && Wave->isOpen()) {
        rate = Wave->format().samplesPerSec;
        block = Wave->format().blockAlign;
    }
    const uint64_t fps = FrameRate > 0 ? uint64_t(FrameRate) : 0;
    // Each frame is a chunk; the sound of n frames is at most n * rate / fps + 1 samples, in
    // chunks of a second from the part's first sample.
    auto sizeOf = [&](uint64_t n) {
        uint64_t bytes = n * (imageBytes + (imageBytes & 1)), chunks = n;
        if (fps > 0 && rate > 0) {
            const uint64_t samples = n * rate / fps + 1;
            const uint64_t seconds = (samples + rate - 1) / rate;
            bytes += samples * block + seconds;
            chunks += seconds;
        }
        return platform::avi::AviFileWriter::finishedSize(chunks, bytes);
    };
    const int64_t most = std::max<int64_t>(PartFrames, 1);
    if (sizeOf(uint64_t(most)) <= PartSizeLimit) return most;
    // The size grows with n: the largest n that fits, found by halving.
    uint64_t lo = 0, hi = uint64_t(most);
    while (lo + 1 < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (sizeOf(mid) <= PartSizeLimit ? lo : hi) = mid;
    }
    // Parts stay whole seconds long where a second fits; a frame goes in even when it alone is
    // too large (its write is refused then).
    if (fps > 0 && lo >= fps) lo -= lo % fps;
    return std::max<int64_t>(int64_t(lo), 1);
}

bool TAviWriter::WriteQueuedFrames() {
    while (!Queue.empty()) {
        if (!Queue.front()) {
            LastErrorText = "Invalid bitmap";
            return false;
        }
        if (!WriteFrame(*Queue.front())) return false;
        // Written bitmaps are kept for NewBitmap, as many as one batch of the capture.
        if (Spare.size() < 12) Spare.push_back(std::move(Queue.front()));
        Queue.pop_front();
        if (ProcessMessages) ProcessMessages();
    }
    return true;
}

bool TAviWriter::WriteFrame(const FrameBitmap& bitmap) {
    try {
        if (Parts.empty() || !Parts.back()->file || !Parts.back()->videoStream) throw AviError("No open part file");
        // A retry after a failed frame must not open yet another part.
        const TAVIPartition& current = *Parts.back();
        if (current.videoStream->length() > 0 && Frames - current.firstFrame >= current.capacity) {
            if (!NewPartition()) return false;
        }
        TAVIPartition& part = *Parts.back();
        uint32_t headerSize = 0, imageSize = 0;
        BitmapInfoSizes(bitmap, PixelFormat, headerSize, imageSize);
        if (headerSize == 0) throw AviError("Invalid bitmap");
        BitmapInfoHeader header;
        BitmapBitsOf(bitmap, nullptr, PixelFormat, header, Bits);
        auto format = platform::avi::encoded(header);
        const int64_t position = Frames - part.firstFrame;
        if (position == 0) {
            part.capacity = PartCapacity(header.sizeImage);
            if (!part.videoStream->setFormat(format.data(), format.size()))
                throw AviError("Unable to set video format: " + part.file->error());
        } else if (format != part.videoStream->format()) {
            throw AviError("Frame size differs from the first frame of the part");
        }
        if (!part.videoStream->write(uint32_t(position), Bits.data(), header.sizeImage, 1,
                                     platform::avi::kIndexKeyFrame))
            throw AviError("Unable to write video frame: " + part.file->error());
        ++Frames;
        return true;
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        LastErrorCode = !Parts.empty() && Parts.back()->file ? Parts.back()->file->errorCode() : 0;
        return false;
    }
}

AviStream* TAviWriter::AddAudioSlice(AviFileWriter& file, WavReader& wav, uint64_t first, uint64_t count) {
    try {
        if (!wav.isOpen()) throw AviError("Unable to get audio stream info");
        StreamHeader h = wav.streamHeader();
        const platform::avi::PcmFormat fmt = wav.format();
        const uint32_t rate = fmt.samplesPerSec;
        if (rate == 0 || fmt.blockAlign == 0) throw AviError("Failed to get audio format");
        const uint64_t total = wav.length();
        const uint64_t end = first >= total ? first : std::min(first + count, total);
        h.type = platform::avi::kStreamTypeAudio;
        h.length = uint32_t(std::min<uint64_t>(end - first, UINT32_MAX));
        AviStream* audio = file.createStream(h);
        if (!audio) throw AviError("Failed to create AVI audio stream. Error: " + hex8(file.errorCode()));
        auto fmtBytes = platform::avi::encoded(fmt);
        if (!audio->setFormat(fmtBytes.data(), fmtBytes.size())) throw AviError("Failed to set audio stream format");
        if (first >= end) return audio;

        uint64_t secondBytes = uint64_t(fmt.blockAlign) * rate;
        if (secondBytes > kMaxSecondBytes) throw AviError("Failed to get audio format");
        std::vector<uint8_t> buffer(size_t(secondBytes), 0);
        for (uint64_t at = first; at < end;) {
            uint32_t want = uint32_t(std::min<uint64_t>(rate, end - at));
            int64_t got = wav.read(uint32_t(at), want, buffer.data(), buffer.size());
            if (got < 0) throw AviError("Failed to read audio sample");
            if (got == 0) break;
            // Audio carries no index flags; only the frames are key frames.
            if (!audio->write(uint32_t(at - first), buffer.data(), size_t(got) * fmt.blockAlign, uint32_t(got), 0))
                throw AviError("Failed to add audio sample to AVI. Err=" + hex8(file.errorCode()));
            at += uint64_t(got);
        }
        return audio;
    } catch (const std::exception& e) {
        LastErrorText = e.what();
        LastErrorCode = file.errorCode();
        return nullptr;
    }
}

bool TAviWriter::AddAudio() {
    if (!Wave || !Wave->isOpen()) {
        LastErrorText = "No WAV file is open";
        return false;
    }
    if (FrameRate <= 0) {
        LastErrorText = "FrameRate is 0: the audio cannot be cut into parts";
        return false;
    }
    const uint64_t rate = Wave->format().samplesPerSec;
    // The sample at which frame n begins; parts meet without a gap or an overlap.
    auto sampleOfFrame = [&](uint64_t frame) { return frame * rate / uint64_t(FrameRate); };
    bool ok = true;
    std::string firstError;
    for (size_t i = 0; i < Parts.size(); ++i) {
        TAVIPartition& part = *Parts[i];
        if (!part.file || !part.file->isOpen() || !part.videoStream) continue;
        bool hasAudio = false;
        for (int s = 0; s < part.file->streamCount(); ++s)
            hasAudio |= part.file->stream(s)->header().type == platform::avi::kStreamTypeAudio;
        if (hasAudio) continue;
        const uint64_t firstFrame = uint64_t(part.firstFrame);
        const uint64_t first = sampleOfFrame(firstFrame);
        const uint64_t end = sampleOfFrame(firstFrame + part.videoStream->length());
        part.audioStream = AddAudioSlice(*part.file, *Wave, first, end - first);
        part.audioComplete = part.audioStream != nullptr;
        if (!part.audioStream && ok) {
            ok = false;
            firstError = part.FileName + ": " + LastErrorText;
        }
        part.audioStream = nullptr;
    }
    if (!ok) LastErrorText = firstError;
    return ok;
}

bool TAviWriter::CloseJob() {
    bool ok = true;
    for (auto& part : Parts) {
        part->videoStream = nullptr;
        part->audioStream = nullptr;
        if (!part->file) continue;
        if (!part->file->finish()) {
            if (ok) {
                LastErrorText = "Unable to complete " + part->FileName + ": " + part->file->error();
                LastErrorCode = part->file->errorCode();
            }
            ok = false;
        }
        part->file.reset();
    }
    Wave.reset();
    return ok;
}

void TAviWriter::AbandonJob() {
    const std::string failure = LastErrorText;
    Queue.clear();
    auto drop = [](TAVIPartition& part) {
        part.videoStream = nullptr;
        part.audioStream = nullptr;
        if (part.file) part.file->discard();
        part.file.reset();
    };
    // Parts that cannot be kept go first: their room may be what the others' sound needs.
    std::vector<TAVIPartition*> candidates;
    for (auto& part : Parts) {
        if (!part->file) continue;
        std::error_code ec;
        const bool hasFrames = part->videoStream && part->videoStream->length() > 0;
        if (!hasFrames || fs::exists(fs::symlink_status(part->FileName, ec)) || !Wave || !Wave->isOpen() ||
            FrameRate <= 0)
            drop(*part);
        else candidates.push_back(part.get());
    }
    if (!candidates.empty()) {
        // The sound still to be added, against the room left on the disk: the last parts are
        // given up until the earlier ones fit.
        const platform::avi::PcmFormat fmt = Wave->format();
        const uint64_t rate = fmt.samplesPerSec;
        auto soundBytes = [&](const TAVIPartition& part) {
            if (part.audioComplete) return uint64_t(0);
            const uint64_t frames = part.videoStream->length();
            const uint64_t samples = frames * rate / uint64_t(FrameRate) + 1;
            // Samples, and a chunk header and an index entry a second.
            return samples * fmt.blockAlign + (samples / std::max<uint64_t>(rate, 1) + 2) * 24 + 4096;
        };
        struct statvfs vfs {};
        fs::path dir = fs::path(candidates.front()->FileName).parent_path();
        if (dir.empty()) dir = ".";
        if (::statvfs(dir.c_str(), &vfs) == 0) {
            uint64_t room = uint64_t(vfs.f_bavail) * vfs.f_frsize;
            auto need = [&] {
                uint64_t n = 0;
                for (auto* p : candidates) n += soundBytes(*p);
                return n;
            };
            while (candidates.size() > 1 && need() > room) {
                // What the given-up part held is room again.
                room += candidates.back()->file->projectedSize();
                drop(*candidates.back());
                candidates.pop_back();
            }
        }
        AddAudio();
    }
    // Parts are kept up to the first that could not be: a later part without the one before it
    // is no part of anything.
    bool keeping = true;
    for (auto* part : candidates) {
        if (!part->file) {
            keeping = false;
            continue;
        }
        const bool whole = keeping && part->audioComplete;
        part->videoStream = nullptr;
        part->audioStream = nullptr;
        // Refused where an earlier file of that name exists; a part without its sound is no part.
        if (whole) keeping = part->file->finish(false) || part->file->errorCode() == EEXIST;
        else part->file->discard();
        keeping = keeping && whole;
        part->file.reset();
    }
    Wave.reset();
    LastErrorText = failure;
}

}  // namespace reelcast
