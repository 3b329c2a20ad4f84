#pragma once
// The program's message boxes: a caption, a text and the icon that the box shows, with an OK
// button, or Yes and No for a question.

#include "albix/compiler/job_result.h"

#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

namespace albix::ui {

enum class MessageIcon { None, Information, Warning, Critical };

MessageIcon iconOf(albix::compiler::JobResult::Icon icon);

// Shows the box modally with an OK button.
void showMessageBox(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon);
// Asks with Yes and No; true for Yes.
bool askYesNoBox(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon);

// Where a window's messages go: the real box, or a test's recorder. A recorder that takes only
// the caption and the text is accepted too. A message without an icon named is a warning.
class MessageSink {
public:
    using Shown = std::function<void(const QString& caption, const QString& text, MessageIcon icon)>;

    MessageSink() = default;
    MessageSink(std::nullptr_t) {}
    template <class F, std::enable_if_t<std::is_invocable_v<F&, const QString&, const QString&, MessageIcon>, int> = 0>
    MessageSink(F f) : shown_(std::move(f)) {}
    template <class F, std::enable_if_t<!std::is_invocable_v<F&, const QString&, const QString&, MessageIcon> &&
                                            std::is_invocable_v<F&, const QString&, const QString&>,
                                        int> = 0>
    MessageSink(F f)
        : shown_([f = std::move(f)](const QString& caption, const QString& text, MessageIcon) mutable {
              f(caption, text);
          }) {}

    explicit operator bool() const { return bool(shown_); }
    void operator()(const QString& caption, const QString& text, MessageIcon icon = MessageIcon::Warning) const {
        if (shown_) shown_(caption, text, icon);
    }

private:
    Shown shown_;
};

}  // namespace albix::ui
