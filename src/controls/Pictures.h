#pragma once
// Picture files of the windows. The windows name their pictures by relative paths written with
// either folder separator ("Images\x.png" or "Images/x.png"), resolved against the picture
// folder that start-up sets: the current folder unless start-up names another (an installed
// tool started from any folder reads the package's data folder). A control reads its file once,
// when the picture is assigned, and keeps it as bytes, decoded from those bytes at each draw; a
// window's background is read and decoded once per process and shared (LoadPicture). A picture
// that is missing or does not decode leaves what shows it undrawn and is never reported; only
// the tally below counts it.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace controls {

// The picture every window paints over its client area.
inline constexpr const char* kBackgroundPicture = "Images\\images-skyBluePlain.png";

// The folder relative picture paths are resolved against; empty (the default): the current
// folder. Set once by start-up, before any window exists.
void SetPictureFolder(const QString& folder);
QString PictureFolder();

// The path on this system for a window's picture path: backslashes become '/'. A relative path
// is joined to the picture folder, or stays relative (to the current folder) when there is none.
QString PicturePath(const QString& path);

// How many picture files were read, and the paths of those that could not be: what a launch
// reports about its pictures.
struct PictureTally {
    int loaded = 0;
    QStringList missing;
};
PictureTally PicturesReadSoFar();

// Reads the whole file into `bytes`. False, with `bytes` untouched, when the path is empty, the
// file does not exist or cannot be read, or it is empty.
bool LoadPictureBytes(const QString& path, QByteArray& bytes);

// The picture decoded from its bytes; a null image when there are none or they do not decode.
QImage DecodePicture(const QByteArray& bytes);

// The decoded picture of a window's picture path; a null image when it is missing or does not
// decode. Each picture is read and decoded once per process and then shared; a missing one is
// looked for again at the next call. User-interface thread only.
QImage LoadPicture(const QString& path);

} // namespace controls
