#pragma once
// The progress window's photo jobs: trimming to the slot sizes ("TRIM"), saving the editor's
// edits ("EDITSAVE"), saving pending turns ("ROTATE") and filling the selected list at random
// ("SELECT"). The user's photo files are never written: results are new files in the work
// folder and the selected entries are pointed at them.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/compiler/main_window_services.h"
#include "albix/startup/album_model.h"
#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace albix::compiler {

// Parses a SlotSize ("640x480": split at the lower-case "x"); both numbers must be whole and
// within 1..32767.
bool parseSlotSize(const std::string& size, int& width, int& height);

// Writes to `dest` the photo `source` fitted to the slot: scaled to cover it, the middle cut
// out. A source that already is a JPEG of exactly the slot size is taken byte for byte (and
// not written at all when source and dest are the same file). dest appears only when complete.
// The photo jobs below load photos under `limits`.
bool FitPhotoToSlot(const std::filesystem::path& source, const std::filesystem::path& dest, const std::string& size,
                    std::string* error = nullptr, const platform::imaging::Limits& limits = {});

// The photo editor's edit list (ListUndo), oldest step first. The window implements it; tests fake it.
class EditList {
public:
    virtual ~EditList() = default;
    virtual std::vector<std::string> editSteps() const = 0;
    virtual void clearEditSteps() = 0;
};

// The jobs below change the album's selected list and end with one Rewritten report on it,
// also when they stop early, so that the list is drawn from its files again.

// Fits selected photo k (k = 1 .. min(selected, PictureCount)) to slot k (its size CropSize[k - 1])
// as WorkFolder/k.jpg and points the entry at it (title k, size text the slot size). Done only
// when every photo was.
JobResult TrimPhotos(startup::AlbumModel& album, JobContext& job, const platform::imaging::Limits& limits = {});
// The photos TrimPhotos fits at once: one a processor this process may run on.
unsigned TrimWorkers();

// The photo open in the editor, kept by the window.
struct EditorPhoto {
    int16_t Showindex = 0;       // selected-list photo last pressed or open in the editor
    std::string XpressFilename;  // the file the editor shows
};

// Replays the editor's edit list on the full-size photo XpressFilename and saves the result as
// a new copy in WorkFolder; entry Showindex and XpressFilename then name the copy and the edit
// list is empty. No Rewritten report when nothing was saved.
JobResult SaveEditedPhoto(startup::AlbumModel& album, EditorPhoto& editor, EditList& edits, JobContext& job,
                          const platform::imaging::Limits& limits = {});

// Writes a turned copy of every selected photo with a pending rotation and points the entry at
// it, its pending rotation back to "0".
JobResult SaveRotatedPhotos(startup::AlbumModel& album, JobContext& job, const platform::imaging::Limits& limits = {});

// A uniform number in [0, 1).
using UnitRandom = std::function<double()>;
// Draws from `generator`, which the caller owns and keeps alive while the result is used.
UnitRandom unitRandom(std::mt19937_64& generator);

// Appends grid photos to the album's selected list until it holds PictureCount photos,
// preferring grid photos not in the list yet (a photo is known by its path); the window's
// counter follows each photo and the list is laid out once at the end. NothingToDo for an
// empty grid or a full list.
JobResult SelectPhotos(startup::AlbumModel& album, MainWindowServices& layout, JobContext& job,
                       const UnitRandom& random);

}  // namespace albix::compiler
