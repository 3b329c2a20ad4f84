// swf-actions MOVIE.swf...
// One line per movie: name, "subset" or "other", the timeline action codes (hex), then button
// action codes, "init" for DoInitAction, "abc" for bytecode, "damaged".

#include "platform/swf/actions/timeline_actions.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/system/file_util.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace platform::swf;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: swf-actions MOVIE.swf...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        // The file is read with a 512 MiB cap. When the read fails, `error` holds the reason and
        // the movie is not inflated.
        auto bytes = platform::system::readFile(argv[i], size_t(512) << 20, &error);
        std::vector<uint8_t> file;
        if (bytes) file.assign(bytes->begin(), bytes->end());
        // The inflated movie image is held to the same 512 MiB cap.
        auto image = bytes ? inflateMovie(file, size_t(512) << 20, &error) : std::nullopt;
        if (!image) {
            std::printf("%s\terror\t%s\n", argv[i], error.c_str());
            // The failure is recorded in the exit status, but the remaining movies are still
            // listed.
            status = 1;
            continue;
        }
        auto s = script::summarizeScripts(*image);
        std::string line = std::string(argv[i]) + (s.timelineSubsetOnly() ? "\tsubset\t" : "\tother\t");
        // "%02x " needs three characters plus the terminator, and a byte always prints as exactly
        // two hex digits.
        char hex[4];
        for (uint8_t c : s.codes) {
            std::snprintf(hex, sizeof hex, "%02x ", c);
            line += hex;
        }
        line += "\tbuttons:";
        for (uint8_t c : s.buttonCodes) {
            // The leading space keeps each button code apart from "buttons:" and from the code
            // before it.
            std::snprintf(hex, sizeof hex, " %02x", c);
            line += hex;
        }
        if (s.initActions) line += "\tinit";
        if (s.bytecode) line += "\tabc";
        if (s.damaged) line += "\tdamaged";
        std::printf("%s\n", line.c_str());
    }
    return status;
}
