/*
 * Resolves picture paths, reads the files and decodes them, counting each outcome on the way.
 * LoadPicture ties the steps together: it looks in its cache by absolute path, and on a miss goes
 * through LoadPictureBytes and DecodePicture. The tally has a mutex; the folder and the cache have
 * none.
 */
#include "controls/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <mutex>

namespace controls {

namespace {

QString& pictureFolder() {
    static QString folder;
    return folder;
}

std::mutex tallyMutex;
PictureTally& tally() {
    static PictureTally counts;
    return counts;
}

// Takes the lock itself, so callers must not hold tallyMutex. Repeated failures of one path are
// listed once, while every successful read adds to loaded.
void count(const QString& path, bool read) {
    const std::lock_guard lock(tallyMutex);
    if (read) {
        ++tally().loaded;
    } else if (!tally().missing.contains(path)) {
        tally().missing.push_back(path);
    }
}

} // namespace

void SetPictureFolder(const QString& folder) {
    pictureFolder() = folder;
}

QString PictureFolder() {
    return pictureFolder();
}

QString PicturePath(const QString& path) {
    QString converted = path;
    converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With the folder "/data", "Images\x.png" becomes "/data/Images/x.png"; an absolute path is
    // only converted, and an empty one stays empty.
    if (!pictureFolder().isEmpty() && !converted.isEmpty() && QFileInfo(converted).isRelative()) {
        return pictureFolder() + QLatin1Char('/') + converted;
    }
    return converted;
}

PictureTally PicturesReadSoFar() {
    const std::lock_guard lock(tallyMutex);
    return tally();
}

bool LoadPictureBytes(const QString& path, QByteArray& bytes) {
    if (path.isEmpty()) {
        return false;
    }
    const QString local = PicturePath(path);
    const QFileInfo info(local);
    QFile file(local);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        count(local, false);
        return false;
    }
    QByteArray read = file.readAll();
    if (read.isEmpty() || file.error() != QFileDevice::NoError) {
        count(local, false);
        return false;
    }
    // Assigned only after every check has passed, which keeps the caller's old bytes on failure.
    bytes = std::move(read);
    count(local, true);
    return true;
}

QImage DecodePicture(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    // A PNG, as nearly every picture is, goes straight to its reader: probing the bytes against
    // every image format would load each format's plug-in first.
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // A null format makes Qt work out the format from the content.
    return QImage::fromData(bytes, bytes.startsWith(pngSignature) ? "PNG" : nullptr);
}

QImage LoadPicture(const QString& path) {
    // Every window paints the same background: it is decoded once and shared.
    static QHash<QString, QImage> decoded;
    // The absolute path makes both separator spellings of one file share an entry.
    const QString key = QFileInfo(PicturePath(path)).absoluteFilePath();
    if (const auto found = decoded.constFind(key); found != decoded.constEnd()) {
        return *found;
    }
    QByteArray bytes;
    if (!LoadPictureBytes(path, bytes)) {
        return {};
    }
    QImage image = DecodePicture(bytes);
    if (!image.isNull()) {
        decoded.insert(key, image);
    }
    return image;
}

} // namespace controls
