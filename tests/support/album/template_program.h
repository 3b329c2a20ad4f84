#pragma once
// A template made by the template program and opened as the album program opens one.

#include "albix/startup/album_state.h"
#include "albix/startup/data_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs the template program `program` to write `tpl` (`args` follow the output name), then reads
// it into `state` (whose DataKey and DataKind the caller sets): the data-file reader takes the
// slots, the key and the music length and copies the preview movie to `preview`, whose stream
// sound format is read after it. Empty when all went well; otherwise what failed.
std::string templateFromProgram(const std::string& program, const std::string& tpl,
                                const std::vector<std::string>& args, const std::string& preview,
                                albix::startup::AlbumState& state, albix::startup::DataFileServices& window);

// The template program's two-slot template: "demo.tpe" in `dir` with slots of 320x240 and 240x320,
// four seconds of movie at 22.05 kHz and music of 0:04, opened into `state` as above with the
// program's own key; the preview movie is "preview.swf" beside it.
std::string twoSlotTemplate(const std::string& program, const std::filesystem::path& dir,
                            albix::startup::AlbumState& state);

}  // namespace test_support
