#pragma once
// The message for an output file that could not be written: the user's file (not the hidden
// temporary it was written to) and the reason in the window's language.

#include <string>

namespace platform::system {
class AtomicFile;
}

namespace albix::compiler {

// The reason for a system error number, in the window's language where the table has words for it.
std::string writeFailureReason(int errorCode);
// "<target> cannot be written: <reason>" for the failure `out` ran into.
std::string outputFailure(const platform::system::AtomicFile& out);

}  // namespace albix::compiler
