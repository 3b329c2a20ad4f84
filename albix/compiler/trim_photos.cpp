#include "albix/compiler/photo_jobs.h"
#include "albix/resources/messages.h"

#include "albix/compiler/ordered_pool.h"
#include "albix/compiler/photo_job_util.h"
#include "platform/imaging/image.h"
#include "platform/numeric/rounding.h"
#include "platform/system/file_util.h"
#include "platform/system/processors.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;
using detail::samePath;

namespace {

bool parseWhole(const std::string& text, int& out) {
    size_t b = text.find_first_not_of(' ');
    size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

}  // namespace

bool parseSlotSize(const std::string& size, int& width, int& height) {
    size_t x = size.find('x');
    if (x == std::string::npos) return false;
    size_t x2 = size.find('x', x + 1);
    std::string w = size.substr(0, x);
    std::string h = size.substr(x + 1, x2 == std::string::npos ? std::string::npos : x2 - x - 1);
    if (!parseWhole(w, width) || !parseWhole(h, height)) return false;
    return width >= 1 && width <= 32767 && height >= 1 && height <= 32767;
}

namespace {

// A slot whose photo would hold more pixels than the program makes: the slot's size is the cause.
std::string slotTooLarge(const std::string& size, const platform::imaging::Limits& limits) {
    return size + " > " + std::to_string(std::max<uint64_t>(1, limits.maxPixels));
}

// A photo fitted to its slot and written beside its final name, waiting to be renamed over it.
struct PreparedPhoto {
    bool ok = false;
    std::string error;
    std::unique_ptr<platform::system::AtomicFile> file;  // none when dest already is the photo
};

PreparedPhoto preparePhoto(const fs::path& source, const fs::path& dest, const std::string& size,
                           const platform::imaging::Limits& limits) {
    PreparedPhoto out;
    auto fail = [&](const std::string& text) {
        out.error = text;
        out.file.reset();
        return std::move(out);
    };
    auto written = [&](std::span<const uint8_t> bytes) {
        out.file = std::make_unique<platform::system::AtomicFile>(dest);
        if (!out.file->write(bytes)) return fail(messageText(msg::kCannotSavePhoto) + out.file->error());
        // Flushed here, on the worker; the rename in turn then finds nothing left to write.
        ::fsync(out.file->fd());
        out.ok = true;
        return std::move(out);
    };
    int W = 0, H = 0;
    if (!parseSlotSize(size, W, H)) return fail(messageText(msg::kBadSlotSize, {size}));
    if (uint64_t(W) * uint64_t(H) > std::max<uint64_t>(1, limits.maxPixels)) return fail(slotTooLarge(size, limits));
    // Scale so that the photo covers the slot, then keep the middle. Ratios in single
    // precision, as the slot rule has always compared them. Decoding at the reduced size
    // straight away gives the picture of a full load and a resize at a fraction of the work.
    // Where the covering picture would hold more pixels than the photo itself (a slot larger
    // than the photo, or far narrower), the middle is cut out of the photo first and that cut
    // scaled to the slot: the same picture without the large intermediate.
    int newW = W, newH = H;
    bool cutFirst = false;
    double cutLeft = 0, cutTop = 0, cutW = 0, cutH = 0;
    auto cover = [&](const platform::imaging::FileInfo& info) {
        const int w = info.width, h = info.height;
        if (w == W && h == H) return std::pair{W, H};
        const float rw = float(W) / float(w), rh = float(H) / float(h);
        if (rw < rh) {
            newW = std::max(W, int(platform::numeric::roundHalfEven(float(w) * (float(H) / float(h)))));
        } else {
            newH = std::max(H, int(platform::numeric::roundHalfEven(float(h) * (float(W) / float(w)))));
        }
        if (uint64_t(newW) * uint64_t(newH) <= uint64_t(w) * uint64_t(h)) return std::pair{newW, newH};
        cutFirst = true;
        if (rw < rh) {
            cutW = std::clamp(std::round(double(W) * double(h) / double(H)), 1.0, double(w));
            cutH = h;
            cutLeft = std::floor((double(w) - cutW) / 2);
        } else {
            cutW = w;
            cutH = std::clamp(std::round(double(H) * double(w) / double(W)), 1.0, double(h));
            cutTop = std::floor((double(h) - cutH) / 2);
        }
        return std::pair{w, h};
    };
    // One thread per photo: the job runs photos side by side, and the image library's own
    // pool of threads was seen to let a cut-short JPEG pass as whole now and then.
    platform::imaging::OneThreadPerPhoto oneThread;
    platform::imaging::Image image(limits);
    platform::imaging::FileInfo info;
    if (!image.loadResized(source, cover, &info)) return fail(messageText(msg::kCannotReadPhoto) + image.error());

    if (info.width == W && info.height == H && info.format == "jpeg" && info.orientation <= 1) {
        // Already the slot's size (and it decodes): taken as it is, never re-encoded. A file whose
        // tag turns or mirrors it is written again, upright and without the tag; one that says
        // it stands upright already (1) is upright as it is.
        image.release();
        if (samePath(source, dest)) {
            out.ok = true;
            return out;
        }
        std::string why;
        auto bytes = platform::system::readFile(source, 1ull << 30, &why);
        if (!bytes) return fail(messageText(msg::kCannotReadPhoto) + why);
        return written(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    }
    if (cutFirst) {
        if (!image.crop(cutLeft, cutTop, cutW, cutH)) return fail(messageText(msg::kCannotCropPhoto) + image.error());
        if (!image.resize(W, H)) return fail(messageText(msg::kCannotReadPhoto) + image.error());
    } else if (!image.crop(float(newW - W) / 2.0f, float(newH - H) / 2.0f, W, H)) {
        return fail(messageText(msg::kCannotCropPhoto) + image.error());
    }
    if (image.width() != W || image.height() != H) return fail(messageText(msg::kCannotCropPhoto) + image.error());
    auto jpeg = image.encodeJpeg();
    if (!jpeg) return fail(messageText(msg::kCannotSavePhoto) + image.error());
    image.release();
    return written(*jpeg);
}

bool commitPhoto(PreparedPhoto& p, std::string* error) {
    if (!p.ok) {
        if (error) *error = p.error;
        return false;
    }
    if (p.file && !p.file->commit()) {
        if (error) *error = messageText(msg::kCannotSavePhoto) + p.file->error();
        p.file.reset();
        return false;
    }
    p.file.reset();
    return true;
}

// The program keeps freed pixel buffers in the heaps (startup::keepFreedPhotoBuffers), so the
// workers reuse them from photo to photo; what they leave there is handed back when the photos
// are fitted.
class KeptBuffers {
public:
    KeptBuffers() = default;
    ~KeptBuffers() { ::malloc_trim(0); }
    KeptBuffers(const KeptBuffers&) = delete;
    KeptBuffers& operator=(const KeptBuffers&) = delete;
};

}  // namespace

// Each worker holds one decoded photo at a time.
unsigned TrimWorkers() { return platform::system::usableProcessors(); }

bool FitPhotoToSlot(const fs::path& source, const fs::path& dest, const std::string& size, std::string* error,
                    const platform::imaging::Limits& limits) {
    PreparedPhoto p = preparePhoto(source, dest, size, limits);
    return commitPhoto(p, error);
}

JobResult TrimPhotos(startup::AlbumModel& album, JobContext& job, const platform::imaging::Limits& limits) {
    const startup::AlbumState& state = album.album();
    startup::PhotoList& list = album.selected();
    const int n = std::max(0, std::min(list.count(), int(state.PictureCount)));
    if (n > 0 && !fs::path(state.WorkFolder).is_absolute()) {
        list.filesRewritten();
        return JobResult::failed(messageText(msg::kNoWorkFolder));
    }
    std::vector<fs::path> dest(size_t(n) + 1);
    const fs::path work = state.WorkFolder;
    for (int i = 1; i <= n; ++i) dest[size_t(i)] = work / (std::to_string(i) + ".jpg");

    // A source that is another slot's destination (entries exchanged after an earlier trim)
    // would be overwritten before its turn: copy it aside first.
    std::map<int, fs::path> staged;
    auto dropStaged = [&](int from, int writtenUpTo) {
        for (auto it = staged.lower_bound(from); it != staged.end(); ++it) {
            startup::PhotoEntry e = list.at(it->first);
            bool overwritten = false;
            for (int k = 1; k <= writtenUpTo; ++k) overwritten = overwritten || samePath(e.photoPath, dest[size_t(k)]);
            if (overwritten) {
                // Its old file now holds another photo; the staged copy is the entry's photo.
                e.photoPath = it->second.string();
                list.replace(it->first, std::move(e));
            } else {
                std::error_code ec;
                fs::remove(it->second, ec);
            }
        }
    };
    for (int i = 1; i <= n; ++i) {
        fs::path src = list.at(i).photoPath;
        if (samePath(src, dest[size_t(i)])) continue;
        bool atRisk = false;
        for (int k = 1; k <= n; ++k) atRisk = atRisk || (k != i && samePath(src, dest[size_t(k)]));
        if (!atRisk) continue;
        std::string why;
        auto name = platform::system::reserveUniqueName(work, "slot", ".jpg", &why);
        std::error_code ec;
        if (!name || !fs::copy_file(src, *name, fs::copy_options::overwrite_existing, ec)) {
            if (name) fs::remove(*name, ec);
            dropStaged(0, 0);
            list.filesRewritten();
            return JobResult::failed(messageText(msg::kCannotCopyPhoto) + src.string() +
                                     (name ? "" : " (" + why + ")"));
        }
        staged[i] = *name;
    }

    // What each photo is fitted from and to. With every at-risk source staged, no photo reads a
    // file another one writes, so they can be fitted side by side; each result waits beside its
    // destination and is renamed into place in list order, so the files, the entries, the bar
    // and the first failure come out as one after another.
    struct Slot {
        fs::path src, dest;
        std::string size;
    };
    std::vector<Slot> slots(size_t(n) + 1);
    for (int i = 1; i <= n; ++i) {
        auto st = staged.find(i);
        slots[size_t(i)].src = st != staged.end() ? st->second : fs::path(list.at(i).photoPath);
        slots[size_t(i)].dest = dest[size_t(i)];
        slots[size_t(i)].size = size_t(i) <= state.CropSize.size() ? state.CropSize[size_t(i) - 1] : std::string();
    }
    // A slot larger than any photo the program makes is the template's fault, named before any
    // photo is touched.
    for (int i = 1; i <= n; ++i) {
        int W = 0, H = 0;
        if (parseSlotSize(slots[size_t(i)].size, W, H) &&
            uint64_t(W) * uint64_t(H) > std::max<uint64_t>(1, limits.maxPixels)) {
            dropStaged(0, 0);
            list.filesRewritten();
            return JobResult::failed(messageText(msg::kTemplateSlotUnreadable, {std::to_string(i)}) + ": " +
                                     slotTooLarge(slots[size_t(i)].size, limits));
        }
    }
    KeptBuffers kept;
    using Pool = OrderedPool<PreparedPhoto>;
    const unsigned threads = TrimWorkers();
    std::unique_ptr<Pool> pool;
    int poolFrom = 1;  // the pool's item 0
    auto startPool = [&](int from) {
        poolFrom = from;
        std::vector<Slot> rest(slots.begin() + from, slots.end());
        pool = std::make_unique<Pool>(
            rest.size(),
            [rest, limits](size_t k) { return preparePhoto(rest[k].src, rest[k].dest, rest[k].size, limits); },
            Pool::Options{threads, size_t(threads) * 2, false});
    };
    // A cancel or failure lets the running photos finish and removes what they wrote.
    auto stopPool = [&] {
        if (pool) pool->stopAndWait();
        pool.reset();
    };
    auto cancelled = [&](int from, int writtenUpTo) {
        stopPool();
        dropStaged(from, writtenUpTo);
        list.filesRewritten();
        return JobResult::cancelled();
    };

    for (int i = 1; i <= n; ++i) {
        job.pump();
        if (job.stopNow()) return cancelled(i, i - 1);
        if (!pool) startPool(i);
        // Short waits with the pump between them keep the window painting and cancel answering.
        std::optional<PreparedPhoto> prepared;
        while (!(prepared = pool->take(size_t(i - poolFrom), std::chrono::milliseconds(25)))) {
            job.pump();
            if (job.stopNow()) return cancelled(i, i - 1);
        }
        std::string why;
        if (!prepared->ok) {
            // Fitted once more with nothing beside it: the image library's messages are shared
            // between threads, so only a lone run reports this photo's own.
            stopPool();
            prepared = preparePhoto(slots[size_t(i)].src, slots[size_t(i)].dest, slots[size_t(i)].size, limits);
        }
        if (!commitPhoto(*prepared, &why)) {
            stopPool();
            dropStaged(i, i - 1);
            list.filesRewritten();
            return JobResult::failed(messageText(msg::kPhotoFailed, {std::to_string(i), why}));
        }
        startup::PhotoEntry entry = list.at(i);
        entry.photoPath = dest[size_t(i)].string();
        entry.title = std::to_string(i);
        entry.sizeText = slots[size_t(i)].size;
        list.replace(i, std::move(entry));
        if (auto st = staged.find(i); st != staged.end()) {
            std::error_code ec;
            fs::remove(st->second, ec);
            staged.erase(st);
        }
        job.setBarValue(detail::barShare(i, n, 90));
        if (job.stopNow()) return cancelled(i + 1, i);
    }
    stopPool();
    list.filesRewritten();
    job.setBarValue(100);
    return JobResult::ok();
}

}  // namespace albix::compiler
