/*
 * Records each output written beside the user's files in the folder of the instance that wrote it,
 * and later removes the hidden temporaries an ended instance left beside those outputs.
 * noteUserOutput finds the instance folder from the work folder, and removeLeftOutputTemporaries
 * reads the same record back during the sweep.
 */
#include "albix/startup/user_outputs.h"

#include "platform/system/file_util.h"
#include "platform/system/process_folder.h"

namespace albix::startup {

namespace fs = std::filesystem;

void noteUserOutput(const std::string& workFolder, const std::string& output) {
    std::string dir = workFolder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const fs::path work(dir);
    if (output.empty() || work.filename() != "iftmp") return;
    const fs::path instance = work.parent_path();
    if (!platform::system::isProcessFolderName(instance.filename().string(), kInstanceFolderPrefix)) return;
    platform::system::recordOutput(instance, output);
}

void removeLeftOutputTemporaries(const fs::path& instanceFolder) {
    for (const fs::path& output : platform::system::recordedOutputs(instanceFolder)) {
        const std::string name = output.filename().string();
        if (name.empty()) continue;
        fs::path dir = output.parent_path();
        if (dir.empty()) dir = "/";
        platform::system::removeStaleTemporaries(dir, [&](const std::string& target) { return target == name; });
    }
}

}  // namespace albix::startup
