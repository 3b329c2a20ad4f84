#pragma once
// Fills the progress window's job table with the album jobs, over the main window and the album
// state. Failed jobs show their message under the program's error caption; a cancel shows nothing.

#include "albix/startup/album_state.h"
#include "albix/ui/main_window.h"

#include <functional>
#include <string>

namespace albix::app {

struct JobPrograms {
    // The LAME program to run (read when a music job starts). Default: from the settings.
    std::function<std::string()> lameProgram;
    // The projector written at the head of self-running albums. Default: from the settings,
    // a bare name taken from the album's AppFolder.
    std::function<std::string(const std::string& appFolder)> projectorProgram;
};

// The window and the state must outlive the table's use.
void wireJobs(albix::ui::Frmmain& window, albix::startup::AlbumState& state, JobPrograms programs = {});

}  // namespace albix::app
