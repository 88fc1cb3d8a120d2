#pragma once
// Shared by the window tests: a current folder of the test's own, with or without the Images
// folder of the source tree.

#include <QString>
#include <QTemporaryDir>

namespace windowtest {

// The source tree (BWR_SOURCE_DIR) and the build tree (BWR_BINARY_DIR).
QString sourceDir();
QString binaryDir();

// A fresh folder that holds an "Images" link to the source tree's pictures when `withImages`.
class Workspace {
public:
    explicit Workspace(bool withImages);
    QString path() const { return dir.path(); }
    // Makes it the current folder; the previous one comes back when the workspace goes.
    void enter();
    ~Workspace();

private:
    QTemporaryDir dir;
    QString previous;
};

} // namespace windowtest
