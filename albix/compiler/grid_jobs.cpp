/*
 * Fills the album's photo grid. gridPhotoList turns a job's input into path and title pairs; that
 * input is a folder followed by names, a list of full paths, or a folder to scan. FillPhotoGrid
 * clears the grid and has a ThumbnailPool make the thumbnails in parallel. It takes them back in
 * list order, places readable photos left to right and then row by row, and pumps the job so the
 * window paints and a cancel is seen. The layout is told of the clearing, of each placed photo and
 * of the final container size. gridJobResult turns the fill's outcome into the job's result.
 */
#include "albix/compiler/grid_jobs.h"
#include "albix/resources/messages.h"

#include "albix/compiler/image_procedures.h"
#include "albix/compiler/photo_job_util.h"
#include "albix/startup/shared_procedures.h"
#include "platform/imaging/image.h"
#include "platform/numeric/rounding.h"
#include "platform/system/input_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;

namespace {

// An empty text gives one empty part, and a trailing NUL gives a trailing empty part: "a\0b\0"
// gives "a", "b", "". The callers skip the empty parts.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string lastElement(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last four characters are compared, ignoring case: "x.JPG" passes but "x.jpeg" does not.
bool isJpgName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg";
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Draws into an image the caller keeps.
class ImageBox final : public PhotoBox {
public:
    void setPicture(const platform::imaging::Image& picture) override { image = picture; }
    void clear() override { image.release(); }
    platform::imaging::Image image;
};

}  // namespace

std::vector<GridPhoto> gridPhotoList(GridJob job, const std::string& photoList, bool muiltPhoto, bool* folderMissing) {
    std::vector<GridPhoto> out;
    if (folderMissing) *folderMissing = false;
    switch (job) {
    case GridJob::Open: {
        // A single selection is the whole path, titled with its last element; an empty string
        // gives no photo.
        if (!muiltPhoto) {
            if (!photoList.empty()) out.push_back({photoList, lastElement(photoList)});
            break;
        }
        std::vector<std::string> parts = splitNul(photoList);
        // splitNul always returns at least one part, so front() is safe to take. The first part is
        // the folder and the rest are names inside it.
        std::string folder = parts.front();
        folder = startup::TrimPathSlash(folder);
        for (size_t k = 1; k < parts.size(); ++k) {
            if (parts[k].empty()) continue;
            out.push_back({folder + "/" + parts[k], parts[k]});
        }
        break;
    }
    case GridJob::OpenPhotoList:
        // Every entry is a full path, the first one included.
        for (const std::string& p : splitNul(photoList)) {
            if (p.empty()) continue;
            out.push_back({p, lastElement(p)});
        }
        break;
    case GridJob::OpenFolder: {
        std::string folder = photoList;
        folder = startup::TrimPathSlash(folder);
        std::error_code ec;
        // An empty or nonexistent folder raises the flag and returns an empty list.
        if (folder.empty() || !fs::is_directory(folder, ec)) {
            if (folderMissing) *folderMissing = true;
            break;
        }
        std::vector<std::string> names;
        // An iteration error ends the listing and keeps the names found so far. Entries whose type
        // cannot be read are skipped.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fe;
            if (!it->is_regular_file(fe)) continue;
            std::string name = it->path().filename().string();
            if (isJpgName(name)) names.push_back(name);
        }
        // The file list shows its names sorted, without regard to case.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            std::string la = lower(a), lb = lower(b);
            // Names that are equal apart from case fall back to byte order, so the order is total:
            // "A.jpg" sorts before "a.jpg", and both sort before "B.jpg".
            return la != lb ? la < lb : a < b;
        });
        for (const std::string& n : names) out.push_back({folder + "/" + n, n});
        break;
    }
    }
    return out;
}

std::string gridCaption(const std::string& title) {
    // Counted in characters, so a name in Chinese loses four characters, not four bytes.
    std::vector<size_t> starts;
    // Every byte that is not a UTF-8 continuation byte starts a character.
    for (size_t k = 0; k < title.size(); ++k)
        if ((static_cast<unsigned char>(title[k]) & 0xC0) != 0x80) starts.push_back(k);
    if (starts.size() <= 4) return title;
    // Everything before the fourth character from the end is kept: "photo.jpg" (9 characters)
    // becomes "photo". Titles of four characters or fewer stay whole.
    return title.substr(0, starts[starts.size() - 4]);
}

int gridColumns(const GridGeometry& g) {
    double pitch = g.W0 + 200;
    // A pitch that is zero, negative or NaN gives one column. For example, scaleWidth 5000 with W0
    // 1000 gives a pitch of 1200 and 4 columns.
    if (!(pitch > 0)) return 1;
    double c = std::floor(g.scaleWidth / pitch);
    // A width narrower than one pitch still gets one column, and the count is capped at 32767.
    if (!(c >= 1)) return 1;
    return c > 32767 ? 32767 : int(c);
}

GridFinish gridFinish(int i, const GridGeometry& g) {
    const int C = gridColumns(g);
    const double pitch = g.L0 + g.H0 + 200;
    GridFinish f;
    // The division is in floating point. With i=9 and C=4 the height is (10/4+2) pitches, that is
    // 4.5 pitches, and scrollMax is 4.25 rounded half to even, which is 4.
    f.containerHeight = (double(i + 1) / C + 2) * pitch;
    f.scrollMax = int(platform::numeric::roundHalfEven(double(i) / C + 2));
    // A grid shorter than the viewport is stretched to fill it, and resetValue is set.
    if (f.containerHeight < g.viewportHeight) {
        f.containerHeight = g.viewportHeight;
        f.resetValue = true;
    }
    return f;
}

ThumbResult makeGridThumbnail(const GridPhoto& photo, int boxWidthPx, int boxHeightPx,
                              const platform::imaging::Limits& limits) {
    ThumbResult r;
    std::error_code ec;
    // A missing or empty file is no photo; the header read would say so too, more slowly.
    if (!platform::system::regularFileExists(photo.path) || fs::file_size(photo.path, ec) == 0 || ec) return r;
    // The pool already runs a photo per core; the library's own threads on top would only contend,
    // and with them a cut-short JPEG is sometimes read as whole.
    platform::imaging::OneThreadPerPhoto oneThread;
    ImageBox box;
    std::string folder = photo.path;
    // Box sizes are clamped into 0..32767 to fit BoxSize's int16_t fields.
    BoxSize size{int16_t(std::clamp(boxWidthPx, 0, 32767)), int16_t(std::clamp(boxHeightPx, 0, 32767))};
    r.sizeText = ShowPhotoInBox(box, folder, "", size, limits);
    // A size text of "0x0" is what marks the photo unreadable.
    r.readable = r.sizeText != "0x0";
    r.picture = std::move(box.image);
    return r;
}

GridFillResult FillPhotoGrid(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                             const std::vector<GridPhoto>& photos, const GridFillOptions& options) {
    GridFillResult result;
    const GridGeometry g = layout.gridGeometry();
    const int C = gridColumns(g);
    // The grid is emptied before any thumbnail arrives, so a cancelled fill leaves only the photos
    // it placed.
    grid.clear();
    layout.gridCleared();

    // A caller-supplied maker replaces the default, which reads each photo within the given image
    // limits.
    auto make = options.thumbnail;
    if (!make) {
        make = [limits = options.imageLimits](const GridPhoto& photo, int w, int h) {
            return makeGridThumbnail(photo, w, h, limits);
        };
    }
    const unsigned threads = options.threads ? options.threads : ThumbnailPool::defaultThreads();
    // Without options, the pool's default thread count is used and the look-ahead window is twice
    // that: 4 threads give 8 photos.
    const size_t window = options.window ? options.window : size_t(threads) * 2;
    // A ratio that is not positive, or is infinite or NaN, counts as 1, and a ratio above 8 is
    // capped at 8. A 150-pixel box at ratio 2 asks for 300-pixel thumbnails.
    const double ratio = g.pixelRatio > 0 && std::isfinite(g.pixelRatio) ? std::min(g.pixelRatio, 8.0) : 1.0;
    const int bw = int(std::lround(g.boxWidthPx * ratio)), bh = int(std::lround(g.boxHeightPx * ratio));
    // The workers own their copy of the list: after a cancel they may finish a photo late.
    ThumbnailPool pool(
        photos.size(), [photos, make, bw, bh](size_t k) { return make(photos[k], bw, bh); }, threads, window);

    // Placement starts at 100,100 and steps by the box size plus 200.
    double x = 100, y = 100;
    const size_t n = photos.size();
    for (size_t k = 0; k < n && !result.cancelled; ++k) {
        job.pump();
        if (job.stopNow()) {
            result.cancelled = true;
            break;
        }
        // Short waits with the pump between them keep the window painting and cancel answering.
        std::optional<ThumbResult> thumb;
        while (!(thumb = pool.take(k, std::chrono::milliseconds(25)))) {
            job.pump();
            if (job.stopNow()) {
                result.cancelled = true;
                break;
            }
        }
        // No thumbnail here means the wait loop saw a cancel.
        if (!thumb) break;
        if (!thumb->readable) {
            result.unreadable.push_back(photos[k].path);
        } else {
            ++result.shown;
            startup::PhotoEntry entry;
            entry.photoPath = photos[k].path;
            entry.title = gridCaption(photos[k].title);
            entry.sizeText = std::move(thumb->sizeText);
            entry.infPath = photos[k].path;
            entry.thumbnail = std::move(thumb->picture);
            layout.placeGridPhoto(grid.append(std::move(entry)), x, y);
            // Only readable photos advance the position. After every C-th shown photo, y moves
            // down one row and x returns to 100.
            if (result.shown % C == 0) {
                y = y + g.H0 + g.L0 + 200;
                x = 100;
            } else {
                x = x + g.W0 + 200;
            }
        }
        // The bar advances for each photo taken, readable or not; a single photo goes straight to
        // 100.
        job.setBarValue(n == 1 ? 100 : detail::barShare(double(k + 1), double(n), 100));
    }
    // Workers may still be busy after a cancel; the pool is stopped before the layout is finished.
    pool.stop();
    // One more than the number of shown photos is passed as gridFinish's slot count.
    layout.finishGrid(gridFinish(result.shown + 1, g));
    return result;
}

GridFillResult OpenPhotoFiles(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                              const std::string& photoList, bool muiltPhoto, const GridFillOptions& options) {
    return FillPhotoGrid(grid, layout, job, gridPhotoList(GridJob::Open, photoList, muiltPhoto), options);
}

GridFillResult OpenPhotoList(startup::PhotoList& grid, GridLayout& layout, JobContext& job,
                             const std::string& photoList, const GridFillOptions& options) {
    // The open-list case ignores the flag; every entry is taken as a full path.
    return FillPhotoGrid(grid, layout, job, gridPhotoList(GridJob::OpenPhotoList, photoList, true), options);
}

GridFillResult OpenPhotoFolder(startup::PhotoList& grid, GridLayout& layout, JobContext& job, const std::string& folder,
                               const GridFillOptions& options) {
    bool missing = false;
    std::vector<GridPhoto> photos = gridPhotoList(GridJob::OpenFolder, folder, true, &missing);
    if (missing) {
        // The grid is emptied; container, scroll bar and progress bar stay as they were.
        grid.clear();
        layout.gridCleared();
        GridFillResult r;
        r.folderMissing = true;
        return r;
    }
    return FillPhotoGrid(grid, layout, job, photos, options);
}

std::string unreadablePhotosMessage(const GridFillResult& result) {
    if (result.unreadable.empty()) return {};
    std::string text = messageText(msg::kUnreadablePhotos);
    // A whole folder of bad files still gives a message that fits on the screen.
    constexpr size_t kNamed = 20;
    // At most 20 paths are named. With 25 unreadable photos, 20 are listed, followed by a line
    // counting the other 5.
    for (size_t k = 0; k < result.unreadable.size() && k < kNamed; ++k) text += "\n" + result.unreadable[k];
    if (result.unreadable.size() > kNamed) {
        text += '\n';
        text += messageText(msg::kPhotosNotListed, {std::to_string(result.unreadable.size() - kNamed)});
    }
    return text;
}

JobResult gridJobResult(const GridFillResult& result) {
    // Unreadable photos outrank a cancel, so photos found bad before the cancel are still
    // reported. A missing folder fails with an empty message.
    if (!result.unreadable.empty()) return JobResult::failed(unreadablePhotosMessage(result));
    if (result.cancelled) return JobResult::cancelled();
    if (result.folderMissing) return JobResult::failed({});
    return JobResult::ok();
}

}  // namespace albix::compiler
