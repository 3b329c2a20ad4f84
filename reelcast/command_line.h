#pragma once
// The converter's command line: "/SWF:" movie, "/MP3:" (or "/WAV:") music, any other key the
// output, and "/StartNow". An argument's key is its characters 2 to 4 in any case and its value
// starts at the 6th character; the first and fifth characters are not looked at.

#include <string>
#include <vector>

namespace reelcast {

enum class ArgumentKind { StartNow, Movie, Music, Output };

struct Argument {
    ArgumentKind kind = ArgumentKind::Output;
    std::string value;
};

Argument classifyArgument(const std::string& argument);

// Lines of a hand-over text: CR, LF or CR LF ends a line; a last line without an end counts.
std::vector<std::string> splitLines(const std::string& text);

// Every argument followed by CR LF (the text form of a command line).
std::string joinLines(const std::vector<std::string>& arguments);

// The arguments (argument 0 is the program and stays as it is) with every relative movie, music
// or output path made absolute against `currentDir`, so that a receiver in another folder finds
// the same files.
std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments, const std::string& currentDir);

}  // namespace reelcast

namespace reelcast {

// What a start asks for: a run, its usage (--help), or nothing it knows (an argument that is not
// "/StartNow" nor a key and value begun with "/" or "-").
enum class StartRequest { Run, Help, Unknown };
// `unknown` receives the first argument not understood.
StartRequest startRequest(const std::vector<std::string>& arguments, std::string* unknown = nullptr);
// The usage text printed for --help and for an argument that is not understood.
const char* usageText();

// The program's own command line (argument 0 included) is processed at start only when it holds
// at least two arguments after the program.
inline bool processedAtStart(const std::vector<std::string>& arguments) { return arguments.size() >= 3; }

}  // namespace reelcast
