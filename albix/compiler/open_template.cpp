#include "albix/compiler/open_template.h"
#include "albix/resources/messages.h"

#include "albix/compiler/sound_stream.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/swf/model/movie.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace {

constexpr uint64_t kMaxPreviewBytes = 512ull << 20;

void enable(OpenJobWindow& w, std::initializer_list<Command> cs, bool on) {
    for (Command c : cs) w.setCommandEnabled(c, on);
}

// Why the template's movies cannot be used, in the window's language; nullopt when they can.
std::optional<std::string> unusableMovies(const std::string& db, const std::string& preview,
                                          const FirstChunkReader& firstChunk) {
    namespace swf = platform::swf;
    std::string why;
    auto bytes = platform::system::readFile(preview, kMaxPreviewBytes, &why);
    bool usable = false;
    if (bytes) {
        const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
        // As the player takes it: unpacked within its bound, with a whole header. A compressed
        // preview that unpacks to less than its length was cut short or is damaged.
        auto image = swf::inflateMovie(file, swf::Limits{}.maxMovieBytes, &why);
        if (image && swf::readSignature(file)->signature != swf::Signature::Plain &&
            image->size() != swf::readSignature(*image)->fileLength)
            why = "the compressed movie ends before its length";
        else if (image && swf::readHeader(*image, &why)) usable = true;
    }
    if (!usable) return messageText(msg::kMovieCannotBeRead) + why;
    if (firstChunk) {
        auto chunk = firstChunk(db);
        // The compiler patches the photos' tags into the uncut movie: it must be uncompressed.
        if (!chunk || chunk->size() < 3 || (*chunk)[0] != 'F' || (*chunk)[1] != 'W' || (*chunk)[2] != 'S')
            return messageText(msg::kTemplateNotSwf);
    }
    return std::nullopt;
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
    const std::optional<std::string> sig = platform::system::readFileHead(path, 3);
    if (!sig || sig->size() < 3) return false;
    return ((*sig)[0] == 'F' || (*sig)[0] == 'C' || (*sig)[0] == 'Z') && (*sig)[1] == 'W' && (*sig)[2] == 'S';
}

JobResult OpenTemplete(startup::AlbumState& state, OpenJobWindow& window, JobContext& ctx, const TemplateReader& read,
                       const FirstChunkReader& firstChunk) {
    const std::string chosen = state.SelectName;
    if (!platform::system::regularFileExists(chosen))
        return JobResult::failed(messageText(msg::kTemplateMissing) + chosen);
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

    // The reader reads by the album's kind and name; both go back when the read fails, and the
    // whole album when the template read but its movies cannot be used.
    const startup::AlbumState before = state;
    const OpenJobWindow::TemplateCaptions captionsBefore = window.templateCaptions();
    const std::string oldKind = state.DataKind, oldDbname = state.Dbname;
    state.DataKind = kind;
    state.Dbname = chosen;
    ctx.pump();
    // Extracted beside the preview's name and put in its place once the movies proved usable,
    // so a template refused for its movies leaves the open template's preview as it was.
    const std::string fresh = tmp + ".new";
    startup::DataFileResult r = read(chosen, fresh);
    auto dropFresh = [&] {
        std::error_code ec;
        std::filesystem::remove(fresh, ec);
    };
    auto restore = [&] {
        state.DataKind = oldKind;
        state.Dbname = oldDbname;
        if (!previous.empty() && previous != "STOP") window.setPreviewMovie(previous);
    };
    // A template read and then refused: its captions go with the rest of it, so the music length
    // shown agrees with the template that stays open.
    auto refuse = [&] {
        dropFresh();
        state = before;
        window.setTemplateCaptions(captionsBefore);
        restore();
    };
    if (r.failed()) {
        dropFresh();
        restore();
        if (ctx.stopNow()) return JobResult::cancelled();
        return JobResult::failed(messageText(msg::kTemplateDamaged) + chosen);
    }
    ctx.pump();
    // Refused now rather than after the photos were selected and trimmed.
    if (auto why = unusableMovies(chosen, fresh, firstChunk)) {
        refuse();
        return JobResult::failed(messageText(msg::kTemplateDamaged) + chosen + "\n" + *why);
    }
    if (std::error_code ec; std::filesystem::rename(fresh, tmp, ec), ec) {
        refuse();
        return JobResult::failed(messageText(msg::kPreviewNotCopied) + ec.message());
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
    if (!platform::system::regularFileExists(movie)) return JobResult::failed(messageText(msg::kMovieMissing) + movie);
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
