#pragma once
// The jobs that fill the photo grid: "OPEN" (photos chosen in the open dialog), "OPENPHOTOLIST"
// (a photo-list file given at start) and "OPENFOLDER" (the ".jpg" files of a folder). Each
// empties the album's grid list and builds it anew, one entry per readable photo in list order,
// each with its thumbnail, while the thumbnails are made on a few threads ahead of the one being
// shown.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/compiler/thumbnail_pool.h"
#include "albix/startup/album_model.h"

#include <functional>
#include <string>
#include <vector>

namespace albix::compiler {

struct GridPhoto {
    std::string path;   // full path: the entry's Tag
    std::string title;  // file title before the caption rule
};

enum class GridJob { Open, OpenPhotoList, OpenFolder };

// The photos a job reads, in order; empty entries are skipped. "OPENFOLDER" on a folder that
// does not exist gives nothing and sets `folderMissing`.
std::vector<GridPhoto> gridPhotoList(GridJob job, const std::string& photoList, bool muiltPhoto,
                                     bool* folderMissing = nullptr);

// The caption under a thumbnail: the title without its last four characters (".jpg"), or the
// whole title when it has four characters or fewer.
std::string gridCaption(const std::string& title);

// Sizes the job reads from the grid, in twips, and the thumbnail box in pixels.
struct GridGeometry {
    double W0 = 1245, H0 = 1245, L0 = 225;  // template box and label
    double scaleWidth = 0;                  // inner width of the grid container
    double viewportHeight = 0;              // height of the grid's frame
    int boxWidthPx = 83, boxHeightPx = 83;
    // Device pixels per pixel of the screen the grid is on: thumbnails are made that much
    // larger, to be sharp on a scaled screen.
    double pixelRatio = 1;
};

// Whole columns of the grid; a container narrower than one cell is one column.
int gridColumns(const GridGeometry& g);

// Container height and scroll maximum after a run whose loop index ended at `i` (one more than
// the entries shown); the container is at least as high as the viewport, and then the scroll
// value goes back to 0.
struct GridFinish {
    double containerHeight = 0;
    int scrollMax = 0;
    bool resetValue = false;
};
GridFinish gridFinish(int i, const GridGeometry& g);

// What the jobs use of the window's grid beside the album's grid list: its sizes and the place of
// each entry. The window implements it; tests fake it.
class GridLayout {
public:
    virtual ~GridLayout() = default;
    virtual GridGeometry gridGeometry() const = 0;
    // The album's grid list was emptied for a new grid: what belonged to the old one goes.
    virtual void gridCleared() = 0;
    // Grid entry i takes the cell whose corner is (cellX, cellY): its box, which has the
    // thumbnail's size, centred in the W0 x H0 square, the caption below; shown and repainted.
    virtual void placeGridPhoto(int i, double cellX, double cellY) = 0;
    virtual void finishGrid(const GridFinish& finish) = 0;
};

struct GridFillOptions {
    // Makes one thumbnail; runs on worker threads. Default: the shared thumbnail procedure.
    std::function<ThumbResult(const GridPhoto&, int boxWidthPx, int boxHeightPx)> thumbnail;
    unsigned threads = 0;                   // 0: ThumbnailPool::defaultThreads()
    size_t window = 0;                      // 0: twice the threads
    platform::imaging::Limits imageLimits;  // for the default thumbnail procedure
};

struct GridFillResult {
    int shown = 0;
    bool cancelled = false;
    bool folderMissing = false;
    std::vector<std::string> unreadable;  // photos that got no entry, in list order
};

// The thumbnail every box shows: the photo shrunk on load to fit the box, aspect kept.
ThumbResult makeGridThumbnail(const GridPhoto& photo, int boxWidthPx, int boxHeightPx,
                              const platform::imaging::Limits& limits = {});

// One run of a job over `photos` into `grid` (the album's grid list): an entry holds the
// photo's path (also as infPath), its caption as title, its size text and its thumbnail.
GridFillResult FillPhotoGrid(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                             const std::vector<GridPhoto>& photos, const GridFillOptions& options = {});

GridFillResult OpenPhotoFiles(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                              const std::string& photoList, bool muiltPhoto, const GridFillOptions& options = {});
GridFillResult OpenPhotoList(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                             const std::string& photoList, const GridFillOptions& options = {});
GridFillResult OpenPhotoFolder(startup::PhotoList& grid, GridLayout& layout, JobContext& job, const std::string& folder,
                               const GridFillOptions& options = {});

// The one message naming the photos that could not be read; empty when there are none.
std::string unreadablePhotosMessage(const GridFillResult& result);

// How a run ended for the progress window. Photos that could not be read make it Failed with
// the message naming them, also after a cancel: the user still learns which photos got no entry.
// Otherwise a cancel is Cancelled, a folder that does not exist Failed without a message (the
// emptied grid says enough), and a run that read every photo Done.
JobResult gridJobResult(const GridFillResult& result);

}  // namespace albix::compiler
