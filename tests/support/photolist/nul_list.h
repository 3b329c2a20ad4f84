#pragma once
// Photo lists as the album program passes them (PhotoList): entries separated by NUL characters.

#include <string>
#include <vector>

namespace test_support {

// The entries joined by single NUL characters, none before the first or after the last.
std::string nulJoined(const std::vector<std::string>& parts);

}  // namespace test_support
