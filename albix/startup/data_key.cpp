#include "albix/startup/data_key.h"

namespace albix::startup {

std::optional<std::string> dataKeyProblem(std::string_view key) {
  if (key.size() != kDataKeyLength) {
    return "The setting DataKey is refused: it must be exactly 9 printable ASCII characters, but it has " +
           std::to_string(key.size()) + " bytes.";
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    if (c < 32 || c > 126) {
      return "The setting DataKey is refused: character " + std::to_string(i + 1) +
             " is not a printable ASCII character (codes 32 to 126).";
    }
  }
  return std::nullopt;
}

}  // namespace albix::startup
