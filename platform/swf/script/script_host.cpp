#include "platform/swf/script/script_host.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::swf {

std::optional<std::vector<uint8_t>> readMovieBeside(const std::string& path, uint64_t maxBytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    uintmax_t size = ec ? 0 : fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(st) || size > maxBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace platform::swf
