// Any bytes as a text field's markup (UTF-8 or one byte a character), read into paragraphs.
#include "platform/swf/text_layout.h"

using namespace platform::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u32string text;
    for (size_t i = 0; i < size; ++i) text.push_back(char32_t(data[i]));
    EditText field;
    auto paragraphs = parseFieldText(text, size % 2 == 0, field, 4096);
    (void)plainText(paragraphs);
    return 0;
}
