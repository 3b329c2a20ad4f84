#pragma once
// The jobs the progress window knows, in the order the dispatcher compares them (exact case).

#include "albix/startup/job_action.h"

#include <QString>
#include <span>
#include <string_view>

namespace albix::compiler::gui {

using JobAction = albix::startup::JobAction;

struct JobRow {
    std::string_view name;
    int captionId;  // string id, or 0 when captionText is a fixed text
    std::string_view captionText;
    int statusId;
    std::string_view statusText;
    JobAction action;
};

std::span<const JobRow> jobTable();

// The first row whose name equals `jobName` exactly; nullptr when none does.
const JobRow* findJob(std::string_view jobName);
// The name of the row that runs `action` (every action has one).
std::string_view jobName(JobAction action);

// The caption and status the window shows for a row.
QString jobCaption(const JobRow& row);
QString jobStatus(const JobRow& row);

}  // namespace albix::compiler::gui
