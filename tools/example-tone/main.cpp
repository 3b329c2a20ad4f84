// Writes the example music: a gentle tune of plucked notes over a soft chord, 44.1 kHz stereo,
// 16-bit PCM, so that the music list has something that sounds like music.
//   example-tone OUT.wav SECONDS     (1 to 600 seconds)
#include "platform/bytes/little_endian.h"
#include "platform/system/file_util.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::bytes::appendU16;
using platform::bytes::appendU32;

int fail(const std::string& what) {
    std::fprintf(stderr, "example-tone: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: example-tone OUT.wav SECONDS");
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (!end || *end || !(seconds >= 1 && seconds <= 600)) return fail("the length is 1 to 600 seconds");

    constexpr int kRate = 44100, kChannels = 2;
    const uint32_t frames = uint32_t(seconds * kRate);
    const uint32_t dataBytes = frames * kChannels * 2;
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    w.reserve(44 + dataBytes);
    appendU32(w, 36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    appendU32(w, 16);
    appendU16(w, 1);
    appendU16(w, kChannels);
    appendU32(w, kRate);
    appendU32(w, kRate * kChannels * 2);
    appendU16(w, kChannels * 2);
    appendU16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    appendU32(w, dataBytes);

    // A major-key tune, two notes a second, over the chord of its bar (semitones above A3).
    static const int kTune[16] = {4, 7, 11, 7, 9, 12, 16, 12, 7, 11, 14, 11, 4, 7, 12, 16};
    static const int kChord[4] = {-5, 0, -3, -5};
    auto hz = [](int semitone) { return 220.0 * std::pow(2.0, semitone / 12.0); };
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const int note = int(t * 2);
        const double since = t - note / 2.0;
        const double f = hz(kTune[note % 16]), root = hz(kChord[(note / 4) % 4]);
        const double pluck = std::exp(-since * 5) * std::sin(2 * M_PI * f * t);
        const double pad = 0.5 * std::sin(2 * M_PI * root * t) + 0.3 * std::sin(2 * M_PI * root * 1.5 * t);
        // Fades in and out over half a second at the ends.
        const double edge = std::min({1.0, t * 2, (seconds - t) * 2});
        const double left = edge * (0.45 * pluck + 0.18 * pad), right = edge * (0.35 * pluck + 0.22 * pad);
        appendU16(w, uint16_t(int16_t(std::lround(left * 32767))));
        appendU16(w, uint16_t(int16_t(std::lround(right * 32767))));
    }
    std::string err;
    if (!platform::system::writeFileAtomic(argv[1], w, &err))
        return fail("cannot write " + std::string(argv[1]) + ": " + err);
    return 0;
}
