/*
 * Turns a failed atomic write into a message naming the file's target path and a reason, using the
 * localized table for common system errors and the system's own text otherwise.
 */
#include "albix/compiler/output_failure.h"

#include "albix/resources/messages.h"
#include "platform/system/file_util.h"

#include <cerrno>
#include <cstring>

namespace albix::compiler {

namespace msg = albix::resources::msg;
using albix::resources::messageText;

std::string writeFailureReason(int errorCode) {
    switch (errorCode) {
    case ENOSPC:
    case EDQUOT: return messageText(msg::kReasonDiskFull);
    case EACCES:
    case EPERM: return messageText(msg::kReasonNoPermission);
    case EROFS: return messageText(msg::kReasonReadOnly);
    case EFBIG: return messageText(msg::kReasonFileTooLarge);
    // Zero means no system error was recorded; the empty reason makes outputFailure use the file's
    // own error text instead.
    case 0: return {};
    default: return std::strerror(errorCode);
    }
}

std::string outputFailure(const platform::system::AtomicFile& out) {
    std::string reason = writeFailureReason(out.errorCode());
    if (reason.empty()) reason = out.error();
    return messageText(msg::kOutputNotWritten, {out.target().string(), reason});
}

}  // namespace albix::compiler
