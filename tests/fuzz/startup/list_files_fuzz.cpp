// Photo lists and template lists of any bytes: no crash, every entry comes from the input's text
// (UTF-16 input grows as UTF-8, so the text is the measure), and lines put aside survive a save.
#include "albix/startup/list_files.h"

#include <algorithm>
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
    // Read for a dialog, every line that is not blank is an item or kept aside, and saving keeps
    // what was put aside: read again, the saved list puts the same lines aside.
    flip = false;
    auto dialog = albix::startup::readTemplateList(bytes, [&](const std::string&) { return flip = !flip; });
    if (dialog.itemLines.size() != dialog.items.size()) std::abort();
    const std::string kept = albix::startup::formatTemplateList({}, dialog.unshown);
    // (A text that starts with a byte-order mark is read by that mark.)
    const std::string_view head(kept.data(), std::min<size_t>(kept.size(), 3));
    if (head == "\xEF\xBB\xBF" || head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return 0;
    auto again = albix::startup::readTemplateList(kept, [](const std::string&) { return false; });
    if (!again.items.empty() || again.unshown.size() != dialog.unshown.size()) std::abort();
    return 0;
}
