// Photo lists and template lists of any bytes: no crash, and every entry comes from the input's
// text (UTF-16 input grows as UTF-8, so the text is the measure).
#include "albix/startup/list_files.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = albix::startup::listFileText(bytes);
    auto list = albix::startup::parsePhotoList(bytes);
    if (list.PhotoList.size() > text.size()) std::abort();
    if (list.longLine > 0 && !list.PhotoList.empty()) std::abort();
    // Every other path "exists", so both ways of splitting a line are taken.
    bool flip = false;
    auto items = albix::startup::parseTemplateList(bytes, [&](const std::string&) { return flip = !flip; });
    std::string saved = albix::startup::formatTemplateList(items);
    if (items.size() > text.size()) std::abort();
    (void)saved;
    return 0;
}
