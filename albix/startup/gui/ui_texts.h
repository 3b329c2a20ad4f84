#pragma once
// UI texts of the album program: the string table as the windows see it.

#include <QString>
#include <optional>

class QWidget;

namespace albix::startup::gui {

// The text at `id`; texts that end with the maker's address get the configured address.
std::optional<QString> LoadResString(int id);

// The same, or an empty text for an id the table lacks (for labels set from code).
QString ResText(int id);

// The shown text of one of the program's own messages (albix/resources/messages.h).
QString MessageText(int id);

// Replaces the design texts of a window and its controls by the texts at their id + 100.
void LoadFormTexts(QWidget* window);

// The maker's web page and mail address shown by the about box and the main window. Neutral
// defaults, changed through the settings "maker/address" and "maker/mail".
QString makerAddress();
QString makerMail();

}  // namespace albix::startup::gui
