#pragma once
// The jobs the progress window runs, one row each. The rows sit here, below the window, so that
// the start can ask for a job as well. Adding a job: its row here, its procedure in a file of its
// own, wired by the program (albix/app/job_wiring.cpp), and the command that starts it.

#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace albix::startup {

// How the window runs a row: the procedure wired to the action, one of the window's own
// sequences, or nothing.
enum class JobKind { Wired, Compile, Music, Nothing };

// Each row: the action, the name the window keeps (PrograssStype), the shown ids of its caption
// and status text, and how it runs.
#define ALBIX_JOB_ROWS(ROW)                                                                                            \
    ROW(OpenPhotoFiles, "OPEN", text::kOpenPhotoCaption, text::kOpenPhotoStatus, Wired)                                \
    ROW(OpenPhotoFolder, "OPENFOLDER", text::kOpenPhotoCaption, text::kOpenPhotoStatus, Wired)                         \
    ROW(OpenPhotoList, "OPENPHOTOLIST", message(msg::kPhotoListCaption), message(msg::kPhotoListStatus), Wired)        \
    ROW(MakeDatabase, "MAKEDB", text::kMakeDatabaseCaption, text::kMakeDatabaseStatus, Wired)                          \
    ROW(Compile, "COMPILE", text::kTrimCaption, text::kTrimStatus, Compile)                                            \
    ROW(TrimPhotos, "TRIM", text::kTrimCaption, text::kTrimStatus, Wired)                                              \
    ROW(SelectPhotos, "SELECT", text::kSelectCaption, text::kSelectStatus, Wired)                                      \
    ROW(MakeExe, "MAKEEXE", text::kMakeExeCaption, text::kMakeExeStatus, Wired)                                        \
    ROW(OpenTemplete, "OPENTEMPLETE", text::kOpenMediaCaption, text::kOpenMediaStatus, Wired)                          \
    ROW(OpenSwf, "OPENSWF", text::kOpenMediaCaption, text::kOpenMediaStatus, Wired)                                    \
    ROW(SaveRotatedPhotos, "ROTATE", text::kSaveRotatedCaption, text::kSaveRotatedStatus, Wired)                       \
    ROW(SaveEditedPhoto, "EDITSAVE", text::kSaveEditedCaption, text::kSaveEditedStatus, Wired)                         \
    ROW(Nothing, "SEEK", message(msg::kMusicCaption), message(msg::kMusicStatus), Nothing)                             \
    ROW(Music, "MUSIC", message(msg::kMusicCaption), message(msg::kMusicStatus), Music)

#define ALBIX_JOB_ACTION(action, name, caption, status, kind) action,
enum class JobAction { ALBIX_JOB_ROWS(ALBIX_JOB_ACTION) };
#undef ALBIX_JOB_ACTION

struct JobRow {
    JobAction action;
    std::string_view name;
    int captionId;  // shown string ids
    int statusId;
    JobKind kind;
};

namespace jobrows {
using namespace albix::resources;
constexpr int message(int id) { return shownMessageId(id); }
#define ALBIX_JOB_ROW(action, name, caption, status, kind)                                                             \
    JobRow{JobAction::action, name, caption, status, JobKind::kind},
inline constexpr JobRow kRows[] = {ALBIX_JOB_ROWS(ALBIX_JOB_ROW)};
#undef ALBIX_JOB_ROW
}  // namespace jobrows

inline constexpr std::size_t kJobCount = std::size(jobrows::kRows);

// The row of `action`: the rows are in the actions' order, so this is an index.
constexpr const JobRow& jobRow(JobAction action) { return jobrows::kRows[std::size_t(action)]; }

namespace jobrows {
constexpr bool inActionOrder() {
    for (std::size_t i = 0; i < kJobCount; ++i)
        if (std::size_t(kRows[i].action) != i) return false;
    return true;
}
static_assert(inActionOrder(), "one row per action, in the actions' order");
}  // namespace jobrows

}  // namespace albix::startup
