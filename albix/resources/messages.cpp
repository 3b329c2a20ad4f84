/*
 * Builds a message's shown text: the id must fall inside one of the message blocks, the table
 * entry at id + 100 is fetched, and numbered placeholders are replaced in a single pass.
 */
#include "albix/resources/messages.h"

#include "albix/resources/string_table.h"

namespace albix::resources {

std::string messageText(int id, std::initializer_list<std::string_view> args) {
    // Only the messages' own ids: one past a block is another block's shown text.
    bool known = false;
    for (const MessageBlock& b : kMessageBlocks) known = known || (id >= b.first && id <= b.last);
    if (!known) return {};
    auto text = stringTableEntry(shownMessageId(id));
    if (!text) return {};
    std::string out;
    out.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '%' && i + 1 < text->size() && (*text)[i + 1] >= '1' && (*text)[i + 1] <= '9') {
            // "%1" takes args[0]; a digit past the arguments given, such as "%3" with two
            // arguments, is copied as written.
            const size_t n = size_t((*text)[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace albix::resources
