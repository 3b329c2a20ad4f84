// The configured scrambler key: exactly 9 single-byte printable characters (codes 32..126).
// The key is never written to a log or shown; messages name only what is wrong with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace albix::startup {

inline constexpr std::size_t kDataKeyLength = 9;

// Empty when the key is usable, otherwise a message for the user that does not reveal the key.
std::optional<std::string> dataKeyProblem(std::string_view key);

}  // namespace albix::startup
