#pragma once
// The window side of the data-file procedures for tests and benchmarks: records the captions and
// messages instead of showing them, and counts the message pumps.

#include "albix/startup/data_file.h"

#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct FakeDataFileServices : albix::startup::DataFileServices {
    std::vector<std::string> messages;
    std::optional<std::string> music, label7;  // the last captions set, none before the first
    int pumps = 0;

    void setMusicLengthCaption(const std::string& text) override { music = text; }
    void setLabel7Caption(const std::string& text) override { label7 = text; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void processMessages() override { ++pumps; }
};

}  // namespace test_support
