#pragma once
// How a job ended. The window shows `message` when the job failed, under `caption` (the error
// caption, text::kErrorCaption, when empty) with the named icon.

#include <string>
#include <utility>

namespace albix::compiler {

struct JobResult {
    enum class Status { Done, NothingToDo, Cancelled, Failed };
    // The icon of the failure's message box.
    enum class Icon { Warning, Information };
    Status status = Status::Done;
    std::string message;
    std::string caption;
    Icon icon = Icon::Warning;

    bool done() const { return status == Status::Done; }
    static JobResult ok() { return {}; }
    static JobResult nothing() { return ended(Status::NothingToDo, {}); }
    static JobResult cancelled() { return ended(Status::Cancelled, {}); }
    static JobResult failed(std::string text) { return ended(Status::Failed, std::move(text)); }
    // The same result, its failure shown with `boxIcon` (and `boxCaption` when given).
    JobResult shownWith(Icon boxIcon, std::string boxCaption = {}) && {
        icon = boxIcon;
        if (!boxCaption.empty()) caption = std::move(boxCaption);
        return std::move(*this);
    }

private:
    static JobResult ended(Status s, std::string text) {
        JobResult r;
        r.status = s;
        r.message = std::move(text);
        return r;
    }
};

}  // namespace albix::compiler
