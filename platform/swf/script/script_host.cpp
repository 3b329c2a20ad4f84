#include "platform/swf/script/script_host.h"

#include "platform/system/file_util.h"

#include <filesystem>

namespace platform::swf {

std::optional<std::vector<uint8_t>> readMovieBeside(const std::string& path, uint64_t maxBytes) {
    // A link beside the movie could lead anywhere: only the file itself is read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || ec) return std::nullopt;
    std::optional<std::string> bytes = platform::system::readFile(path, maxBytes);
    if (!bytes) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace platform::swf
