// The conversion driver behind the exported routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mpeg_audio/decoder.h"

namespace sonify {

// Reads like read(2); tests put a failing one here.
using ReadFn = long (*)(int fd, void* buffer, size_t size);

struct ConvertLimits {
    // Largest PCM byte count of one WAV file (its 32-bit size fields).
    uint64_t maxDataBytes = 0xFFFFFFFFull - 36;
    // The input's read routine; nullptr reads the file.
    ReadFn read = nullptr;
};

// Returns one of the SONIFY_* results of sonify.h.
int ConvertMp3ToWav(const char* input, const char* output, int32_t reduction, int32_t convert, int32_t reserved5,
                    int32_t freqLimit, int32_t reserved7, const ConvertLimits& limits = ConvertLimits{});

// "\n Layer II   JOINT  48000   192Kb   12 stereo bands  (CRC)" and the like.
std::string streamSummary(const platform::mpeg_audio::MpegHeader& h, int bitrate);

// Fills the 44-byte header.
void buildWavHeader(uint8_t* header, int rate, int channels, int bits, int type, uint32_t dataBytes);

}  // namespace sonify
