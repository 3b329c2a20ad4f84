#include "reelcast/command_line.h"

namespace reelcast {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

Argument classifyArgument(const std::string& argument) {
    Argument a;
    if (lowerAscii(argument) == "/startnow") {
        a.kind = ArgumentKind::StartNow;
        return a;
    }
    std::string key = argument.size() > 1 ? lowerAscii(argument.substr(1, 3)) : std::string();
    a.value = argument.size() > 5 ? argument.substr(5) : std::string();
    if (key == "swf") a.kind = ArgumentKind::Movie;
    else if (key == "mp3" || key == "wav") a.kind = ArgumentKind::Music;
    else a.kind = ArgumentKind::Output;
    return a;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            pending = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending) lines.push_back(current);
    return lines;
}

std::string joinLines(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) {
        text += a;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments, const std::string& currentDir) {
    std::vector<std::string> out = arguments;
    for (size_t i = 1; i < out.size(); ++i) {
        Argument a = classifyArgument(out[i]);
        if (a.kind == ArgumentKind::StartNow || a.value.empty() || a.value.front() == '/') continue;
        std::string dir = currentDir;
        if (dir.empty() || dir.back() != '/') dir += '/';
        out[i] = out[i].substr(0, 5) + dir + a.value;
    }
    return out;
}

}  // namespace reelcast
