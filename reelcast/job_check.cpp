/*
 * Checks a job's music file and the places of its output parts with stat, access and an open
 * probe. Each check returns a filled-in refusal text, or "" when nothing is wrong, so callers only
 * test for emptiness. jobRefusal checks the output only after the music passes. The output check
 * goes in order: the part name's stem, the folder, then every part name the movie's frame count
 * will produce.
 */
#include "reelcast/job_check.h"

#include "platform/system/input_file.h"
#include "reelcast/avi_writer.h"
#include "reelcast/conversion.h"
#include "reelcast/swf_file.h"
#include "reelcast/texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace reelcast {

namespace fs = std::filesystem;

namespace {

// A name that is an extension alone (".avi"), or only dots: its parts would be named ".avi001"
// or "..001", which no one would take for what they asked.
bool hasNoStem(const std::string& name) {
    // Empty and all-dot names such as ".." count as having no stem. Otherwise a leading dot with
    // no later dot, as in ".avi", has none, while ".my.avi" has one.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) return true;
    return name[0] == '.' && name.find('.', 1) == std::string::npos;
}

// More parts than any movie's frame count gives: the header counts at most 65,535 frames.
constexpr int64_t kMostParts = 100000;

}  // namespace

std::string musicRefusal(const std::string& music) {
    // A job without music is not refused; it simply has none.
    if (music.empty()) return {};
    auto refuse = [&](const std::string& why) { return texts::fillText(texts::kMusicUnusable, {music, why}); };
    struct stat st {};
    if (::stat(music.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return refuse(texts::kMusicMissing);
        return refuse(texts::fillText(texts::kMusicUnreadable, {std::strerror(errno)}));
    }
    if (S_ISDIR(st.st_mode)) return refuse(texts::kMusicIsFolder);
    // A pipe would keep the codec waiting for a writer, a device would never end.
    if (!S_ISREG(st.st_mode)) return refuse(texts::kMusicNotAFile);
    if (st.st_size == 0) return refuse(texts::kMusicEmpty);
    // The stat checks can pass while the file still cannot be opened for reading, so a real open
    // settles it. The descriptor is only a probe and is closed at once.
    const int fd = platform::system::openInputFile(music.c_str());
    if (fd < 0) return refuse(texts::fillText(texts::kMusicUnreadable, {std::strerror(errno)}));
    ::close(fd);
    return {};
}

std::string outputRefusal(const TSWFFile& job, int64_t frames) {
    const std::string avi = job.GetAVIFileName();
    auto refuse = [&](const std::string& file, const std::string& why) {
        return texts::fillText(texts::kOutputUnusable, {file, why});
    };
    const fs::path path(avi);
    if (hasNoStem(path.filename().string())) return refuse(avi, texts::kOutputNoStem);
    // A bare file name lives in the current folder, so "." is checked instead of an empty path.
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return refuse(avi, texts::fillText(texts::kOutputFolderMissing, {folder}));
        return refuse(avi, texts::fillText(texts::kOutputFolderNotWritable, {folder, std::strerror(errno)}));
    }
    if (!S_ISDIR(st.st_mode)) return refuse(avi, texts::fillText(texts::kOutputFolderNotFolder, {folder}));
    // Creating a part needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return refuse(avi, texts::fillText(texts::kOutputFolderNotWritable, {folder, std::strerror(errno)}));

    const int64_t partFrames = Conversion::settingsFor(avi, job.FrameRate).partFrames;
    // The part count is frames divided by partFrames, rounded up and at least 1. For example, 250
    // frames at partFrames 100 give (250+99)/100 = 3 parts. Zero frames still count as one part,
    // and the clamp caps the loop at kMostParts.
    const int64_t parts =
        std::clamp<int64_t>((std::max<int64_t>(frames, 1) + partFrames - 1) / partFrames, 1, kMostParts);
    for (int64_t k = 1; k <= parts; ++k) {
        const std::string part = PartFileName(avi, int(k));
        // Only names that already exist are checked; a free name can always be created in the
        // folder checked above.
        if (::stat(part.c_str(), &st) != 0) continue;  // nothing there yet (or a dangling link, which goes)
        if (S_ISDIR(st.st_mode)) return refuse(part, texts::kOutputIsFolder);
        if (!S_ISREG(st.st_mode)) return refuse(part, texts::kOutputNotAFile);
        // A part that is the job's movie or music file would have its own input written over, so
        // it is refused with that file's name.
        if (platform::system::sameFile(part.c_str(), job.FileName().c_str()))
            return refuse(part, texts::fillText(texts::kOutputIsMovie, {job.FileName()}));
        if (!job.MusicFileName.empty() && platform::system::sameFile(part.c_str(), job.MusicFileName.c_str()))
            return refuse(part, texts::fillText(texts::kOutputIsMusic, {job.MusicFileName}));
    }
    return {};
}

std::string jobRefusal(const TSWFFile& job, int64_t frames) {
    std::string why = musicRefusal(job.MusicFileName);
    if (why.empty()) why = outputRefusal(job, frames);
    return why;
}

}  // namespace reelcast
