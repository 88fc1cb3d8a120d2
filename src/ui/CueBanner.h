#pragma once
// The grey hint an empty edit field shows ("Enter a valid password"), hidden while the field
// has the focus, as the login form's fields do.

#include <QString>

class QLineEdit;

namespace ui {

// Gives `edit` the hint `text`; the edit owns what this sets up.
void SetCueBanner(QLineEdit* edit, const QString& text);

} // namespace ui
