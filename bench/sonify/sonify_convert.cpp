// The export as a whole process, for timing beside peer programs that also start, read a file and
// write a WAV: sonify-convert IN OUT.wav (exit status: the export's result).
#include <cstdio>

#include "sonify/sonify.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sonify-convert IN OUT.wav\n");
        return 64;
    }
    return MP3ToWAVA(argv[1], argv[2], 0, 0, 0, 48000, 0);
}
