/*
 * Registers the MakeDatabase job in the window's job table. Each time it runs, it copies the
 * album's database name, movie and data key, and one entry per grid photo with its path, size text
 * and whether it is in the selected list. It then passes these, with data file targets sized from
 * the current settings, to MakeDatabase.
 */
#include "albix/app/data_file_creation.h"

#include "albix/compiler/make_database.h"
#include "albix/startup/gui/album_settings.h"
#include "albix/ui/photo_pane.h"

namespace albix::app {

void wireDataFileCreation(albix::ui::Frmmain& window, albix::startup::AlbumState& state,
                          albix::compiler::gui::JobFunctions& f,
                          std::shared_ptr<albix::startup::DataFileServices> services) {
    // Window and state are captured by reference, so both must outlive the table; services is
    // shared, so the lambda keeps it alive.
    f[albix::startup::JobAction::MakeDatabase] = [&window, &state, services](albix::compiler::JobContext& job) {
        const std::string dbname = state.Dbname;
        albix::compiler::MakeDatabaseInputs in;
        in.movie = state.MoiveName;
        in.dataKey = state.DataKey;
        // Grid entries are numbered from 1 through gridCount inclusive.
        for (int i = 1; i <= window.gridCount(); ++i) {
            const auto& e = window.gridPaneEntry(i);
            const auto& photo = window.gridPane().photo(i);
            albix::compiler::DatabaseGridBox box;
            // An entry with no box counts as unselected. A box counts as selected only while its
            // parent is the selected pane's container.
            box.inSelectedList = e.box && e.box->parentWidget() == window.selectPane().container();
            box.tag = photo.photoPath;
            box.sizeText = photo.sizeText;
            in.grid.push_back(std::move(box));
        }
        auto targets = albix::startup::makeJetDataFileTargets(albix::startup::gui::AlbumSettings().maxLongValueBytes());
        return albix::compiler::MakeDatabase(job, in, dbname, *services, *targets);
    };
}

}  // namespace albix::app
