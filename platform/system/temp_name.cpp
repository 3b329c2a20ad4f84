#include "platform/system/temp_name.h"

#include <climits>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace platform::system {

namespace {
constexpr size_t kDefaultNameLimit = 255;

// Room for the kept name: the limit less the leading "." and the tail.
size_t stemRoom(size_t nameLimit) {
    return nameLimit > kTemporaryTailRoom + 2 ? nameLimit - 1 - kTemporaryTailRoom : 1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t fileNameLimit(const std::string& folder) {
#ifndef _WIN32
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (n > 0) return size_t(n);
#else
    (void)folder;
#endif
    return kDefaultNameLimit;
}

std::string temporaryStem(const std::string& targetName, size_t nameLimit) {
    const size_t room = stemRoom(nameLimit);
    if (targetName.size() <= room) return targetName;
    size_t cut = room;
    // Back to the start of a character, unless the name is no UTF-8 there at all (then bytes).
    size_t back = cut;
    while (back > 0 && back + 4 > cut && isContinuation(static_cast<unsigned char>(targetName[back]))) --back;
    if (back > 0 && back + 4 > cut && !isContinuation(static_cast<unsigned char>(targetName[back])) &&
        static_cast<unsigned char>(targetName[back]) >= 0xC0)
        cut = back;
    return targetName.substr(0, cut);
}

bool mayBeCutStem(const std::string& kept, size_t nameLimit) {
    const size_t room = stemRoom(nameLimit);
    return kept.size() <= room && kept.size() + 3 >= room;
}

}  // namespace platform::system
