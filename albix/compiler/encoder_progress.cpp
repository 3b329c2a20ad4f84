#include "albix/compiler/encoder_progress.h"

#include <algorithm>
#include <cstdint>

namespace albix::compiler {

namespace {

// Longest line kept: the codec's lines are short; anything longer is no progress line.
constexpr size_t kLongestLine = 512;

bool digitsAt(std::string_view s, size_t& at, uint64_t& value) {
    const size_t from = at;
    value = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - from < 12)
        value = value * 10 + uint64_t(s[at++] - '0');
    return at > from;
}

void skipSpaces(std::string_view s, size_t& at) {
    while (at < s.size() && s[at] == ' ') ++at;
}

}  // namespace

std::optional<double> encoderProgressShare(std::string_view line) {
    size_t at = 0;
    skipSpaces(line, at);
    constexpr std::string_view kFrame = "Frame#";
    if (line.substr(at, kFrame.size()) == kFrame) {
        at += kFrame.size();
        skipSpaces(line, at);
    }
    uint64_t done = 0, total = 0;
    if (!digitsAt(line, at, done) || at >= line.size() || line[at] != '/') return std::nullopt;
    ++at;
    skipSpaces(line, at);
    if (!digitsAt(line, at, total) || total == 0) return std::nullopt;
    // A total that is only an estimate (a stream without one) may be passed.
    return std::min(1.0, double(done) / double(total));
}

void EncoderProgress::feed(std::string_view text) {
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            if (line_.size() < kLongestLine) line_ += c;
            continue;
        }
        if (auto share = encoderProgressShare(line_); share && onShare_) onShare_(*share);
        line_.clear();
    }
}

}  // namespace albix::compiler
