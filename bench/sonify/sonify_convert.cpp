// The export as a whole process, for timing beside peer programs that also start, read a file and
// write a WAV, and for comparing outputs of two builds:
//   sonify-convert IN OUT.wav [REDUCTION CONVERT]      (exit status: the export's result)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sonify/sonify.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: sonify-convert IN OUT.wav [REDUCTION CONVERT]\n");
        return 64;
    }
    // A write past the file size limit fails and is reported below rather than ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    const int reduction = argc == 5 ? std::atoi(argv[3]) : 0, convert = argc == 5 ? std::atoi(argv[4]) : 0;
    const int result = MP3ToWAVA(argv[1], argv[2], reduction, convert, 0, 48000, 0);
    if (result == SONIFY_E_WRITE) {
        const int why = errno;
        std::fprintf(stderr, "sonify-convert: cannot write %s: %s\n", argv[2],
                     why == EFBIG ? "file size limit reached" : std::strerror(why));
    }
    return result;
}
