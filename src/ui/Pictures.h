#pragma once
// The pictures the windows draw themselves, named as the program names them
// ("Images\x.png", relative to the current folder).

#include <QImage>
#include <QString>

namespace ui {

inline constexpr const char* kBackgroundPicture = "Images\\images-skyBluePlain.png";

// The picture at a path written with backslashes; a null image when it is missing or cannot
// be decoded. A picture is read and decoded once per process and then shared.
QImage loadPicture(const QString& windowsPath);

} // namespace ui
