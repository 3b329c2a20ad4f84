#pragma once
// A template movie made from nothing: one DefineBitsJPEG2 photo slot per size (a placeholder JPEG
// of exactly that size), each photo shown in turn on a rectangle with a simple move and fade, and
// a sound stream of MP3 frames that LAME encodes from a generated tone. The slots are laid out the
// way the album build expects them: a long tag header, the character id, the FF D9 FF D8 pair,
// then the JPEG, whose first byte is the slot's position.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace template_movie {

struct SlotSize {
    int width = 0, height = 0;
};

struct SlotPlacement {
    uint32_t position = 0;           // 1-based position of the placeholder JPEG's first byte
    uint32_t placeholderLength = 0;  // bytes of that JPEG
    std::string size;                // "<width>x<height>"
};

struct MoviePlan {
    std::vector<SlotSize> slots;
    double seconds = 0;  // 0: three seconds per photo
    int rateCode = 2;    // 1 11.025, 2 22.05, 3 44.1 kHz
    bool stereo = false;
    int framesPerSecond = 12;
    std::string lameProgram = "lame";
};

struct GeneratedMovie {
    std::vector<uint8_t> movie;  // the uncut movie
    std::vector<SlotPlacement> slots;
    int frameCount = 0;
    int soundBlocks = 0;
};

// "640x480,480x640" into sizes (each 1 to 8192 pixels); nullopt for anything else.
std::optional<std::vector<SlotSize>> parseSlots(const std::string& text);
// "11.025", "22.05" or "44.1" into its rate code.
std::optional<int> parseRate(const std::string& text);

// Builds the movie; nullopt (and `error`) when LAME is missing or fails.
std::optional<GeneratedMovie> generateTemplateMovie(const MoviePlan& plan, std::string* error = nullptr);

// A baseline JPEG of exactly width x height: a soft gradient whose colours follow `seed`.
std::vector<uint8_t> makeJpeg(int width, int height, uint32_t seed, int quality = 80);

// The chunks the template stores: the movie cut at every slot's placeholder JPEG.
std::vector<std::vector<uint8_t>> cutAtSlots(const GeneratedMovie& movie);

}  // namespace template_movie
