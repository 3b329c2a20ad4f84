#pragma once
// How far the MP3 codec has come, read from the progress lines it writes to its standard error
// while it runs: "  1200/9000   (13%)|    0:01/    0:07|..." when encoding and
// "Frame#  1200/9000   128 kbps" when decoding. Lines end in "\r" or "\n"; the text may come in
// pieces of any size.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace albix::compiler {

// The share done (0 to 1) that one line gives: its leading frame count over the frame total;
// nullopt for any other line (a heading, a total not known yet).
std::optional<double> encoderProgressShare(std::string_view line);

class EncoderProgress {
public:
    // `onShare` is told the share of every progress line, in the order they come.
    explicit EncoderProgress(std::function<void(double share)> onShare) : onShare_(std::move(onShare)) {}
    void feed(std::string_view text);

private:
    std::string line_;
    std::function<void(double)> onShare_;
};

}  // namespace albix::compiler
