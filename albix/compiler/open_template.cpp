#include "albix/compiler/open_template.h"
#include "albix/resources/messages.h"

#include "albix/compiler/sound_stream.h"
#include "platform/system/file_util.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace {

constexpr uint64_t kMaxPreviewBytes = 512ull << 20;

bool regularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void enable(OpenJobWindow& w, std::initializer_list<Command> cs, bool on) {
    for (Command c : cs) w.setCommandEnabled(c, on);
}

}  // namespace

std::string templateKind(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 4 || name[name.size() - 4] != '.') return {};
    std::string ext = name.substr(name.size() - 3);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return (ext == "TPE" || ext == "DMA" || ext == "MFD") ? ext : std::string();
}

bool looksLikeSwf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[3] = {};
    if (!in.read(sig, 3)) return false;
    return (sig[0] == 'F' || sig[0] == 'C') && sig[1] == 'W' && sig[2] == 'S';
}

JobResult OpenTemplete(startup::AlbumState& state, OpenJobWindow& window, JobContext& ctx, const TemplateReader& read) {
    const std::string chosen = state.SelectName;
    if (!regularFile(chosen)) return JobResult::failed(messageText(msg::kTemplateMissing) + chosen);
    const std::string kind = templateKind(chosen);
    if (kind.empty()) return JobResult::failed(messageText(msg::kNotTemplate) + chosen);
    if (state.WorkFolder.empty()) return JobResult::failed(messageText(msg::kWorkFolderNotReady));

    ctx.setBarValue(0);
    ctx.setBarTarget(100);
    ctx.pump();

    const std::string tmp = state.WorkFolder + kPreviewMovieName;
    const std::string previous = window.previewMovie();
    window.setPreviewMovie("STOP");  // the extraction may replace the file the preview shows
    ctx.pump();

    // The reader reads by the album's kind and name; both go back when the read fails.
    const std::string oldKind = state.DataKind, oldDbname = state.Dbname;
    state.DataKind = kind;
    state.Dbname = chosen;
    ctx.pump();
    startup::DataFileResult r = read(chosen, tmp);
    auto restore = [&] {
        state.DataKind = oldKind;
        state.Dbname = oldDbname;
        if (!previous.empty() && previous != "STOP") window.setPreviewMovie(previous);
    };
    if (r.failed()) {
        restore();
        if (ctx.stopNow()) return JobResult::cancelled();
        return JobResult::failed(messageText(msg::kTemplateDamaged) + chosen);
    }
    ctx.pump();

    // The copy the music replacement starts from.
    if (!state.MovieCopyName.empty()) {
        std::string error;
        auto bytes = platform::system::readFile(tmp, kMaxPreviewBytes, &error);
        if (!bytes ||
            !platform::system::writeFileAtomic(
                state.MovieCopyName,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &error)) {
            // The template itself was read: it stays open, only the copy is missing.
            return JobResult::failed(messageText(msg::kPreviewNotCopied) + error);
        }
    }
    ctx.pump();

    float rate = 0;
    int16_t stereo = 0;
    FnREADSwfmp3RateType(tmp, rate, stereo, ctx);
    state.SwfMp3Rate = rate;
    state.SwfMp3Mode = stereo;

    state.MoiveName = tmp;
    ctx.pump();
    window.setPreviewMovie(tmp);

    if (state.PictureCount != 0) {
        const int s = window.selectedCount();
        const bool enough = s >= state.PictureCount;
        window.showCounter(s, state.PictureCount, enough);
        window.setCommandEnabled(Command::Make, enough);
    }
    ctx.setBarValue(100);

    enable(window,
           {Command::Play, Command::Stop, Command::Full, Command::Pause, Command::FastForward, Command::Rewind,
            Command::Music, Command::ReadPhoto},
           true);
    enable(window, {Command::Select, Command::Trim}, window.gridCount() > 0);
    enable(window, {Command::Exe, Command::Avi}, false);
    return JobResult::ok();
}

JobResult OpenSwf(startup::AlbumState& state, OpenJobWindow& window, JobContext& ctx) {
    const std::string movie = state.MoiveName;
    if (!regularFile(movie)) return JobResult::failed(messageText(msg::kMovieMissing) + movie);
    if (!looksLikeSwf(movie)) return JobResult::failed(messageText(msg::kNotSwf) + movie);
    ctx.pump();
    window.setPreviewMovie("STOP");
    ctx.pump();
    window.setPreviewMovie(movie);
    ctx.setBarValue(100);
    enable(window, {Command::Play, Command::Stop, Command::Full, Command::Pause, Command::FastForward, Command::Rewind},
           true);
    enable(window, {Command::Music, Command::ReadPhoto, Command::Select, Command::Trim, Command::Make}, false);
    enable(window, {Command::Exe, Command::Avi}, true);
    return JobResult::ok();
}

}  // namespace albix::compiler
