/*
 * Reads a movie's header and copies its sounds into files for the audio track. ReadHeader must
 * succeed first, because every later tag walk refuses to run while FirstTagOffset is below 13.
 * Each extraction reopens the movie image, resolves the output folder through prepareOutput, then
 * walks the tags from FirstTagOffset and copies their bodies in pieces into an AtomicFile that
 * replaces its target only on commit. Failures leave their text in lastError_; sounds that are
 * neither MP3 nor decodable here are only named in UnconvertedSound.
 */
#include "reelcast/swf_file.h"

#include "platform/bytes/little_endian.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/swf/format/sound_head.h"
#include "platform/swf/model/movie.h"
#include "platform/swf/model/sound_shape.h"
#include "platform/system/file_util.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace reelcast {

namespace fs = std::filesystem;
namespace swf = platform::swf;

namespace {

// Compressed movies are walked as the image they unpack to, within the player's bound.
bool openMovieImage(swf::MovieFile& file, const std::string& path, std::string& error) {
    return file.openImage(path, swf::Limits{}.maxMovieBytes, &error);
}

// Header (8), the smallest frame size (1) and the rate and count words (4).
constexpr int32_t kSmallestFirstTag = 13;

// Zero-pads the sound id to three digits so the names sort in order: 7 gives "007" and 42 gives
// "042", while 1234 stays "1234".
std::string padId(uint16_t id) {
    std::string s = std::to_string(id);
    if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
    return s;
}

// An existing output folder must be a real folder of ours that no one else can write into, so
// the predictable sound file names cannot be taken over.
bool usableFolder(const std::string& dir, std::string& error) {
    struct stat st {};
    // lstat, not stat, so a symlink to a folder is seen as a link and refused below instead of
    // being followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        error = "cannot inspect " + dir;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a real folder";
        return false;
    }
    // 022 masks the group and other write bits: a folder of this user with mode 0755 passes, while
    // mode 0775, or a folder owned by another user, fails.
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        error = dir + " is not private to this user";
        return false;
    }
    return true;
}

// Sound data larger than this is not decoded in one piece (about six minutes of 44.1 kHz stereo).
constexpr uint64_t kMaxPcmSoundBytes = uint64_t(64) << 20;

// Uncompressed sound (in either byte order) and ADPCM are the formats handed to swf::soundSamples
// for PCM; callers copy MP3 as it stands and skip every other format.
bool decodedHere(uint8_t compression) {
    return compression == swf::StreamSound::Raw || compression == swf::StreamSound::RawLittleEndian ||
           compression == swf::StreamSound::Adpcm;
}

std::string formatName(uint8_t compression) {
    switch (compression) {
    case 4:
    case 5:
    case 6: return "Nellymoser (" + std::to_string(compression) + ")";
    case 11: return "Speex (11)";
    default: return "sound format " + std::to_string(compression);
    }
}

}  // namespace

std::optional<std::string> soundTempFolder(std::string* error) {
    auto root = platform::system::privateTempRoot("reelcast", error);
    if (!root) return std::nullopt;
    return root->string();
}

bool TSWFFile::ReadHeader(const std::string& path) {
    fileName_ = path;
    lastError_.clear();
    auto fail = [&](const char* why) {
        lastError_ = why;
        return false;
    };
    swf::MovieFile file;
    // openMovieImage writes its own reason into lastError_, so no fail() text is needed here.
    if (!openMovieImage(file, path, lastError_)) return false;
    uint8_t head[8];
    if (!file.readAt(0, head, 8)) return fail("Error reading Header1");
    auto sig = swf::readSignature(std::span<const uint8_t>(head, 8));
    if (!sig || sig->signature != swf::Signature::Plain) return fail("SWF File Format error");
    // A stored length that differs from the image size, whether larger or smaller, marks the file
    // as cut short or padded.
    if (file.size() != sig->fileLength) return fail("Crashed file");
    uint8_t first = 0;
    if (!file.readAt(8, &first, 1)) return fail("Error reading Header RECT size");
    size_t rectBytes = swf::rectByteSize(first);
    // The first tag follows the 8 header bytes, the frame rect, and the 4 rate and count bytes, so
    // a 9-byte rect gives an offset of 21.
    FirstTagOffset = int32_t(rectBytes + 12);
    uint8_t rect[17];
    // The rect is read only to check that all its bytes are there; its values are not kept.
    if (!file.readAt(8, rect, rectBytes)) return fail("Error reading Header");
    uint8_t words[4];
    if (!file.readAt(8 + rectBytes, words, 4)) return fail("Error reading Header2");
    uint16_t rate = platform::bytes::readU16(words);
    // The rate word is 8.8 fixed point read little-endian and only its whole part is kept: stored
    // bytes 0x00 0x18 read as 0x1800 and give a rate of 24.
    FrameRate = uint16_t(rate >> 8);
    FrameCount = platform::bytes::readU16(&words[2]);
    return true;
}

bool TSWFFile::prepareOutput(const std::string& folder, std::string& dir, std::string& movieName) {
    // An empty folder sends the sounds to the per-user private temporary folder.
    if (folder.empty()) {
        auto tmp = soundTempFolder();
        if (!tmp) {
            lastError_ = "临时目录不存在";
            return false;
        }
        dir = *tmp;
    } else {
        dir = folder;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::error_code ec;
        // symlink_status counts a dangling link as existing, so such a link goes to usableFolder
        // and is refused rather than created through.
        if (!fs::exists(fs::symlink_status(dir, ec))) {
            std::string why;
            if (!platform::system::ensurePrivateDir(dir, &why)) {
                lastError_ = "临时目录不存在";
                return false;
            }
        } else if (!usableFolder(dir, lastError_)) {
            return false;
        }
    }
    // The result always ends in one slash so that file names can be appended directly.
    if (dir.empty() || dir.back() != '/') dir += '/';
    // stem drops the folder and the last extension: "/m/intro.swf" gives "intro".
    movieName = fs::path(fileName_).stem().string();
    return true;
}

std::vector<std::string> TSWFFile::ExtractEventSounds(const std::string& folder) {
    std::vector<std::string> written;
    lastError_.clear();
    // An offset below 13 means ReadHeader never succeeded on this object, so there is no place to
    // start the tag walk.
    if (FirstTagOffset < kSmallestFirstTag) {
        lastError_ = "header not read";
        return written;
    }
    swf::MovieFile movie;
    if (!openMovieImage(movie, fileName_, lastError_)) return written;
    std::string dir, movieName;
    if (!prepareOutput(folder, dir, movieName)) return written;

    swf::FileTagReader reader(movie, uint64_t(FirstTagOffset));
    swf::Tag t;
    while (reader.next(t) && t.code != swf::tag::End) {
        if (t.code != swf::tag::DefineSound) continue;
        // Sound id, format, sample count and two bytes (the seek value of MP3 data).
        uint8_t info[9];
        // The 9 fixed bytes are the id (2), format (1), sample count (4) and MP3 seek value (2); a
        // tag shorter than that ends the whole extraction.
        if (t.length < sizeof info || !movie.readAt(t.bodyOffset, info, sizeof info)) {
            lastError_ = "malformed DefineSound";
            return written;
        }
        auto head = swf::readDefineSoundHead(info);
        uint16_t id = head->id;
        const uint8_t compression = head->format.compression;
        bool mp3 = compression == swf::kSoundCompressionMp3;
        if (!mp3 && !decodedHere(compression)) {
            // Only the last unconvertible format seen stays in UnconvertedSound; the walk goes on
            // to the next sound.
            UnconvertedSound = formatName(compression);
            continue;
        }
        std::string name = dir + movieName + padId(id) + (mp3 ? ".mp3" : ".wav");
        // The file is written to a temporary that replaces the target only on commit, so a failure
        // leaves any earlier file of that name untouched.
        platform::system::AtomicFile out(name);
        bool ok = out.isOpen();
        if (ok && mp3) {
            ok = movie.copyRange(t.bodyOffset + sizeof info, t.length - sizeof info,
                                 [&](std::span<const uint8_t> b) { return out.write(b); });
        } else if (ok) {
            // Samples as stored begin right after the sample count; a WAV player needs a header.
            swf::EventSound sound;
            sound.id = id;
            sound.format = compression;
            sound.rate = head->format.rate;
            sound.stereo = head->format.stereo;
            sound.is16 = head->format.is16;
            sound.sampleCount = head->sampleCount;
            // Non-MP3 samples start after the 7 bytes of id, format and sample count; a tag
            // holding 80 MiB of samples is cut to its first 64 MiB.
            const uint64_t bytes = std::min<uint64_t>(t.length - 7, kMaxPcmSoundBytes);
            ok = movie.copyRange(t.bodyOffset + 7, bytes, [&](std::span<const uint8_t> b) {
                sound.data.insert(sound.data.end(), b.begin(), b.end());
                return true;
            });
            auto pcm = ok ? swf::soundSamples(sound, nullptr) : std::nullopt;
            // A decode that yields nothing fails the sound like a read error does, and ends the
            // extraction.
            ok = ok && pcm && out.write(swf::wavFile(*pcm));
        }
        ok = ok && out.commit();
        if (!ok) {
            // When the output file reports no error of its own, the failure came from reading the
            // movie.
            lastError_ = out.error().empty() ? "cannot read " + fileName_ : out.error();
            return written;
        }
        written.push_back(name);
    }
    // A reader that stopped on a damaged tag leaves its cause here, but the files already written
    // are still returned.
    if (reader.failed()) lastError_ = reader.error();
    return written;
}

void TSWFFile::ExtractStreamSound(const std::string& folder, std::string& name) {
    name.clear();
    lastError_.clear();
    if (FirstTagOffset < kSmallestFirstTag) {
        lastError_ = "header not read";
        return;
    }
    swf::MovieFile movie;
    if (!openMovieImage(movie, fileName_, lastError_)) return;
    std::string dir, movieName;
    if (!prepareOutput(folder, dir, movieName)) return;

    // The stream's format is in its head; without one the blocks are taken as MP3.
    std::optional<swf::SoundFormat> format;
    {
        swf::FileTagReader heads(movie, uint64_t(FirstTagOffset));
        swf::Tag t;
        // Only the first SoundStreamHead or SoundStreamHead2 counts, and heads under 4 bytes are
        // passed over; the format is in the head's second byte.
        while (!format && heads.next(t) && t.code != swf::tag::End) {
            if ((t.code != swf::tag::SoundStreamHead && t.code != swf::tag::SoundStreamHead2) || t.length < 4) continue;
            uint8_t head[2];
            if (movie.readAt(t.bodyOffset, head, 2)) format = swf::decodeSoundFormat(head[1]);
        }
    }
    const bool mp3 = !format || format->compression == swf::kSoundCompressionMp3;
    if (!mp3 && !decodedHere(format->compression)) {
        UnconvertedSound = formatName(format->compression);
        return;
    }

    std::string target = dir + movieName + (mp3 ? ".mp3" : ".wav");
    platform::system::AtomicFile out(target);
    if (!out.isOpen()) {
        lastError_ = out.error();
        return;
    }
    bool anyBlock = false;
    // Blocks are small (one frame's sound): gathered into large writes.
    constexpr size_t kGather = size_t(1) << 20;
    std::vector<uint8_t> gathered;
    auto gather = [&](std::span<const uint8_t> b) {
        gathered.insert(gathered.end(), b.begin(), b.end());
        if (gathered.size() < kGather) return true;
        bool ok = out.write(gathered);
        gathered.clear();
        return ok;
    };
    // Samples of a stream decoded here, block by block (each ADPCM block starts afresh).
    swf::Pcm pcm;
    // pcm collects the samples of every block, while rate and stereo come from the stream head.
    if (!mp3) {
        pcm.rate = format->rate;
        pcm.stereo = format->stereo;
    }
    uint64_t pcmBytes = 0;
    std::vector<uint8_t> block;
    auto decodeBlock = [&](std::span<const uint8_t> b) {
        block.insert(block.end(), b.begin(), b.end());
        return true;
    };
    swf::FileTagReader reader(movie, uint64_t(FirstTagOffset));
    swf::Tag t;
    while (reader.next(t) && t.code != swf::tag::End) {
        if (t.code != swf::tag::SoundStreamBlock) continue;
        if (mp3) {
            // Blocks too short for their sample count and seek value carry no data.
            if (t.length < 4) continue;
            if (!movie.copyRange(t.bodyOffset + 4, t.length - 4, gather)) {
                lastError_ = out.error().empty() ? "cannot read " + fileName_ : out.error();
                return;  // the temporary is dropped; an earlier file keeps its content
            }
            anyBlock = true;
            continue;
        }
        // An empty block, or one that would push the total past 64 MiB, is skipped, but the walk
        // continues, so a later smaller block can still fit.
        if (t.length == 0 || pcmBytes + t.length > kMaxPcmSoundBytes) continue;
        block.clear();
        if (!movie.copyRange(t.bodyOffset, t.length, decodeBlock)) {
            lastError_ = "cannot read " + fileName_;
            return;
        }
        pcmBytes += t.length;
        swf::EventSound sound;
        sound.format = format->compression;
        sound.rate = format->rate;
        sound.stereo = format->stereo;
        sound.is16 = format->is16;
        sound.data = std::move(block);
        // block has been moved from; resetting it gives decodeBlock a defined empty vector for the
        // next tag.
        block = {};
        // A block that fails to decode is dropped without an error; anyBlock becomes true only
        // once samples arrive.
        if (auto samples = swf::soundSamples(sound, nullptr)) {
            pcm.samples.insert(pcm.samples.end(), samples->samples.begin(), samples->samples.end());
            anyBlock = anyBlock || !samples->samples.empty();
        }
    }
    // The WAV is written only after the walk, since its header needs the full sample count; with
    // no samples the file is committed empty.
    if (!mp3 && anyBlock && !out.write(swf::wavFile(pcm))) {
        lastError_ = out.error();
        return;
    }
    // Flushes the MP3 bytes that stayed below the gathering size.
    if (!gathered.empty() && !out.write(gathered)) {
        lastError_ = out.error();
        return;
    }
    // A damaged tag fails the whole stream even when blocks were gathered: nothing is committed.
    if (reader.failed()) {
        lastError_ = reader.error();
        return;
    }
    if (!out.commit()) {
        lastError_ = out.error();
        return;
    }
    // name is set only when data went in, so an empty committed file reads as no stream to the
    // caller.
    if (anyBlock) name = target;
}

bool TSWFFile::HasFrames() {
    if (FirstTagOffset < kSmallestFirstTag) return false;
    swf::MovieFile movie;
    if (!openMovieImage(movie, fileName_, lastError_)) return false;
    swf::FileTagReader reader(movie, uint64_t(FirstTagOffset));
    swf::Tag t;
    // A frame shown, or something placed on the stage (a movie of one frame may end without
    // showing it).
    while (reader.next(t) && t.code != swf::tag::End)
        if (t.code == swf::tag::ShowFrame || t.code == swf::tag::PlaceObject || t.code == swf::tag::PlaceObject2 ||
            t.code == swf::tag::PlaceObject3)
            return true;
    // The walk reached End or a damaged tag without any frame tag: the reader's error is kept when
    // it failed, otherwise a plain reason.
    lastError_ = reader.failed() ? reader.error() : "no frame in the movie's tags";
    return false;
}

std::string TSWFFile::GetAVIFileName() const {
    fs::path own(fileName_);
    // replace_extension appends when there is no extension, so "clip" gives "clip.AVI".
    own.replace_extension(".AVI");
    if (AVIFileName.empty()) return own.string();
    // A folder (an existing one, or a name that ends as one) takes the parts under the movie's
    // own name, as a copy into a folder keeps the file's name.
    struct stat st {};
    // A name not ending in "/" that is missing or is not a folder is used as it stands; stat
    // follows links, so a link to a folder counts as a folder.
    if (AVIFileName.back() != '/' && !(::stat(AVIFileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return AVIFileName;
    std::string folder = AVIFileName;
    if (folder.back() != '/') folder += '/';
    // For example, movie "/m/a.swf" with AVIFileName "/out" (an existing folder) gives
    // "/out/a.AVI".
    return folder + own.filename().string();
}

}  // namespace reelcast
