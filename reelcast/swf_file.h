#pragma once
// One conversion job: a movie to turn into AVI parts, what its header says, and the two sound
// extractions that feed the audio track. A compressed movie is read as the plain movie it unpacks
// to. Extraction walks the movie file through the shared tag reader and copies sound data in
// bounded pieces, so a damaged length never leads to a large allocation or a read past the end.

#include "reelcast/job_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelcast {

// The per-user private folder (mode 0700, owner checked) under the system temporary folder that
// extracted sounds go to when no folder is named; nullopt (with `error` naming the folder and why)
// when it cannot be made safe.
std::optional<std::string> soundTempFolder(std::string* error = nullptr);

class TSWFFile {
public:
    TSWFFile() = default;

    // Stores `path`, reads and checks the header (signature "FWS", stored length equal to the
    // file's size, whole frame size, rate and count words) and fills FirstTagOffset, FrameRate and
    // FrameCount. False on any failed check or read error; FileName keeps the path.
    bool ReadHeader(const std::string& path);

    // Writes each DefineSound's data to <folder>/<movie name><id, at least 3 digits>.mp3 (MP3) or
    // .wav (uncompressed and ADPCM sounds, decoded into a PCM WAV file) and returns the files
    // written, in tag order. A sound in a format that cannot be converted is left out and named
    // in UnconvertedSound. Stops at
    // the first error and returns what was written so far. An empty folder means
    // soundTempFolder(); a missing folder is created private; an existing one must be a real
    // folder of this user that no one else can write to.
    std::vector<std::string> ExtractEventSounds(const std::string& folder);

    // Writes the data of all SoundStreamBlocks into <folder>/<movie name>.mp3 (the file appears
    // even when there are none). A stream of uncompressed or ADPCM sound is decoded into
    // <folder>/<movie name>.wav instead; one in a format that cannot be converted gives no file
    // and is named in UnconvertedSound. `name` receives its path once a block has been written; it is
    // empty when there was no block or the extraction failed (an earlier file of that name is then
    // left as it was).
    void ExtractStreamSound(const std::string& folder, std::string& name);

    // Whether the movie's tags hold a frame (a ShowFrame or a placed object before the end); false
    // for a movie whose body is no tags at all (zeroed bytes) or cannot be walked to one.
    bool HasFrames();

    // AVIFileName when set, else FileName with the extension of its last element replaced by
    // ".AVI" (appended when it has none). An AVIFileName that is a folder (one that exists, or a
    // name ending in "/") gives that name inside the folder.
    std::string GetAVIFileName() const;

    const std::string& FileName() const { return fileName_; }
    // Why the last ReadHeader or extraction stopped; for logs, never shown to the user.
    const std::string& lastError() const { return lastError_; }

    int32_t FirstTagOffset = 0;
    JobState State = JobState::Stopped;
    int32_t Progress = 0;  // percent
    std::string MusicFileName;
    uint16_t FrameRate = 0;  // whole frames per second
    uint16_t FrameCount = 0;
    int32_t CapturedFrame = 0;
    std::string AVIFileName;
    // Why the job failed: a text for its row, and the technical cause for the log.
    std::string FailureReason;
    std::string FailureDetail;
    // The format of a sound an extraction could not convert; set by the extractions, cleared by
    // their caller.
    std::string UnconvertedSound;
    // Who is waiting for the job's outcome: 0 for the program's own command line, else the
    // hand-over that queued it.
    uint64_t Ticket = 0;
    // Started by the user in the window (the capture action), not by a command line: someone is
    // there to answer a message about it.
    bool StartedByHand = false;

private:
    // Resolves and checks the output folder and the movie's name; false (with lastError_) when
    // the folder cannot be used.
    bool prepareOutput(const std::string& folder, std::string& dir, std::string& movieName);

    std::string fileName_;
    std::string lastError_;
};

}  // namespace reelcast
