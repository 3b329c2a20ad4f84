#pragma once
// Names of the temporaries that outputs are written to beside their target. A temporary carries
// the target's name so that a sweep after a crash knows whose it is; for a long target name only
// its beginning, so that the temporary fits the folder's limit on name length whatever the
// target's. Plain C++ over the C library, so the Windows build of the decoder can use it.

#include <cstddef>
#include <string>

namespace platform::system {

// The most bytes a temporary's own part may take after the kept name ("." before it counts
// apart): ".tmp" and six random letters, ".part-<pid>-<n>".
inline constexpr size_t kTemporaryTailRoom = 24;

// The longest file name `folder` takes (NAME_MAX where the system cannot tell; 255).
size_t fileNameLimit(const std::string& folder);

// The part of `targetName` (a file name, no folder) that its temporary carries in a folder whose
// names hold at most `nameLimit` bytes: the whole name when "." + name + kTemporaryTailRoom bytes
// fit, else as many bytes from its start as do, never cutting a UTF-8 character in two.
std::string temporaryStem(const std::string& targetName, size_t nameLimit);

// Whether `kept` (the name part of a temporary) may be what temporaryStem made of a longer name:
// a cut stem is as long as the limit leaves room for, less at most a character's bytes.
bool mayBeCutStem(const std::string& kept, size_t nameLimit);

}  // namespace platform::system
