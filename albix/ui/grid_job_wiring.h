#pragma once
// The photo grid's filling jobs ("OPEN", "OPENPHOTOLIST", "OPENFOLDER") in the job table, over
// the main window's grid. Photos that could not be read are named in one message at the end.

#include "albix/compiler/gui/progress_window.h"
#include "albix/startup/album_state.h"

namespace albix::ui {

class Frmmain;

// The window and the state must outlive the table's use.
void wireGridJobs(Frmmain& window, albix::startup::AlbumState& state, albix::compiler::gui::JobFunctions& f);

}  // namespace albix::ui
