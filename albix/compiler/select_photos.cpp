/*
 * Appends random grid photos until the selected list is full. Each pick rebuilds the set of listed
 * paths, so a photo appended on one pick is excluded from the next. Only when every grid photo is
 * already listed may a pick repeat one.
 */
#include "albix/compiler/photo_job_util.h"
#include "albix/compiler/photo_jobs.h"

#include <unordered_set>

namespace albix::compiler {

UnitRandom unitRandom(std::mt19937_64& generator) {
    return [&generator] { return std::generate_canonical<double, 53>(generator); };
}

JobResult SelectPhotos(startup::AlbumModel& album, MainWindowServices& layout, JobContext& job,
                       const UnitRandom& random) {
    const startup::PhotoList& gridList = album.grid();
    const startup::PhotoList& selected = album.selected();
    const int pictureCount = album.album().PictureCount;
    const int grid = gridList.count();
    if (grid < 1) return JobResult::nothing();
    if (selected.count() >= pictureCount) return JobResult::nothing();

    const int missing = pictureCount - selected.count();
    for (int pick = 0; pick < missing; ++pick) {
        // A grid photo is in the list when an entry came from its path (titles may repeat).
        std::unordered_set<std::string> listed;
        for (int j = 1; j <= selected.count(); ++j) listed.insert(selected.at(j).infPath);
        std::vector<int> candidates;
        for (int k = 1; k <= grid; ++k) {
            if (!listed.count(gridList.at(k).photoPath)) candidates.push_back(k);
        }
        double r = random();
        // Values outside [0, 1), NaN included, become 0, which picks the first candidate.
        if (!(r >= 0.0 && r < 1.0)) r = 0.0;
        int chosen;
        if (!candidates.empty()) {
            // The min keeps the index in range as r nears 1. For example, 3 candidates with r =
            // 0.7 give index 2.
            chosen = candidates[std::min(candidates.size() - 1, size_t(r * double(candidates.size())))];
        } else {
            chosen = 1 + std::min(grid - 1, int(r * grid));
        }
        album.appendSelectedFromGrid(chosen);
        layout.SelectCounterRule();
        // The bar spans 0..90 over the picks: with 3 missing, pick 2 gives 90*2/2 = 90.
        if (missing > 1) job.setBarValue(detail::barShare(90.0 * pick, missing - 1, 1));
    }
    layout.ViewRefreshSelect();
    job.setBarValue(100);
    return JobResult::ok();
}

}  // namespace albix::compiler
