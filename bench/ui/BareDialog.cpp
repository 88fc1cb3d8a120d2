// The yardstick of the window's start-up: a bare Qt dialog of the main window's size that
// paints one picture (the background of every window) and prints the same first-paint line as
// pxe-tool.

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTimer>
#include <cstdio>

namespace {

class BareDialog : public QDialog {
public:
    BareDialog() : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        picture = QImage(QStringLiteral("Images/images-skyBluePlain.png"));
        resize(821, 688);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.drawImage(rect(), picture);
        if (!reported) {
            reported = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("pxe-tool: first paint\n", stdout);
                std::fflush(stdout);
            });
        }
    }

private:
    QImage picture;
    bool reported = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareDialog dialog;
    dialog.exec();
    return 0;
}
