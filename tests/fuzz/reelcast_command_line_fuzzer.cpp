/*
 * Splits the input into lines and checks that joining and splitting again gives the same lines.
 * Each line is classified and turned into a start request. Slash-led paths are rewritten so they
 * resolve under a folder that does not exist. A converter core is then driven through its
 * command-line handling and a fixed run of actions, with a user interface that shows nothing.
 */
#include "reelcast/command_line.h"
#include "reelcast/converter_core.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct QuietUi : reelcast::ConverterUi {
    int rowCount() const override { return rows; }
    void setRow(int, const reelcast::JobRow&) override {}
    void resetRows(const std::vector<reelcast::JobRow>& r) override { rows = int(r.size()); }
    void showMessage(const std::string&) override {}
    // Answering yes lets every step that asks for confirmation go ahead, so those paths run too.
    bool confirm(const std::string&) override { return true; }
    void bringToFront() override {}
    int selectedRow() const override { return 0; }
    void selectRow(int) override {}
    bool autoShutDownTicked() const override { return false; }
    void setAutoShutDown(bool) override {}
    void setSchedulerRunning(bool) override {}
    CountdownResult runCountdown(const std::function<bool()>&) override { return {}; }
    void processMessages() override {}
    int rows = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto lines = reelcast::splitLines(text);
    // Joining and then splitting must give back the same lines; any difference stops the run.
    if (reelcast::splitLines(reelcast::joinLines(lines)) != lines) std::abort();
    for (const auto& l : lines) (void)reelcast::classifyArgument(l);
    std::string unknown;
    (void)reelcast::startRequest(lines, &unknown);
    // Every movie the input names is looked up under a folder that does not exist, never at a
    // real path (a device could block the read).
    for (size_t i = 1; i < lines.size(); ++i) {
        auto a = reelcast::classifyArgument(lines[i]);
        if (a.kind == reelcast::ArgumentKind::StartNow || a.value.empty() || a.value[0] != '/') continue;
        auto rest = a.value.find_first_not_of('/');
        // Keeps the line's first five characters and appends the value without its leading
        // slashes, so "/a/b" becomes "a/b" and "///" adds nothing.
        lines[i] = lines[i].substr(0, 5) + (rest == std::string::npos ? std::string() : a.value.substr(rest));
    }
    auto absolute = reelcast::absoluteArguments(lines, "/nonexistent/dir");
    // Making the arguments absolute must keep one argument for each line.
    if (absolute.size() != lines.size()) std::abort();
    QuietUi ui;
    reelcast::ConverterCore core(ui, nullptr, "");
    // The actions run in this order on whatever jobs the command line added, including none.
    core.ProcessCommandLine(absolute);
    core.actMoveDown();
    core.actCapture();
    core.actCancel();
    core.actDelete();
    core.tick();
    return 0;
}
