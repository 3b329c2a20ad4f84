// Writes one example photo: a vertical gradient between two colours with a large number on it.
// The digits are drawn as seven-segment strokes straight into the pixels, so no font is needed.
//   example-photos OUT.jpg WxH FROM TO NUMBER     (colours as #rrggbb)
#include "platform/system/file_util.h"

#include <vips/vips8>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

bool parseColour(const char* text, Rgb& out) {
    if (!text || text[0] != '#' || std::strlen(text) != 7) return false;
    for (int i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    unsigned long v = std::strtoul(text + 1, nullptr, 16);
    out = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
    return true;
}

bool parseSize(const char* text, int& w, int& h) {
    char tail = 0;
    return text && std::sscanf(text, "%dx%d%c", &w, &h, &tail) == 2 && w >= 16 && h >= 16 && w <= 8000 && h <= 8000;
}

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h) * 3) {}
    void gradient(Rgb top, Rgb bottom) {
        for (int y = 0; y < h_; ++y) {
            auto mix = [&](int a, int b) { return uint8_t(a + (b - a) * y / (h_ - 1)); };
            Rgb c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
            for (int x = 0; x < w_; ++x) set(x, y, c);
        }
    }
    void box(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = std::max(y0, 0); y < std::min(y1, h_); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, w_); ++x) set(x, y, c);
    }
    // One digit in a cell of `cw` x `ch` at (x, y), strokes `t` thick.
    void digit(int d, int x, int y, int cw, int ch, int t, Rgb c) {
        // Segments a..g: top, upper right, lower right, bottom, lower left, upper left, middle.
        static const char* const kLit[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                             "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
        const int mid = y + ch / 2;
        if (d == 1) x -= (cw - t) / 2;  // its strokes in the middle of the cell, not at the right
        for (const char* s = kLit[d]; *s; ++s) {
            switch (*s) {
            case 'a': box(x, y, x + cw, y + t, c); break;
            case 'b': box(x + cw - t, y, x + cw, mid + t / 2, c); break;
            case 'c': box(x + cw - t, mid - t / 2, x + cw, y + ch, c); break;
            case 'd': box(x, y + ch - t, x + cw, y + ch, c); break;
            case 'e': box(x, mid - t / 2, x + t, y + ch, c); break;
            case 'f': box(x, y, x + t, mid + t / 2, c); break;
            case 'g': box(x, mid - t / 2, x + cw, mid + t / 2 + t % 2, c); break;
            }
        }
    }
    // `number` centred, in white over a dark shadow so it reads on any gradient.
    void number(const std::string& digits) {
        // Two fifths of the shorter side, or less so that all digits fit in four fifths of the width.
        const int n = int(digits.size());
        const int fit = w_ * 4 / 5 * 6 / (3 * n + (n - 1));
        const int ch = std::min(std::min(w_, h_) * 2 / 5, fit), cw = ch / 2, t = std::max(ch / 8, 2), gap = cw / 3;
        const int total = int(digits.size()) * cw + int(digits.size() - 1) * gap;
        const int x0 = (w_ - total) / 2, y0 = (h_ - ch) / 2, shadow = std::max(t / 3, 1);
        for (int pass = 0; pass < 2; ++pass) {
            int x = x0 + (pass == 0 ? shadow : 0), y = y0 + (pass == 0 ? shadow : 0);
            Rgb c = pass == 0 ? Rgb{30, 30, 30} : Rgb{255, 255, 255};
            for (char k : digits) {
                digit(k - '0', x, y, cw, ch, t, c);
                x += cw + gap;
            }
        }
    }
    const std::vector<uint8_t>& pixels() const { return px_; }

private:
    void set(int x, int y, Rgb c) {
        uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * 3];
        p[0] = uint8_t(c.r);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.b);
    }
    int w_, h_;
    std::vector<uint8_t> px_;
};

int fail(const std::string& what) {
    std::fprintf(stderr, "example-photos: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return fail("usage: example-photos OUT.jpg WxH #rrggbb #rrggbb NUMBER");
    int w = 0, h = 0;
    Rgb top, bottom;
    if (!parseSize(argv[2], w, h)) return fail(std::string("bad size ") + argv[2] + " (WxH, 16 to 8000)");
    if (!parseColour(argv[3], top) || !parseColour(argv[4], bottom))
        return fail(std::string("bad colour ") + argv[3] + " or " + argv[4] + " (#rrggbb)");
    std::string digits = argv[5];
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return fail("the number is one to four digits");
    if (VIPS_INIT(argv[0])) return fail("cannot start libvips");

    Canvas canvas(w, h);
    canvas.gradient(top, bottom);
    canvas.number(digits);
    void* buf = nullptr;
    size_t size = 0;
    try {
        vips::VImage img = vips::VImage::new_from_memory(const_cast<uint8_t*>(canvas.pixels().data()),
                                                         canvas.pixels().size(), w, h, 3, VIPS_FORMAT_UCHAR);
        img.write_to_buffer(".jpg", &buf, &size, vips::VImage::option()->set("Q", 90));
    } catch (const vips::VError& e) {
        return fail(std::string("cannot encode the photo: ") + e.what());
    }
    std::string err;
    bool ok = platform::system::writeFileAtomic(argv[1], {static_cast<const uint8_t*>(buf), size}, &err);
    g_free(buf);
    if (!ok) return fail("cannot write " + std::string(argv[1]) + ": " + err);
    return 0;
}
