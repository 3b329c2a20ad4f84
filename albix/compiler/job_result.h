#pragma once
// How a job ended. The window shows `message` (caption "错误") when the job failed.

#include <string>
#include <utility>

namespace albix::compiler {

struct JobResult {
    enum class Status { Done, NothingToDo, Cancelled, Failed };
    Status status = Status::Done;
    std::string message;

    bool done() const { return status == Status::Done; }
    static JobResult ok() { return {}; }
    static JobResult nothing() { return {Status::NothingToDo, {}}; }
    static JobResult cancelled() { return {Status::Cancelled, {}}; }
    static JobResult failed(std::string text) { return {Status::Failed, std::move(text)}; }
};

}  // namespace albix::compiler
