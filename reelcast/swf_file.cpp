#include "reelcast/swf_file.h"

#include "platform/swf/file_tag_reader.h"
#include "platform/swf/sound_head.h"
#include "platform/system/file_util.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace reelcast {

namespace fs = std::filesystem;
namespace swf = platform::swf;

namespace {

// Header (8), the smallest frame size (1) and the rate and count words (4).
constexpr int32_t kSmallestFirstTag = 13;

std::string padId(uint16_t id) {
    std::string s = std::to_string(id);
    if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
    return s;
}

// An existing output folder must be a real folder of ours that no one else can write into, so
// the predictable sound file names cannot be taken over.
bool usableFolder(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        error = "cannot inspect " + dir;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a real folder";
        return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        error = dir + " is not private to this user";
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> soundTempFolder() {
    auto root = platform::system::privateTempRoot("reelcast");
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
    if (!file.open(path, false, &lastError_)) return false;
    uint8_t head[8];
    if (!file.readAt(0, head, 8)) return fail("Error reading Header1");
    auto sig = swf::readSignature(std::span<const uint8_t>(head, 8));
    if (!sig || sig->signature != swf::Signature::Plain) return fail("SWF File Format error");
    if (file.size() != sig->fileLength) return fail("Crashed file");
    uint8_t first = 0;
    if (!file.readAt(8, &first, 1)) return fail("Error reading Header RECT size");
    size_t rectBytes = swf::rectByteSize(first);
    FirstTagOffset = int32_t(rectBytes + 12);
    uint8_t rect[17];
    if (!file.readAt(8, rect, rectBytes)) return fail("Error reading Header");
    uint8_t words[4];
    if (!file.readAt(8 + rectBytes, words, 4)) return fail("Error reading Header2");
    uint16_t rate = uint16_t(words[0] | (words[1] << 8));
    FrameRate = uint16_t(rate >> 8);
    FrameCount = uint16_t(words[2] | (words[3] << 8));
    return true;
}

bool TSWFFile::prepareOutput(const std::string& folder, std::string& dir, std::string& movieName) {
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
    if (dir.empty() || dir.back() != '/') dir += '/';
    movieName = fs::path(fileName_).stem().string();
    return true;
}

std::vector<std::string> TSWFFile::ExtractEventSounds(const std::string& folder) {
    std::vector<std::string> written;
    lastError_.clear();
    if (FirstTagOffset < kSmallestFirstTag) {
        lastError_ = "header not read";
        return written;
    }
    swf::MovieFile movie;
    if (!movie.open(fileName_, false, &lastError_)) return written;
    std::string dir, movieName;
    if (!prepareOutput(folder, dir, movieName)) return written;

    swf::FileTagReader reader(movie, uint64_t(FirstTagOffset));
    swf::Tag t;
    while (reader.next(t) && t.code != swf::tag::End) {
        if (t.code != swf::tag::DefineSound) continue;
        // Sound id, format, sample count and two bytes (the seek value of MP3 data).
        uint8_t info[9];
        if (t.length < sizeof info || !movie.readAt(t.bodyOffset, info, sizeof info)) {
            lastError_ = "malformed DefineSound";
            return written;
        }
        auto head = swf::readDefineSoundHead(info);
        uint16_t id = head->id;
        bool mp3 = head->format.compression == swf::kSoundCompressionMp3;
        std::string name = dir + movieName + padId(id) + (mp3 ? ".mp3" : ".wav");
        platform::system::AtomicFile out(name);
        bool ok = out.isOpen() &&
                  movie.copyRange(t.bodyOffset + sizeof info, t.length - sizeof info,
                                  [&](std::span<const uint8_t> b) { return out.write(b); }) &&
                  out.commit();
        if (!ok) {
            lastError_ = out.error().empty() ? "cannot read " + fileName_ : out.error();
            return written;
        }
        written.push_back(name);
    }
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
    if (!movie.open(fileName_, false, &lastError_)) return;
    std::string dir, movieName;
    if (!prepareOutput(folder, dir, movieName)) return;

    std::string target = dir + movieName + ".mp3";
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
    swf::FileTagReader reader(movie, uint64_t(FirstTagOffset));
    swf::Tag t;
    while (reader.next(t) && t.code != swf::tag::End) {
        // Blocks too short for their sample count and seek value carry no data.
        if (t.code != swf::tag::SoundStreamBlock || t.length < 4) continue;
        if (!movie.copyRange(t.bodyOffset + 4, t.length - 4, gather)) {
            lastError_ = out.error().empty() ? "cannot read " + fileName_ : out.error();
            return;  // the temporary is dropped; an earlier file keeps its content
        }
        anyBlock = true;
    }
    if (!gathered.empty() && !out.write(gathered)) {
        lastError_ = out.error();
        return;
    }
    if (reader.failed()) {
        lastError_ = reader.error();
        return;
    }
    if (!out.commit()) {
        lastError_ = out.error();
        return;
    }
    if (anyBlock) name = target;
}

std::string TSWFFile::GetAVIFileName() const {
    if (!AVIFileName.empty()) return AVIFileName;
    fs::path p(fileName_);
    p.replace_extension(".AVI");
    return p.string();
}

}  // namespace reelcast
