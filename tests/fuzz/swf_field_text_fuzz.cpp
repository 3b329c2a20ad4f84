// Any bytes as a text field's markup (UTF-8 or one byte a character), read into paragraphs and
// laid out in the system fonts.
#include "platform/swf/text/text_layout.h"

using namespace platform::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u32string text;
    for (size_t i = 0; i < size; ++i) text.push_back(char32_t(data[i]));
    EditText field;
    auto paragraphs = parseFieldText(text, size % 2 == 0, field, 4096);
    (void)plainText(paragraphs);
    field.paragraphs = std::move(paragraphs);
    field.wordWrap = size % 3 == 0;
    const double scale = size % 5 == 0 ? 0.5 : 1 / 20.0;
    DeviceTextLayout t =
        layoutDeviceText(field, scale, int(size % 400) - 20,
                         [](const EditText::Style& st, char32_t c) { return deviceFaceFor(st, nullptr, c); });
    for (const auto& line : t.lines)
        for (const auto& g : line.glyphs)
            if (g.face) (void)g.face->mask(g.code, g.px, int(size % 256), int(size % 7));
    return 0;
}
