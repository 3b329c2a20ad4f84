/*
 * Checks the scrambler key's length first, then each byte's code, and returns the first problem
 * found as a user message that names only a length or a 1-based position, never the key.
 */
#include "albix/startup/data_key.h"

#include "albix/resources/messages.h"

namespace albix::startup {

std::optional<std::string> dataKeyProblem(std::string_view key) {
    if (key.size() != kDataKeyLength) {
        return resources::messageText(resources::msg::kKeyWrongLength, {std::to_string(key.size())});
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        if (c < 32 || c > 126) {
            return resources::messageText(resources::msg::kKeyBadCharacter, {std::to_string(i + 1)});
        }
    }
    return std::nullopt;
}

}  // namespace albix::startup
