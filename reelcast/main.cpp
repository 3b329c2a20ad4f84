// The converter program: one instance per user; a later start hands its command line to the
// first and ends.

#include "reelcast/command_line.h"
#include "reelcast/conversion.h"
#include "reelcast/converter_window.h"
#include "reelcast/job_check.h"
#include "reelcast/job_list.h"
#include "reelcast/player_frame_source.h"
#include "reelcast/power_off_logind.h"
#include "reelcast/swf_file.h"
#include "reelcast/texts.h"

#include "platform/forms/ending_signals.h"
#include "platform/forms/program_start.h"
#include "platform/system/file_util.h"
#include "platform/system/qt/instance_handover.h"
#include "platform/system/qt/settings.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// A hand-over's answers: the first byte says what became of the line, the second (with the
// job's status text after it) how the job ended.
constexpr char kQueued = 'Q';   // a job that starts now
constexpr char kHeld = 'H';     // a job that waits for the user (no /StartNow)
constexpr char kNoJob = 'N';    // no movie in the line
constexpr char kRefused = 'R';  // the movie failed its check; its reason follows
constexpr char kEnding = 'E';   // the instance is on its way out and takes no job
// handOver's result when the running instance took no job: the start then tries to be the one.
constexpr int kNotTaken = -1;
constexpr char kCompleted = 'C';
constexpr char kFailed = 'F';
constexpr char kNotConverted = 'S';

// The album program's LAME setting, in the settings file the two programs share.
constexpr std::string_view kLameProgramSetting = "LameProgram";

bool hasMovie(const std::vector<std::string>& arguments, std::string* movie = nullptr, bool* startNow = nullptr) {
    bool found = false;
    if (startNow) *startNow = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        reelcast::Argument a = reelcast::classifyArgument(arguments[i]);
        if (a.kind == reelcast::ArgumentKind::Movie) {
            found = true;
            if (movie) *movie = a.value;
        } else if (a.kind == reelcast::ArgumentKind::StartNow && startNow) {
            *startNow = true;
        }
    }
    return found;
}

// The first movie of the line whose header cannot be read: it drops the line's job.
std::optional<std::string> unreadableMovie(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        reelcast::Argument a = reelcast::classifyArgument(arguments[i]);
        if (a.kind != reelcast::ArgumentKind::Movie) continue;
        if (reelcast::TSWFFile probe; !probe.ReadHeader(a.value)) return a.value;
    }
    return std::nullopt;
}

QByteArray outcome(const reelcast::TSWFFile* job) {
    if (!job) return QByteArray(1, kNotConverted) + "deleted";
    char code = job->State == reelcast::JobState::Completed ? kCompleted
                : job->State == reelcast::JobState::Failed  ? kFailed
                                                            : kNotConverted;
    return QByteArray(1, code) + QByteArray::fromStdString(reelcast::statusText(*job));
}

// Why the job a handed-over line describes cannot start (its music or a part's place), or
// nothing; its movie has been read already.
std::string handOverRefusal(const std::vector<std::string>& arguments) {
    reelcast::TSWFFile job;
    std::string movie;
    hasMovie(arguments, &movie);
    job.ReadHeader(movie);
    for (size_t i = 1; i < arguments.size(); ++i) {
        reelcast::Argument a = reelcast::classifyArgument(arguments[i]);
        if (a.kind == reelcast::ArgumentKind::Music) job.MusicFileName = a.value;
        else if (a.kind == reelcast::ArgumentKind::Output) job.AVIFileName = a.value;
    }
    return reelcast::jobRefusal(job, job.FrameCount);
}

// The second start's side: hands the line over and reports what became of its job. Unattended,
// it waits for the job's end; otherwise it returns once the job was queued. kNotTaken when the
// running instance took nothing (it is starting or ending): the line is then this start's own.
int handOver(const QString& socketPath, const std::vector<std::string>& arguments, bool unattended) {
    std::string movie;
    hasMovie(arguments, &movie);
    QByteArray answer;
    std::string error;
    auto enough = [unattended](const QByteArray& a) {
        if (a.isEmpty()) return false;
        // A refusal's reason comes with it, up to the end of the connection.
        if (a[0] == kRefused) return false;
        return !unattended || a[0] == kNoJob || a[0] == kEnding;
    };
    bool reached = false;
    if (!platform::system::InstanceHandover::exchange(socketPath, arguments, answer, enough, unattended ? -1 : 120000,
                                                      &error, 500, &reached)) {
        if (!reached) return kNotTaken;
        std::fprintf(stderr, "reelcast: hand-over failed: %s\n", error.c_str());
        return 1;
    }
    // Ended without a word: the line was never read (the instance was ending).
    if (answer.isEmpty() || answer[0] == kEnding) return kNotTaken;
    const std::string rest = answer.mid(answer[0] == kRefused ? 1 : 2).toStdString();
    switch (answer[0]) {
    case kNoJob: return 0;
    case kRefused:
        // The line was refused for its first movie that cannot be read; name that one.
        if (std::optional<std::string> bad = unreadableMovie(arguments)) movie = *bad;
        std::fprintf(stderr, "reelcast: %s: refused by the running instance: %s\n", movie.c_str(), rest.c_str());
        return 1;
    case kQueued:
    case kHeld:
        if (!unattended) {
            std::fprintf(stderr, "reelcast: %s: handed over to the running instance%s\n", movie.c_str(),
                         answer[0] == kHeld ? " (it waits there to be started)" : "");
            return 0;
        }
        if (answer.size() < 2) {
            std::fprintf(stderr, "reelcast: %s: the running instance ended before the job did\n", movie.c_str());
            return 1;
        }
        if (answer[1] == kCompleted) return 0;
        std::fprintf(stderr, "reelcast: %s: %s\n", movie.c_str(), rest.c_str());
        return 1;
    default: std::fprintf(stderr, "reelcast: the running instance gave an answer not understood\n"); return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::forms::keepTerminalToOwnLines("reelcast");
    // A write past the file size limit fails and is reported; it does not end the program.
    platform::system::ignoreFileSizeSignal();
    // The usage and the checks of an unattended run need no display: they come before Qt.
    const std::vector<std::string> given(argv, argv + argc);
    std::string unknown;
    switch (reelcast::startRequest(given, &unknown)) {
    case reelcast::StartRequest::Help: std::fputs(reelcast::usageText(), stdout); return 0;
    case reelcast::StartRequest::Unknown:
        std::fprintf(stderr, "reelcast: unknown argument: %s\n", unknown.c_str());
        std::fputs(reelcast::usageText(), stdout);
        return 2;
    case reelcast::StartRequest::Run: break;
    }
    const bool unattended = qEnvironmentVariableIsSet("REELCAST_EXIT_WHEN_IDLE");
    if (unattended) {
        // Nobody is there to add a movie or press the start button.
        bool startNow = false;
        if (!hasMovie(given, nullptr, &startNow)) {
            std::fprintf(stderr, "reelcast: nothing to convert: no movie given (/SWF:movie.swf)\n");
            return 1;
        }
        if (!startNow || !reelcast::processedAtStart(given)) {
            std::fprintf(stderr, "reelcast: not converted: without /StartNow the job waits for a start that an "
                                 "unattended run never gives\n");
            return 1;
        }
    }
    // The player may make sound objects; the back end is chosen before the first.
    platform::forms::chooseMediaBackend();
    // An unattended conversion draws its frames off screen anyway; any other start shows the window.
    if (!platform::forms::prepareDisplay("reelcast", unattended ? platform::forms::WithoutDisplay::OffScreen
                                                                : platform::forms::WithoutDisplay::Refuse))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(reelcast::texts::kCaption));

    // The arguments as the bytes they are (Qt has taken its own options out of argv): a movie,
    // music or output name need not be UTF-8, and a QString would change such bytes.
    std::vector<std::string> arguments(argv, argv + argc);
    if (!arguments.empty()) arguments[0] = QCoreApplication::applicationFilePath().toStdString();
    // Paths are made absolute here, so the first instance finds the same files from its folder.
    std::error_code here;
    arguments = reelcast::absoluteArguments(arguments, std::filesystem::current_path(here).string());

    std::string error;
    std::optional<QString> socketPath = platform::system::InstanceHandover::defaultSocketPath("reelcast", &error);
    platform::system::InstanceHandover handover(socketPath.value_or(QString()));
    if (socketPath) {
        // An instance that is ending takes no job: this start waits for it to let go and is then
        // the one itself.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string listenError;
            if (handover.listen(&listenError)) break;
            if (!listenError.empty()) {
                // The one instance (it holds the lock), but later starts cannot hand over to it.
                std::fprintf(stderr, "reelcast: later starts cannot reach this instance: %s\n", listenError.c_str());
                break;
            }
            // The first instance checks the line: a bad movie must not hold up this start.
            const int rc = handOver(*socketPath, arguments, unattended);
            if (rc != kNotTaken) return rc;
            if (std::chrono::steady_clock::now() > giveUp) {
                std::fprintf(stderr, "reelcast: the running instance neither takes the job nor ends\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        std::fprintf(stderr, "reelcast: no private folder for the single-instance socket: %s\n", error.c_str());
    }

    // TERM, INT and HUP end the job the way closing the window does, also while a box (one about
    // the command line at start among them) is up: the boxes in front are closed first.
    reelcast::DiscoviaMainForm* formForSignals = nullptr;
    platform::forms::EndingSignals endingSignals([&formForSignals](int) {
        if (formForSignals) formForSignals->close();
    });

    reelcast::PlayerFrameSource player;
    reelcast::LogindPowerControl power;
    reelcast::DiscoviaMainForm::Services services;
    services.player = &player;
    services.power = &power;
    services.lameProgram = platform::system::Settings().programOnPath(kLameProgramSetting, "lame");
    services.tempDir = reelcast::soundTempFolder(&services.tempDirProblem).value_or(std::string());
    // Sound folders of converters that were killed, and the part temporaries they left.
    reelcast::removeStaleJobSoundFolders(services.tempDir);
    reelcast::DiscoviaMainForm form(services);
    form.setExitWhenIdle(unattended);
    formForSignals = &form;
    if (reelcast::processedAtStart(arguments)) form.ProcessCommandLine(arguments);
    if (endingSignals.received()) return 128 + endingSignals.received();

    // Senders waiting for their job's end, by ticket.
    std::map<uint64_t, platform::system::InstanceHandover::Reply> waiting;
    uint64_t lastTicket = 0;
    form.onJobEnded = [&waiting](const reelcast::TSWFFile& job) {
        auto it = waiting.find(job.Ticket);
        if (job.Ticket == 0 || it == waiting.end()) return;
        it->second(outcome(&job), true);
        waiting.erase(it);
    };
    handover.onCommandLineWithReply = [&](const std::vector<std::string>& args,
                                          platform::system::InstanceHandover::Reply reply) {
        // An instance on its way out converts nothing more: the sender learns it at once and runs
        // the job itself.
        if (form.core().isClosing()) {
            reply(QByteArray(1, kEnding), true);
            return;
        }
        std::string movie;
        bool startNow = false;
        const uint64_t ticket = ++lastTicket;
        std::string refusal;
        if (!hasMovie(args, &movie, &startNow)) {
            reply(QByteArray(1, kNoJob), true);
        } else if (std::optional<std::string> bad = unreadableMovie(args)) {
            reply(QByteArray(1, kRefused) + reelcast::movieRefusal(*bad), true);
        } else if (startNow && !(refusal = handOverRefusal(args)).empty()) {
            reply(QByteArray(1, kRefused) + QByteArray::fromStdString(refusal), true);
        } else {
            reply(QByteArray(1, startNow ? kQueued : kHeld), false);
            waiting[ticket] = reply;
        }
        // Queued at once (the sender has its answer already, so a message about the line cannot
        // keep it waiting): an instance about to end when idle must see the job.
        form.ProcessCommandLine(args, ticket);
    };

    form.show();
    int rc = app.exec();
    // Jobs handed over that never ended here: their senders learn that they were not converted.
    for (auto& [ticket, reply] : waiting) {
        const reelcast::TSWFFile* job = nullptr;
        for (int i = 0; i < form.core().Jobs.Count(); ++i)
            if (form.core().Jobs.item(i)->Ticket == ticket) job = form.core().Jobs.item(i);
        reply(outcome(job), true);
    }
    waiting.clear();
    if (endingSignals.received()) return 128 + endingSignals.received();
    if (unattended && rc == 0 && !form.allCompleted()) rc = 1;
    return rc;
}
