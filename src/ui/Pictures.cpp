#include "ui/Pictures.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>

#include "controls/Pictures.h"

namespace ui {

QImage loadPicture(const QString& windowsPath) {
    // Every window paints the same background: it is decoded once and shared.
    static QHash<QString, QImage> decoded;
    const QString key = QFileInfo(controls::PicturePath(windowsPath)).absoluteFilePath();
    if (const auto found = decoded.constFind(key); found != decoded.constEnd()) {
        return *found;
    }
    QByteArray bytes;
    if (!controls::LoadPictureBytes(windowsPath, bytes)) {
        return {};
    }
    QImage image = controls::DecodePicture(bytes);
    if (!image.isNull()) {
        decoded.insert(key, image);
    }
    return image;
}

} // namespace ui
