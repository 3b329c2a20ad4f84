/*
 * Hands the progress window the startup job rows, and looks up each row's caption and status ids
 * as shown text through ResText.
 */
#include "albix/compiler/gui/job_table.h"

#include "albix/startup/gui/ui_texts.h"

namespace albix::compiler::gui {

std::span<const JobRow> jobTable() { return albix::startup::jobrows::kRows; }

QString jobCaption(const JobRow& row) { return albix::startup::gui::ResText(row.captionId); }
QString jobStatus(const JobRow& row) { return albix::startup::gui::ResText(row.statusId); }

}  // namespace albix::compiler::gui
