#pragma once
// What a job is checked for before anything of it is decoded or written, so that it is refused at
// once with the real cause instead of after the codec ran or the whole movie was drawn: its
// music file, and the place of every part it will write (the folder, what already stands at
// each part's name, and whether a part would replace the movie or the music).

#include <cstdint>
#include <string>

namespace reelcast {

class TSWFFile;

// Why `music` cannot be used as the job's music (missing, empty, a folder, a pipe or device, not
// readable), naming the file; "" when it can.
std::string musicRefusal(const std::string& music);

// Why the parts of `job` cannot be written for a movie of `frames` frames, naming the part or
// folder at fault; "" when every part's place can take it.
std::string outputRefusal(const TSWFFile& job, int64_t frames);

// The music's refusal, else the output's; "" when neither.
std::string jobRefusal(const TSWFFile& job, int64_t frames);

}  // namespace reelcast
