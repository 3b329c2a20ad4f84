#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sumkit/md5.h"

// Feeding the same bytes in pieces chosen by the input must give the one-shot digest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t seed = data[0];
    sumkit::Md5 whole;
    whole.update(data + 1, size - 1);
    auto expected = whole.finish();
    sumkit::Md5 parts;
    std::size_t pos = 1;
    while (pos < size) {
        std::size_t step = 1 + (seed * 31 + pos) % 97;
        if (step > size - pos) step = size - pos;
        parts.update(data + pos, step);
        pos += step;
    }
    if (parts.finish() != expected) std::abort();
    return 0;
}
