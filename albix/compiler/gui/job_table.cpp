#include "albix/compiler/gui/job_table.h"

#include "albix/startup/gui/ui_texts.h"

#include <array>

namespace albix::compiler::gui {

namespace {
constexpr std::string_view kMusicCaption = "处理音乐";
constexpr std::string_view kMusicStatus = "正在处理音乐，请稍候...";

constexpr std::array<JobRow, 14> kJobs{{
    {"OPEN", 221, {}, 222, {}, JobAction::OpenPhotoFiles},
    {"OPENFOLDER", 221, {}, 222, {}, JobAction::OpenPhotoFolder},
    {"OPENPHOTOLIST", 0, "读取照片", 0, "正在读取图片，请稍候......", JobAction::OpenPhotoList},
    {"MAKEDB", 223, {}, 224, {}, JobAction::MakeDatabase},
    {"COMPILE", 225, {}, 226, {}, JobAction::Compile},
    {"TRIM", 225, {}, 226, {}, JobAction::TrimPhotos},
    {"SELECT", 229, {}, 230, {}, JobAction::SelectPhotos},
    {"MAKEEXE", 231, {}, 232, {}, JobAction::MakeExe},
    {"OPENTEMPLETE", 241, {}, 240, {}, JobAction::OpenTemplete},
    {"OPENSWF", 241, {}, 240, {}, JobAction::OpenSwf},
    {"ROTATE", 246, {}, 247, {}, JobAction::SaveRotatedPhotos},
    {"EDITSAVE", 248, {}, 249, {}, JobAction::SaveEditedPhoto},
    {"SEEK", 0, kMusicCaption, 0, kMusicStatus, JobAction::Nothing},
    {"MUSIC", 0, kMusicCaption, 0, kMusicStatus, JobAction::Music},
}};

QString textOf(int id, std::string_view fixed) {
    if (id != 0) return albix::startup::gui::ResText(id);
    return QString::fromUtf8(fixed.data(), qsizetype(fixed.size()));
}
}  // namespace

std::span<const JobRow> jobTable() { return kJobs; }

const JobRow* findJob(std::string_view jobName) {
    for (const JobRow& r : kJobs)
        if (r.name == jobName) return &r;
    return nullptr;
}

std::string_view jobName(JobAction action) {
    for (const JobRow& r : kJobs)
        if (r.action == action) return r.name;
    return {};
}

QString jobCaption(const JobRow& row) { return textOf(row.captionId, row.captionText); }
QString jobStatus(const JobRow& row) { return textOf(row.statusId, row.statusText); }

}  // namespace albix::compiler::gui
