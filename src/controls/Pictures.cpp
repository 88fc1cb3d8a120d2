#include "controls/Pictures.h"

#include <QFile>
#include <QFileInfo>

namespace controls {

QString PicturePath(const QString& path) {
    QString converted = path;
    converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return converted;
}

bool LoadPictureBytes(const QString& path, QByteArray& bytes) {
    if (path.isEmpty()) {
        return false;
    }
    const QString local = PicturePath(path);
    const QFileInfo info(local);
    if (!info.isFile()) {
        return false;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray read = file.readAll();
    if (read.isEmpty() || file.error() != QFileDevice::NoError) {
        return false;
    }
    bytes = std::move(read);
    return true;
}

QImage DecodePicture(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    return QImage::fromData(bytes);
}

} // namespace controls
