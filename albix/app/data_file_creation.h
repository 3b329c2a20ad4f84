#pragma once
// The data file creation job ("MAKEDB") over the main window's photo grid.

#include "albix/compiler/gui/progress_window.h"
#include "albix/startup/album_state.h"
#include "albix/startup/data_file.h"
#include "albix/ui/main_window.h"

#include <memory>

namespace albix::app {

// Slot photos are the grid boxes that sit in the selected list's container; their Tag holds
// "<position>,<length>". A failure shows its message under the caption "ERROR".
void wireDataFileCreation(albix::ui::Frmmain& window, albix::startup::AlbumState& state,
                          albix::compiler::gui::JobFunctions& f,
                          std::shared_ptr<albix::startup::DataFileServices> services);

}  // namespace albix::app
