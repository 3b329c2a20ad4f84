#include "albix/compiler/photo_job_util.h"
#include "albix/compiler/photo_jobs.h"

#include <unordered_set>

namespace albix::compiler {

UnitRandom unitRandom(std::mt19937_64& generator) {
    return [&generator] { return std::generate_canonical<double, 53>(generator); };
}

JobResult SelectPhotos(MainWindowServices& window, const startup::AlbumState& state, JobContext& job,
                       const UnitRandom& random) {
    const int grid = window.gridCount();
    if (grid < 1) return JobResult::nothing();
    if (window.selectedCount() >= state.PictureCount) return JobResult::nothing();

    const int missing = state.PictureCount - window.selectedCount();
    for (int pick = 0; pick < missing; ++pick) {
        // A grid photo is in the list when an entry came from its path (titles may repeat).
        std::unordered_set<std::string> listed;
        for (int j = 1; j <= window.selectedCount(); ++j) listed.insert(window.selectedEntry(j).entryPath);
        std::vector<int> candidates;
        for (int k = 1; k <= grid; ++k) {
            if (!listed.count(window.gridEntry(k).photoPath)) candidates.push_back(k);
        }
        double r = random();
        if (!(r >= 0.0 && r < 1.0)) r = 0.0;
        int chosen;
        if (!candidates.empty()) {
            chosen = candidates[std::min(candidates.size() - 1, size_t(r * double(candidates.size())))];
        } else {
            chosen = 1 + std::min(grid - 1, int(r * grid));
        }
        window.appendSelectedFromGrid(chosen);
        window.SelectCounterRule();
        if (missing > 1) job.setBarValue(detail::barShare(90.0 * pick, missing - 1, 1));
    }
    window.ViewRefreshSelect();
    job.setBarValue(100);
    return JobResult::ok();
}

}  // namespace albix::compiler
