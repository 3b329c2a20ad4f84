/*
 * Joins photo-list entries with single NUL separators; {"a","b"} gives "a\0b", and an empty list
 * gives an empty string.
 */
#include "tests/support/photolist/nul_list.h"

namespace test_support {

std::string nulJoined(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) s.push_back('\0');
        s += parts[k];
    }
    return s;
}

}  // namespace test_support
