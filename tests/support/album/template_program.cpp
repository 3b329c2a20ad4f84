/*
 * Runs the external template program to write a template file, then opens that file through the
 * data-file reader backed by a Jet template source, and finally reads the stream sound rate and
 * mode of the copied preview movie into the album state. Failures come back as readable messages,
 * so a test can print them directly.
 */
#include "tests/support/album/template_program.h"

#include "albix/compiler/job_context.h"
#include "albix/compiler/sound_stream.h"
#include "albix/startup/setting_keys.h"
#include "albix/startup/template_source.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/run/run.h"

namespace test_support {

std::string templateFromProgram(const std::string& program, const std::string& tpl,
                                const std::vector<std::string>& args, const std::string& preview,
                                albix::startup::AlbumState& state, albix::startup::DataFileServices& window) {
    // The output path always comes right after the program name, and the caller's arguments follow
    // it.
    std::vector<std::string> argv{program, tpl};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunOutput made = runCapture(argv);
    // A failed start or any nonzero exit stops here, before reading. The message carries the exit
    // code and both captured streams.
    if (!made.started || made.exitCode != 0)
        return "the template program failed (" + std::to_string(made.exitCode) + "): " + made.out + made.err;
    auto source = albix::startup::makeJetTemplateSource(256u << 20);
    albix::startup::DataFileContext ctx{state, window, *source};
    const auto r = albix::startup::ReadDataFile(ctx, tpl, preview, "Tempete", 3, "");
    // Any result kind other than True counts as a failure, and the reader's own error text is
    // appended.
    if (r.kind != albix::startup::DataFileResult::Kind::True) return "the template was not read: " + r.error;
    albix::compiler::NullJobContext job;
    // Its outcome is not checked. Success depends only on the program's exit and the data file
    // reading as True.
    albix::compiler::FnREADSwfmp3RateType(preview, state.SwfMp3Rate, state.SwfMp3Mode, job);
    return {};
}

std::string twoSlotTemplate(const std::string& program, const std::filesystem::path& dir,
                            albix::startup::AlbumState& state) {
    // Key and kind are set before reading because templateFromProgram leaves them to the caller.
    // The fake window is local, so any captions and messages it records are dropped on return.
    state.DataKey = std::string(albix::startup::kDefaultDataKey);
    state.DataKind = "TPE";
    FakeDataFileServices window;
    return templateFromProgram(
        program, (dir / "demo.tpe").string(),
        {"--slots", "320x240,240x320", "--seconds", "4", "--rate", "22.05", "--music-length", "0:04"},
        (dir / "preview.swf").string(), state, window);
}

}  // namespace test_support
