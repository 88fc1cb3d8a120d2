#pragma once
// Picture files of the windows. The windows name their pictures by paths relative to the
// current directory, written with either folder separator ("Images\x.png" or "Images/x.png");
// start-up makes the executable's folder the current directory, so the Images folder beside the
// executable is the one read. A file is read once, when it is assigned, and kept as bytes; the
// picture is decoded from those bytes at each draw.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace controls {

// The path on this system for a window's picture path: backslashes become '/'. A relative path
// stays relative, so it is resolved against the current directory when the file is opened.
QString PicturePath(const QString& path);

// Reads the whole file into `bytes`. False, with `bytes` untouched, when the path is empty, the
// file does not exist or cannot be read, or it is empty.
bool LoadPictureBytes(const QString& path, QByteArray& bytes);

// The picture decoded from its bytes; a null image when there are none or they do not decode.
QImage DecodePicture(const QByteArray& bytes);

} // namespace controls
