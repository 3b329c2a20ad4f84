#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/registry_file.h"

// Whatever parses must serialise to text that parses back to the same registry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto reg = platform::com::RegistryFile::parse(text);
    if (!reg) return 0;
    auto again = platform::com::RegistryFile::parse(reg->serialize());
    if (!again || !(*again == *reg)) std::abort();
    for (const auto& k : reg->keyPaths()) {
        (void)reg->hasSubkeys(k);
        reg->removeTree(k);
        if (reg->exists(k)) std::abort();
    }
    return 0;
}
