/*
 * Builds synthetic inputs for the AVI tests. makeWav lays out a RIFF/WAVE image chunk by chunk,
 * and its flags can drop or distort chunks; patternFrame produces RGB frames with padded rows.
 * File and process helpers wrap the shared run support. md5Hex writes the bytes to a temporary
 * file and hashes it with md5sum.
 */
#include "tests/support/avi/avi_fixtures.h"

#include "platform/bytes/little_endian.h"
#include "tests/support/run/run.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support::avi {

namespace {
using platform::bytes::appendU16;
using platform::bytes::appendU32;
// Appends exactly four characters of the id with no terminator.
void putId(std::vector<uint8_t>& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}
}  // namespace

// Offsets count from dataOffset and are not bounds-checked. For example, first 2, count 3 and
// blockAlign 4 give the bytes from dataOffset+8 up to dataOffset+20.
std::vector<uint8_t> Wav::blocks(size_t first, size_t count, size_t blockAlign) const {
    auto from = bytes.begin() + long(dataOffset + first * blockAlign);
    return std::vector<uint8_t>(from, from + long(count * blockAlign));
}

Wav makeWav(const WavSpec& s) {
    Wav w;
    auto& b = w.bytes;
    // Integer division: 2 channels of 16 bits give 4, while 12-bit samples count as 1 byte.
    uint16_t blockAlign = uint16_t(s.channels * (s.bits / 8));
    putId(b, "RIFF");
    // Placeholder for the RIFF size, patched once the whole image is built.
    appendU32(b, 0);
    putId(b, "WAVE");
    if (s.oddChunkFirst) {
        putId(b, "LIST");
        // Declares 5 bytes but writes six; the sixth is the pad byte an odd chunk size needs.
        appendU32(b, 5);
        b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    if (!s.fmtMissing) {
        putId(b, "fmt ");
        // 40 is the 16-byte basic format plus the 2-byte extension size and the 22-byte extension.
        appendU32(b, s.extensible ? 40 : 16);
        appendU16(b, s.extensible ? 0xFFFE : s.formatTag);
        appendU16(b, s.channels);
        appendU32(b, s.rate);
        // Byte rate is rate × blockAlign, so the defaults give 8000 × 4 = 32000.
        appendU32(b, s.rate * blockAlign);
        appendU16(b, blockAlign);
        appendU16(b, s.bits);
        if (s.extensible) {
            appendU16(b, 22);
            appendU16(b, s.bits);
            appendU32(b, s.channels == 1 ? 4 : 3);
            // subFormat fills the first 32 bits of the 16-byte GUID, and the next line appends the
            // fixed remaining twelve bytes.
            appendU32(b, s.subFormat);
            b.insert(b.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
        }
    }
    if (!s.dataMissing) {
        size_t size = size_t(s.blocks) * blockAlign;
        putId(b, "data");
        // With dataBeyondFile the header claims 1000 bytes more than are written, but dataSize
        // keeps the true size.
        appendU32(b, uint32_t(s.dataBeyondFile ? size + 1000 : size));
        w.dataOffset = b.size();
        w.dataSize = size;
        // Combines position, position/256 and position/65536 so that neighbours and distant runs
        // differ: byte 1 is 7, and byte 256 is (1792+13)&0xFF = 13.
        for (size_t i = 0; i < size; ++i) b.push_back(uint8_t((i * 7 + (i >> 8) * 13 + (i >> 16)) & 0xFF));
        // The pad byte is not counted in dataSize. When dataMissing is set, dataOffset and
        // dataSize stay 0.
        if (size & 1) b.push_back(0);
    }
    // The RIFF size excludes the 8 bytes of "RIFF" plus the size field and includes any pad bytes.
    platform::bytes::writeU32(&b[4], uint32_t(b.size() - 8));
    return w;
}

std::vector<uint8_t> patternFrame(int width, int height, int stride, int frame) {
    // Filled with 0xEE so that bytes between 3 × width and stride stay recognisable.
    std::vector<uint8_t> p(size_t(stride) * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p[size_t(y) * size_t(stride) + size_t(x) * 3];
            // Each channel wraps modulo 256 through the uint8_t cast.
            px[0] = uint8_t(x * 3 + frame * 17);          // R
            px[1] = uint8_t(y * 5 + frame * 29 + 64);     // G
            px[2] = uint8_t((x ^ y) + frame * 41 + 128);  // B
        }
    return p;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunResult run(const std::vector<std::string>& argv) {
    auto r = test_support::runCapture(argv);
    // The started flag of runCapture is dropped; only the exit code and the two streams are kept.
    return RunResult{r.exitCode, std::move(r.out), std::move(r.err)};
}

bool haveProgram(const std::string& name) { return test_support::haveProgram(name); }

std::string md5Hex(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/avi-md5XXXXXX";
    // mkstemp replaces the XXXXXX and creates the file. The descriptor is closed at once because
    // writeFile reopens the file by name.
    int fd = ::mkstemp(name);
    ::close(fd);
    writeFile(name, bytes);
    RunResult r = run({"md5sum", name});
    ::unlink(name);
    // md5sum prints the 32 digest digits first. On failure a fixed text is returned that cannot
    // look like a digest.
    return r.exitCode == 0 ? r.out.substr(0, 32) : "md5sum failed";
}

}  // namespace test_support::avi
