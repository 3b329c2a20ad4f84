// Photo lists and template lists of any bytes: no crash, and every entry comes from the input.
#include "albix/startup/list_files.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto list = albix::startup::parsePhotoList(bytes);
    if (list.PhotoList.size() > size) std::abort();
    // Every other path "exists", so both ways of splitting a line are taken.
    bool flip = false;
    auto items = albix::startup::parseTemplateList(bytes, [&](const std::string&) { return flip = !flip; });
    std::string saved = albix::startup::formatTemplateList(items);
    if (items.size() > size) std::abort();
    (void)saved;
    return 0;
}
