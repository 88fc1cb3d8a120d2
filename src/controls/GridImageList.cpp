/*
 * Keeps pictures in one fixed size and one pixel format, scaling and converting each of them when
 * it is added.
 */
#include "controls/GridImageList.h"

void CGridImageList::Create(int cx, int cy) {
    // Sides below 1 are raised to 1: Create(0, 16) gives pictures of 1 x 16.
    size_ = QSize(qMax(1, cx), qMax(1, cy));
    images_.clear();
}

int CGridImageList::Add(const QImage& image) {
    if (image.isNull()) {
        return -1;
    }
    QImage scaled =
        image.size() == size_ ? image : image.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    images_.push_back(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return GetImageCount() - 1;
}

int CGridImageList::Add(const QString& path) {
    return Add(QImage(path));
}

QImage CGridImageList::image(int index) const {
    if (index < 0 || index >= GetImageCount()) {
        return {};
    }
    return images_[static_cast<std::size_t>(index)];
}
