#pragma once
// The progress window's view of the job rows (albix/startup/job_action.h): their texts as shown.

#include "albix/startup/job_action.h"

#include <QString>
#include <span>
#include <string_view>

namespace albix::compiler::gui {

using JobAction = albix::startup::JobAction;
using JobKind = albix::startup::JobKind;
using JobRow = albix::startup::JobRow;
using albix::startup::jobRow;

std::span<const JobRow> jobTable();

// The name the window keeps for `action` (its PrograssStype).
constexpr std::string_view jobName(JobAction action) { return jobRow(action).name; }

// The caption and status the window shows for a row.
QString jobCaption(const JobRow& row);
QString jobStatus(const JobRow& row);

}  // namespace albix::compiler::gui
