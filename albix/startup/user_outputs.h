#pragma once
// Outputs beside the user's files (the album movie, the self-running program) are written through
// a hidden temporary in the same folder. A program killed while it writes one leaves that
// temporary behind, so each instance notes its outputs in its own folder (the work folder's
// parent), and the next start, sweeping the folders of ended instances, removes what they left.

#include <filesystem>
#include <string>

namespace albix::startup {

// Each running instance's work folder ("iftmp") lies in a folder of its own under the user's
// private root, named with this prefix and the instance's process number.
inline constexpr const char* kInstanceFolderPrefix = "work-";

// Notes `output` in the folder of the instance whose work folder is `workFolder`; nothing for a
// work folder that is not one of an instance folder.
void noteUserOutput(const std::string& workFolder, const std::string& output);

// For the sweep of an ended instance's folder: removes the temporaries left beside the outputs it
// noted (only this user's, and only those no writer holds).
void removeLeftOutputTemporaries(const std::filesystem::path& instanceFolder);

}  // namespace albix::startup
