/*
 * Encodes a width x height RGB gradient into an in-memory JPEG with libjpeg and returns a copy of
 * the encoded bytes. The seed picks the three base colours, so different seeds give different
 * pictures at the same size.
 */
#include "template_movie.h"

#include <cstdio>
#include <jpeglib.h>

namespace template_movie {

std::vector<uint8_t> makeJpeg(int width, int height, uint32_t seed, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `mem` itself and sets `size` when compression finishes, which is
    // why the buffer is copied out and released with free at the end.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Base colours low enough that the gradient never runs past 255.
    const int r0 = int(seed * 53 % 160) + 30, g0 = int(seed * 97 % 160) + 30, b0 = int(seed * 151 % 160) + 30;
    std::vector<uint8_t> row(size_t(width) * 3);
    // jpeg_write_scanlines advances next_scanline, and this loop writes one row per call.
    while (c.next_scanline < c.image_height) {
        int y = int(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3 + 0] = uint8_t((r0 + x * 60 / width) & 0xFF);
            row[size_t(x) * 3 + 1] = uint8_t((g0 + y * 60 / height) & 0xFF);
            row[size_t(x) * 3 + 2] = uint8_t((b0 + (x + y) * 30 / (width + height)) & 0xFF);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied before jpeg_destroy_compress and the free, because after those calls
    // `mem` no longer holds them.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

}  // namespace template_movie
