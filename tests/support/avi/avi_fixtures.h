#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support::avi {

struct WavSpec {
    uint16_t channels = 2;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t blocks = 8000;
    uint16_t formatTag = 1;
    bool extensible = false;      // WAVE_FORMAT_EXTENSIBLE with the subformat below
    uint16_t subFormat = 1;       // first field of the subformat GUID
    bool oddChunkFirst = false;   // an odd-sized chunk (with its pad byte) before "fmt "
    bool dataBeyondFile = false;  // data size claims more than the file holds
    bool fmtMissing = false;
    bool dataMissing = false;
};

struct Wav {
    std::vector<uint8_t> bytes;
    size_t dataOffset = 0;
    size_t dataSize = 0;
    // The PCM bytes of blocks [first, first + count).
    std::vector<uint8_t> blocks(size_t first, size_t count, size_t blockAlign) const;
};

// A WAV whose every PCM byte differs from its neighbours, so any misplaced byte shows.
Wav makeWav(const WavSpec& layout);

// A top-down RGB frame (3 bytes per pixel, `stride` bytes a row, stride ≥ 3 × width) whose colour
// channels, rows and columns all differ, and which differs from frame to frame.
std::vector<uint8_t> patternFrame(int width, int height, int stride, int frame);

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Starts `argv[0]` (found on PATH) with the given arguments, no shell, and waits for it.
RunResult run(const std::vector<std::string>& argv);
bool haveProgram(const std::string& name);

// MD5 of `bytes` as 32 hexadecimal digits, computed by md5sum.
std::string md5Hex(const std::vector<uint8_t>& bytes);

}  // namespace test_support::avi
