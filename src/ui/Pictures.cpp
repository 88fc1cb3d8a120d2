#include "ui/Pictures.h"

#include <QByteArray>

#include "controls/Pictures.h"

namespace ui {

QImage loadPicture(const QString& windowsPath) {
    QByteArray bytes;
    if (!controls::LoadPictureBytes(windowsPath, bytes)) {
        return {};
    }
    return controls::DecodePicture(bytes);
}

} // namespace ui
