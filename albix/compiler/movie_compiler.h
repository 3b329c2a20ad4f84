#pragma once
// Building the album movie from the open template and the trimmed photos: the template's chunks
// are written in order with photo k between chunk k - 1 and chunk k, then each photo tag's
// length and the movie's length field are corrected. No movie parsing: every position comes from
// the template's slot values, which are checked against where the photos really landed before
// anything is patched.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/album_state.h"
#include "albix/startup/variant.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

// What the build reads of the template: its resource rows by number (row 2j is chunk j, row
// 2k - 1 is slot k). The program reads them from the open data file; tests hand in a fake.
class TemplateChunkSource {
public:
    virtual ~TemplateChunkSource() = default;
    // The bytes of resource row `row`; nullopt (and `error`) when the row cannot be read.
    virtual std::optional<std::vector<uint8_t>> chunk(int row, std::string* error) = 0;
    // Field "POSTION" or "LENG" of slot row `row`, as the reader returns it.
    virtual std::optional<startup::Variant> slotValue(int row, const std::string& field, std::string* error) = 0;
};

// Largest photo file the build takes (the tag length is a 32-bit number).
inline constexpr uint64_t kMaxPhotoBytes = 512ull << 20;

struct CompileInputs {
    // The selected list's photo files in album order (entry k fills slot k).
    std::vector<std::string> photoPaths;
    // Lets the preview drop the movie at this path before it is replaced (may be empty).
    std::function<void(const std::string& path)> releaseMovie;
    // Further files the album is made from, which the movie must not replace either (the photos
    // as the user chose them).
    std::vector<std::string> sourceFiles;
};

// The message refusing `fileName` when it is one of the files the album is made from (the open
// template, the music chosen, a photo), however it is spelt; empty otherwise.
std::string outputOverInputMessage(const startup::AlbumState& state, const CompileInputs& inputs,
                                   const std::string& fileName);

// Builds `fileName` from the template (PictureCount slots) and the photos. The movie is written
// to a temporary file beside the target and renamed over it only when complete: after a failure
// or a cancel an earlier file of that name is as it was and nothing partial is left. Cancelled
// results carry no message; failures name the photo or the slot at fault.
JobResult CompileMovie(const startup::AlbumState& state, JobContext& ctx, TemplateChunkSource& source,
                       const CompileInputs& inputs, const std::string& fileName);

// The message for too few selected photos.
std::string tooFewPhotosMessage(int needed);
// The caption of that message; the build's other failures show under the error caption.
inline constexpr const char* kTooFewPhotosCaption = "Error";

}  // namespace albix::compiler
