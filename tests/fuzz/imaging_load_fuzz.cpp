// Photo files from outside: header, full and reduced decode, a turn and the JPEG encoder must
// give an image or an error, never a crash, and never allocate past the pixel cap.

#include "platform/imaging/image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file = [] {
        platform::imaging::initialise();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("albix-fuzz-imaging-" + std::to_string(::getpid()) + ".img"),
                                    ec);
        });
        return std::filesystem::temp_directory_path() / ("albix-fuzz-imaging-" + std::to_string(::getpid()) + ".img");
    }();
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    platform::imaging::readFileInfo(file);
    platform::imaging::Image im{{4'000'000}};
    if (im.loadResized(file, 17, 13)) im.rotate(4500);
    // The screen-sized decode, at a size from the header (a reduction by 8 when it is large enough).
    im.loadForScreen(file, [](const platform::imaging::FileInfo& i) {
        return std::pair{std::max(1, i.width / 9), std::max(1, i.height / 9)};
    });
    if (im.load(file)) {
        im.crop(1, 1, 5, 5);
        im.grayscale();
        im.encodeJpeg();
    }
    return 0;
}
