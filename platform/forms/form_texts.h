#pragma once
// Text ids on widgets and the loader that replaces design texts with texts from a table.
//
// Where an element keeps its id:
//   window and any widget     dynamic property "tag" (text, like a design-time Tag)
//   menu item (QAction)       dynamic property "helpContextId" (int)
//   combo box entry           item data under kItemDataRole (int)
//   tab of a QTabBar          tabData (text)
//   toolbar action            dynamic property "tag"
//   list view column header   header item data under kTagRole (text)
// The text shown is the table's text at id + 100.

#include <QString>
#include <functional>
#include <optional>

class QWidget;
class QObject;

namespace platform::forms {

inline constexpr const char* kTagProperty = "tag";
inline constexpr const char* kHelpContextProperty = "helpContextId";
inline constexpr int kItemDataRole = 0x0100 + 1;  // Qt::UserRole + 1
inline constexpr int kTagRole = 0x0100 + 2;       // Qt::UserRole + 2

using TextLookup = std::function<std::optional<QString>(int id)>;

// The Tag text of a widget or action ("" when none).
QString tagOf(const QObject* object);
void setTag(QObject* object, const QString& tag);

// A whole-number id: the text, blanks around it allowed, must be an integer of 16 bits.
std::optional<int> strictId(const QString& text);

// The leading number of a text (blanks skipped, then an optional sign and digits), 0 when none.
long long leadingNumber(const QString& text);

// The table's text for an element whose id is `id`: looks up id + 100 in 16 bits.
std::optional<QString> shownText(const TextLookup& lookup, long long id);

// Replaces the texts of `window` and of every control inside it (not of other windows) from
// `lookup`. Failures are per element and silent: an element without a usable id keeps its text.
// Running it again gives the same texts.
void loadTexts(QWidget* window, const TextLookup& lookup);

}  // namespace platform::forms
