#pragma once
// What a window part needs to tell the user something: a box with a caption, a text and an icon.
// The main window implements it over its message sink.

#include "albix/ui/message_box.h"

#include <QString>

namespace albix::ui {

// The caption of the program's own boxes: the main window's.
inline constexpr const char* kMessageCaption = "Albix3.0.0 Quillomatic";

class UserMessages {
public:
    virtual ~UserMessages() = default;
    virtual void showMessage(const QString& caption, const QString& text,
                             MessageIcon icon = MessageIcon::Warning) const = 0;
};

}  // namespace albix::ui
