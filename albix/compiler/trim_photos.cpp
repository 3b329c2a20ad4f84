#include "albix/compiler/photo_jobs.h"

#include "albix/compiler/photo_job_util.h"
#include "platform/imaging/image.h"
#include "platform/system/file_util.h"

#include <charconv>
#include <map>

namespace albix::compiler {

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

} // namespace

bool parseSlotSize(const std::string& size, int& width, int& height) {
    size_t x = size.find('x');
    if (x == std::string::npos) return false;
    size_t x2 = size.find('x', x + 1);
    std::string w = size.substr(0, x);
    std::string h = size.substr(x + 1, x2 == std::string::npos ? std::string::npos : x2 - x - 1);
    if (!parseWhole(w, width) || !parseWhole(h, height)) return false;
    return width >= 1 && width <= 32767 && height >= 1 && height <= 32767;
}

bool FitPhotoToSlot(const fs::path& source, const fs::path& dest, const std::string& size, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    int W = 0, H = 0;
    if (!parseSlotSize(size, W, H)) return fail("模板的照片尺寸无法识别: \"" + size + "\"");
    std::string why;
    auto info = platform::imaging::readFileInfo(source, &why);
    if (!info) return fail("无法读取照片: " + why);
    const int w = info->width, h = info->height;

    if (w == W && h == H && info->format == "jpeg") {
        // Already the slot's size: the photo is only checked, never re-encoded.
        platform::imaging::Image check;
        if (!check.load(source)) return fail("无法读取照片: " + check.error());
        if (samePath(source, dest)) return true;
        auto bytes = platform::system::readFile(source, 1ull << 30, &why);
        if (!bytes) return fail("无法读取照片: " + why);
        if (!platform::system::writeFileAtomic(
                dest, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &why)) {
            return fail("无法保存照片: " + why);
        }
        return true;
    }

    // Scale so that the photo covers the slot, then keep the middle. Ratios in single
    // precision, as the slot rule has always compared them.
    const float rw = float(W) / float(w), rh = float(H) / float(h);
    int newW = W, newH = H;
    if (rw < rh) {
        float s = float(H) / float(h);
        newW = std::max(W, int(std::nearbyint(float(w) * s)));
    } else {
        float s = float(W) / float(w);
        newH = std::max(H, int(std::nearbyint(float(h) * s)));
    }
    platform::imaging::Image image;
    // Decoding at the reduced size straight away gives the same picture as a full load and a
    // resize, at a fraction of the work.
    if (!image.loadResized(source, newW, newH)) return fail("无法读取照片: " + image.error());
    if (!image.crop(float(newW - W) / 2.0f, float(newH - H) / 2.0f, W, H) || image.width() != W ||
        image.height() != H) {
        return fail("无法裁切照片: " + image.error());
    }
    if (!image.saveJpeg(dest)) return fail("无法保存照片: " + image.error());
    return true;
}

JobResult TrimPhotos(MainWindowServices& window, const startup::AlbumState& state, JobContext& job) {
    const int n = std::max(0, std::min(window.selectedCount(), int(state.PictureCount)));
    if (n > 0 && !fs::path(state.WorkFolder).is_absolute()) {
        window.ReShowSelectPhoto();
        return JobResult::failed("没有临时文件夹");
    }
    std::vector<fs::path> dest(size_t(n) + 1);
    const fs::path work = state.WorkFolder;
    for (int i = 1; i <= n; ++i) dest[size_t(i)] = work / (std::to_string(i) + ".jpg");

    // A source that is another slot's destination (entries exchanged after an earlier trim)
    // would be overwritten before its turn: copy it aside first.
    std::map<int, fs::path> staged;
    auto dropStaged = [&](int from, int writtenUpTo) {
        for (auto it = staged.lower_bound(from); it != staged.end(); ++it) {
            SelectedEntry e = window.selectedEntry(it->first);
            bool overwritten = false;
            for (int k = 1; k <= writtenUpTo; ++k) overwritten = overwritten || samePath(e.photoPath, dest[size_t(k)]);
            if (overwritten) {
                // Its old file now holds another photo; the staged copy is the entry's photo.
                e.photoPath = it->second.string();
                window.setSelectedEntry(it->first, e);
            } else {
                std::error_code ec;
                fs::remove(it->second, ec);
            }
        }
    };
    for (int i = 1; i <= n; ++i) {
        fs::path src = window.selectedEntry(i).photoPath;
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
            window.ReShowSelectPhoto();
            return JobResult::failed("无法复制照片: " + src.string() + (name ? "" : " (" + why + ")"));
        }
        staged[i] = *name;
    }

    for (int i = 1; i <= n; ++i) {
        job.pump();
        if (job.stopNow()) {
            dropStaged(i, i - 1);
            window.ReShowSelectPhoto();
            return JobResult::cancelled();
        }
        SelectedEntry entry = window.selectedEntry(i);
        std::string size = size_t(i) <= state.CropSize.size() ? state.CropSize[size_t(i) - 1] : std::string();
        auto st = staged.find(i);
        fs::path src = st != staged.end() ? st->second : fs::path(entry.photoPath);
        std::string why;
        if (!FitPhotoToSlot(src, dest[size_t(i)], size, &why)) {
            dropStaged(i, i - 1);
            window.ReShowSelectPhoto();
            return JobResult::failed("第 " + std::to_string(i) + " 张照片: " + why);
        }
        entry.photoPath = dest[size_t(i)].string();
        entry.title = std::to_string(i);
        entry.sizeText = size;
        window.setSelectedEntry(i, entry);
        if (st != staged.end()) {
            std::error_code ec;
            fs::remove(st->second, ec);
            staged.erase(st);
        }
        job.setBarValue(detail::barShare(i, n, 90));
        if (job.stopNow()) {
            dropStaged(i + 1, i);
            window.ReShowSelectPhoto();
            return JobResult::cancelled();
        }
    }
    window.ReShowSelectPhoto();
    job.setBarValue(100);
    return JobResult::ok();
}

} // namespace albix::compiler
