#pragma once
// Opening a template or a plain movie into the main window's preview, and which commands the
// window offers afterwards. A template's preview movie is extracted into the work folder, its
// slots read and the sound-stream format of its movie noted for a later music replacement.
// A failure changes nothing of the album: the template that was open stays open, the preview
// shows what it showed, and the window's commands stay as they were.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/album_state.h"
#include "albix/startup/data_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

// The main-window commands whose state the opening jobs set.
enum class Command {
    Play,
    Stop,
    Full,
    Pause,
    FastForward,
    Rewind,  // the preview buttons
    Music,
    ReadPhoto,
    Select,
    Trim,
    Make,
    Exe,
    Avi,
};

// What the opening jobs use of the main window. The window implements it; tests fake it.
class OpenJobWindow {
public:
    virtual ~OpenJobWindow() = default;
    // The preview: "STOP" drops the movie and lets go of its file.
    virtual std::string previewMovie() const = 0;
    virtual void setPreviewMovie(const std::string& path) = 0;
    virtual int selectedCount() const = 0;  // photos of the selected list
    virtual int gridCount() const = 0;      // photos of the grid
    virtual void setCommandEnabled(Command c, bool enabled) = 0;
    // The counter "n/PictureCount", blue when enough photos are selected, black otherwise.
    virtual void showCounter(int selected, int pictureCount, bool enough) = 0;
    // The two captions the template reader writes: the music length and the template's text.
    struct TemplateCaptions {
        std::string musicLength, label7;
    };
    virtual TemplateCaptions templateCaptions() const = 0;
    virtual void setTemplateCaptions(const TemplateCaptions& captions) = 0;
};

// Reads a template data file into the album state (the data-file reader over the window).
using TemplateReader = std::function<startup::DataFileResult(const std::string& dbPath, const std::string& outFile)>;

// The kind of a template file from its extension, any case: "TPE", "DMA", "MFD", or "" for none.
std::string templateKind(const std::string& path);

// The name of the extracted preview movie in the work folder.
inline constexpr const char* kPreviewMovieName = "TmpMov.tmp";

// Reads the first chunk of a template's uncut movie (resource row 0); nullopt when it cannot.
using FirstChunkReader = std::function<std::optional<std::vector<uint8_t>>(const std::string& dbPath)>;

// Job "OPENTEMPLETE": opens state.SelectName. A template whose movies cannot be used (a preview
// the player cannot read, an uncut movie that is not uncompressed, seen in its first chunk when
// `firstChunk` is given) is refused with the reason, and the album stays as it was.
JobResult OpenTemplete(startup::AlbumState& state, OpenJobWindow& window, JobContext& ctx, const TemplateReader& read,
                       const FirstChunkReader& firstChunk = {});

// Job "OPENSWF": shows state.MoiveName.
JobResult OpenSwf(startup::AlbumState& state, OpenJobWindow& window, JobContext& ctx);

// Whether a file starts like an SWF movie ("FWS", "CWS" or "ZWS").
bool looksLikeSwf(const std::string& path);

}  // namespace albix::compiler
