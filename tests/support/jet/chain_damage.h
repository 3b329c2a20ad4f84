#pragma once
// Damage made on purpose to the long-value chains of a Jet 4 file our writer made.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace jet_test {

// Finds the long value whose first piece begins with `marker`, follows its chain to piece `from`
// (0 is the first) and points that piece's next-pointer at piece `to` of the same chain, so the
// chain loops. False when no such chain or piece is found; the file is rewritten in place.
bool loopLongValueChain(const std::filesystem::path& path, const std::vector<uint8_t>& marker, size_t from, size_t to);

}  // namespace jet_test
