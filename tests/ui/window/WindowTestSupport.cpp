/*
 * Finds the source and build trees through environment variables and gives each test a temporary
 * folder that can become the current one.
 */
#include "ui/window/WindowTestSupport.h"

#include <QDir>
#include <QFile>

namespace windowtest {

QString sourceDir() {
    return qEnvironmentVariable("BWR_SOURCE_DIR");
}
QString binaryDir() {
    return qEnvironmentVariable("BWR_BINARY_DIR");
}

Workspace::Workspace(bool withImages) {
    if (withImages) {
        QFile::link(sourceDir() + QStringLiteral("/Images"), dir.filePath(QStringLiteral("Images")));
    }
}

void Workspace::enter() {
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
}

Workspace::~Workspace() {
    // Empty unless enter() ran. Leaving comes first, since `dir` is removed afterwards.
    if (!previous.isEmpty()) {
        QDir::setCurrent(previous);
    }
}

} // namespace windowtest
