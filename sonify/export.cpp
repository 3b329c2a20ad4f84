// The library's exported routine, under both of its names.
#define SONIFY_BUILDING 1
#include "sonify/sonify.h"

#include "sonify/convert.h"

extern "C" {

SONIFY_API int32_t SONIFY_CALL MP3ToWAVA(const char* input, const char* output, int32_t reduction, int32_t convert,
                                         int32_t reserved5, int32_t freqLimit, int32_t reserved7) {
    return sonify::ConvertMp3ToWav(input, output, reduction, convert, reserved5, freqLimit, reserved7);
}

#ifdef _WIN32
// The module definition file exports this entry point under the second name as well.
#else
SONIFY_API int32_t MP3ToWAVW(const char* input, const char* output, int32_t reduction, int32_t convert,
                             int32_t reserved5, int32_t freqLimit, int32_t reserved7)
    __attribute__((alias("MP3ToWAVA")));
#endif
}
