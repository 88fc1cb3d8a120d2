#pragma once
// The application's name: the main window's title and the caption of every message box.

#include <QString>

namespace ui {

inline const QString kApplicationName = QStringLiteral("PXE Troubleshooting Tool");

} // namespace ui
