/*
 * Writes the self-running album. The projector file is copied first, then the movie, into an
 * output that is written beside its target and committed, followed by the eight-byte trailer.
 * makeExe does all checks and the writing, with progress set at 0, 10, 98 and 100. MakeExe only
 * changes how a failure is shown.
 */
#include "albix/compiler/exe_writer.h"
#include "albix/compiler/output_failure.h"
#include "albix/resources/messages.h"
#include "albix/startup/user_outputs.h"

#include "platform/swf/format/exports.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;

namespace {

JobResult makeExe(const startup::AlbumState& state, JobContext& ctx, const std::string& projectorPath) {
    const std::string& exe = state.MExeName;
    const std::string& movie = state.MoiveName;
    if (exe.empty()) return JobResult::failed(messageText(msg::kNoOutputFile));
    if (!platform::system::regularFileExists(movie)) return JobResult::failed(missingMovieMessage());
    // Writing over the movie would destroy the input while it is being read.
    if (platform::system::sameFile(exe.c_str(), movie.c_str()))
        return JobResult::failed(messageText(msg::kExeOverMovie));

    platform::swf::MovieFile in;
    std::string error;
    if (!in.open(movie, false, &error)) return JobResult::failed(messageText(msg::kMovieCannotBeRead) + error);
    const uint64_t m = in.size();
    if (m == 0) return JobResult::failed(messageText(msg::kMovieEmpty));
    // The movie's length has to fit the trailer's 32-bit field.
    if (m > UINT32_MAX - 8) return JobResult::failed(messageText(msg::kMovieTooLargeForExe));
    uint8_t sig[3] = {};
    // The first three bytes must be the SWF signature "FWS", "CWS" or "ZWS" (uncompressed, zlib-
    // or LZMA-compressed).
    if (!in.readAt(0, sig, 3) || !(sig[1] == 'W' && sig[2] == 'S' && (sig[0] == 'F' || sig[0] == 'C' || sig[0] == 'Z')))
        return JobResult::failed(messageText(msg::kMovieNotSwf));

    platform::swf::MovieFile head;
    // An empty path, a projector that cannot be opened and an empty projector all give the same
    // message, with the path appended.
    if (projectorPath.empty() || !head.open(projectorPath, false, &error) || head.size() == 0)
        return JobResult::failed(messageText(msg::kProjectorMissing) + projectorPath);
    if (platform::system::sameFile(exe.c_str(), projectorPath.c_str()))
        return JobResult::failed(messageText(msg::kExeOverProjector));

    ctx.setBarValue(0);
    ctx.pump();
    startup::noteUserOutput(state.WorkFolder, exe);  // its temporary is swept if we are killed
    platform::system::AtomicFile out(exe);
    if (!out.isOpen()) return JobResult::failed(outputFailure(out));
    // The result is a program: whoever may read it may run it.
    struct stat st {};
    // Each read bit is copied into the execute bit of the same class: 0644 becomes 0755 and 0640
    // becomes 0750. If fstat fails, the mode stays as created.
    if (::fstat(out.fd(), &st) == 0) ::fchmod(out.fd(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));

    auto sink = [&](std::span<const uint8_t> b) { return out.write(b); };
    if (!head.copyRange(0, head.size(), sink)) {
        // A copy that fails with no write error means the source could not be read, not that the
        // output could not be written.
        return JobResult::failed(out.error().empty() ? messageText(msg::kProjectorUnreadable) : outputFailure(out));
    }
    ctx.setBarValue(10);
    ctx.pump();
    if (!in.copyRange(0, m, sink))
        return JobResult::failed(out.error().empty() ? messageText(msg::kMovieUnreadable) : outputFailure(out));
    ctx.setBarValue(98);
    uint8_t trailer[8];
    // Both trailer fields are stored low byte first.
    for (int i = 0; i < 4; ++i) {
        trailer[i] = uint8_t(kExeTrailerMagic >> (8 * i));
        trailer[4 + i] = uint8_t(m >> (8 * i));
    }
    if (!out.write(trailer, sizeof trailer) || !out.commit()) return JobResult::failed(outputFailure(out));
    ctx.pump();
    ctx.setBarValue(100);
    return JobResult::ok();
}

}  // namespace

JobResult MakeExe(const startup::AlbumState& state, JobContext& ctx, const std::string& projectorPath) {
    JobResult r = makeExe(state, ctx, projectorPath);
    // Done and cancelled results pass unchanged; only a failure is reshown with the information
    // icon.
    if (r.status != JobResult::Status::Failed) return r;
    return std::move(r).shownWith(JobResult::Icon::Information);
}

}  // namespace albix::compiler
