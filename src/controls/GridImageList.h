#pragma once
// The small-image list of a grid: pictures of one size, addressed by their index in the order
// they were added. A picture of another size is scaled to the list's size when it is added.

#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

class CGridImageList {
public:
    CGridImageList() = default;
    CGridImageList(int cx, int cy) { Create(cx, cy); }

    // Empties the list and fixes the size of its pictures.
    void Create(int cx, int cy);
    // Appends a picture; returns its index, or -1 for a null picture (nothing is added).
    int Add(const QImage& image);
    // Appends the picture read from a file or a Qt resource (":/icons/icon-146.png"); -1 when it
    // cannot be read.
    int Add(const QString& path);

    int GetImageCount() const { return static_cast<int>(images_.size()); }
    QSize imageSize() const { return size_; }
    // The picture at `index`; a null image for an index outside the list.
    QImage image(int index) const;

private:
    QSize size_{16, 16};
    std::vector<QImage> images_;
};
