/*
 * Parses the converter's command line and turns argument lists into hand-over text and back.
 * classifyArgument sorts one argument by its key, and both absoluteArguments and startRequest
 * depend on it. startRequest decides whether a start asks for help, a run, or names something it
 * does not know. joinLines and splitLines carry the arguments as CR LF text.
 */
#include "reelcast/command_line.h"

namespace reelcast {

namespace {

// Only ASCII A to Z are lowered; any other byte, UTF-8 included, passes through unchanged.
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
    // For "/SWF:a.swf" the key is "swf" and the value is "a.swf". An argument of exactly five
    // characters such as "/MP3:" gets an empty value, and one of a single character gets an empty
    // key, which becomes Output.
    std::string key = argument.size() > 1 ? lowerAscii(argument.substr(1, 3)) : std::string();
    a.value = argument.size() > 5 ? argument.substr(5) : std::string();
    // Any key other than swf, mp3 or wav, including a misspelt one, falls through to Output.
    if (key == "swf") a.kind = ArgumentKind::Movie;
    else if (key == "mp3" || key == "wav") a.kind = ArgumentKind::Music;
    else a.kind = ArgumentKind::Output;
    return a;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    // pending is true only while characters follow the last line end, so a text ending in a line
    // end adds no empty line at the end.
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            pending = false;
            // A CR directly followed by LF counts as one line end, so "a\r\nb" gives two lines and
            // "a\n\nb" gives three.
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
    // Index 0 is the program and is left as it is.
    for (size_t i = 1; i < out.size(); ++i) {
        Argument a = classifyArgument(out[i]);
        // Values that begin with '/' are already absolute, and empty values have nothing to
        // resolve.
        if (a.kind == ArgumentKind::StartNow || a.value.empty() || a.value.front() == '/') continue;
        std::string dir = currentDir;
        if (dir.empty() || dir.back() != '/') dir += '/';
        // The five-character prefix is kept, so "/MP3:m.mp3" with the folder "/home/u" becomes
        // "/MP3:/home/u/m.mp3".
        out[i] = out[i].substr(0, 5) + dir + a.value;
    }
    return out;
}

StartRequest startRequest(const std::vector<std::string>& arguments, std::string* unknown) {
    // Help is looked for across every argument first, so a help flag wins even when it comes after
    // an unknown argument.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string lower = lowerAscii(arguments[i]);
        if (lower == "--help" || lower == "-h" || lower == "-?" || lower == "/?" || lower == "/help")
            return StartRequest::Help;
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (classifyArgument(a).kind == ArgumentKind::StartNow) continue;
        // A key and its value: "/" or "-" (not a long "--" option), three characters, a fifth.
        const bool keyed = a.size() >= 5 && (a[0] == '/' || a[0] == '-') && a.compare(0, 2, "--") != 0;
        if (!keyed) {
            if (unknown) *unknown = a;
            return StartRequest::Unknown;
        }
    }
    // A command line with only the program also counts as Run.
    return StartRequest::Run;
}

const char* usageText() {
    return "Usage: reelcast \"/SWF:movie.swf\" [\"/MP3:music\"] [\"/AVI:out.avi\"] [/StartNow]\n"
           "Converts an SWF movie (plain, zlib or LZMA) into AVI parts out001.avi, out002.avi, ... of 1,500\n"
           "frames each, with the movie's own sound or the given music (MP3, or WAV with /WAV:).\n"
           "  /SWF:movie.swf  the movie to convert\n"
           "  /MP3:music      music for the video instead of the movie's own sound\n"
           "  /AVI:out.avi    where the parts go (default: beside the movie, named after it)\n"
           "  /StartNow       start the conversion at once\n"
           "One instance runs per user: a later start hands its job to the running one.\n"
           "With REELCAST_EXIT_WHEN_IDLE set, the program ends when no job is left, prints failures on\n"
           "standard error and exits non-zero unless its jobs converted.\n";
}

}  // namespace reelcast
