// Any bytes as a script's XML text: parsed (with and without ignoreWhite), written back, cloned,
// reparsed from its own text, and searched for namespaces, from a movie's first frame.
#include "platform/swf/script/timeline.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace platform::swf;

namespace {
using Bytes = std::vector<uint8_t>;

// Writes a string value: type 0, then the bytes, then a NUL terminator. A NUL inside `s` would end
// the string early, which is why the entry point replaces zero bytes with spaces.
void pushString(Bytes& rec, const std::string& s) {
    rec.push_back(0);
    rec.insert(rec.end(), s.begin(), s.end());
    rec.push_back(0);
}
// Writes a whole-number value: type 7, then four bytes low first. For example, 1 becomes 07 01 00
// 00 00.
void pushInt(Bytes& rec, int32_t v) {
    rec.push_back(7);
    for (int i = 0; i < 4; ++i) rec.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// A pushed value: a string or a whole number.
struct Item {
    std::string s;
    int32_t n = 0;
    bool number = false;
    Item(const char* v) : s(v) {}
    Item(std::string v) : s(std::move(v)) {}
    Item(int32_t v) : n(v), number(true) {}
};
// One Push record holding `items`.
void push(Bytes& code, const std::vector<Item>& items) {
    Bytes rec;
    for (const auto& it : items) {
        if (it.number) pushInt(rec, it.n);
        else pushString(rec, it.s);
    }
    // Push is action 0x96, followed by a two-byte length written low first.
    code.push_back(0x96);
    code.push_back(uint8_t(rec.size()));
    code.push_back(uint8_t(rec.size() >> 8));
    code.insert(code.end(), rec.begin(), rec.end());
}
constexpr uint8_t kGetVariable = 0x1C, kSetVariable = 0x1D, kGetMember = 0x4E, kSetMember = 0x4F, kCallMethod = 0x52,
                  kNew = 0x40;

// name = variable.method(args...) for string arguments.
void callInto(Bytes& code, const std::string& name, const std::string& var, const std::string& method,
              const std::vector<std::string>& args) {
    // Pushes in the order the call pops them: the target name first (for the final SetVariable),
    // then the arguments in reverse, their count, and the variable's name. GetVariable swaps that
    // name for its object, and CallMethod then uses the method name pushed after it.
    std::vector<Item> items{name};
    for (auto it = args.rbegin(); it != args.rend(); ++it) items.push_back(*it);
    items.push_back(int32_t(args.size()));
    items.push_back(var);
    push(code, items);
    code.push_back(kGetVariable);
    push(code, {method});
    code.push_back(kCallMethod);
    code.push_back(kSetVariable);
}

Bytes xmlScript(const std::string& text, bool ignoreWhite) {
    Bytes c;
    if (ignoreWhite) {
        // Sets XML.prototype.ignoreWhite to 1 before any document is built, so it applies to all
        // of them.
        push(c, {"XML"});
        c.push_back(kGetVariable);
        push(c, {"prototype"});
        c.push_back(kGetMember);
        push(c, {"ignoreWhite", 1});
        c.push_back(kSetMember);
    }
    // Builds x = new XML(text): the arguments, then their count (1), then the class name that New
    // reads.
    push(c, {"x", text, 1, "XML"});
    c.push_back(kNew);
    c.push_back(kSetVariable);
    callInto(c, "s", "x", "toString", {});
    callInto(c, "c", "x", "cloneNode", {"deep"});
    callInto(c, "t", "c", "toString", {});
    callInto(c, "p", "x", "parseXML", {});  // reads its own text back
    // Builds y = new XML(s), from the text that toString gave.
    push(c, {"y", "s"});                    // a document from what the first wrote
    c.push_back(kGetVariable);
    push(c, {1, "XML"});
    c.push_back(kNew);
    c.push_back(kSetVariable);
    // Sets f = x.lastChild; the namespace calls after this work on that node.
    push(c, {"f", "x"});
    c.push_back(kGetVariable);
    push(c, {"lastChild"});
    c.push_back(kGetMember);
    c.push_back(kSetVariable);
    callInto(c, "n", "f", "getPrefixForNamespace", {"a"});
    callInto(c, "m", "f", "getNamespaceForPrefix", {""});
    push(c, {"u", "f"});
    c.push_back(kGetVariable);
    push(c, {"namespaceURI"});
    c.push_back(kGetMember);
    c.push_back(kSetVariable);
    // Calls appendChild with no arguments.
    callInto(c, "r", "y", "appendChild", {});
    // The End action closes the script.
    c.push_back(0);
    return c;
}

// Puts the script into one DoAction tag in a minimal movie, then writes the total length into
// bytes 4 to 7 of the header.
Bytes movieWith(const Bytes& actions) {
    Bytes m = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x50, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00, 0x0C, 0x01, 0x00};
    // Tag code 12 with length field 0x3F means a four-byte length follows. The two bytes are 0x3F
    // and 0x03.
    m.push_back(uint8_t(((12 << 6) | 0x3F) & 0xFF));  // DoAction, long length
    m.push_back(uint8_t((12 << 6) >> 8));
    for (int i = 0; i < 4; ++i) m.push_back(uint8_t(actions.size() >> (8 * i)));
    m.insert(m.end(), actions.begin(), actions.end());
    m.insert(m.end(), {0x40, 0x00, 0x00, 0x00});  // ShowFrame, End
    const uint32_t n = uint32_t(m.size());
    for (int i = 0; i < 4; ++i) m[size_t(4 + i)] = uint8_t(n >> (8 * i));
    return m;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 60000 cap keeps the Push record that carries the text below the 65535 its two length
    // bytes can hold.
    if (size == 0 || size > 60000) return 0;
    std::string text;
    // Bit 0 of the first byte picks ignoreWhite. The rest becomes the text, with each zero byte
    // turned into a space.
    for (size_t i = 1; i < size; ++i) text.push_back(data[i] ? char(data[i]) : ' ');
    Limits limits;
    limits.maxEngineActionsPerFrame = 1 << 16;
    auto movie = Movie::load(movieWith(xmlScript(text, data[0] & 1)), limits);
    if (!movie) return 0;
    Timeline t(movie);
    // One advance runs the first frame's DoAction, which contains the whole script.
    t.advance();
    return 0;
}
