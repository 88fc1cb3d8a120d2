/*
 * Answers a modal message box from a timer set up beforehand, because the code that opens the box
 * is blocked in the box's own event loop. The timer looks every 10 ms, gives up after the time
 * limit, and otherwise records the box before pressing a button.
 */
#include "ui/dhcp/DhcpTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace dhcptest {

void answerNextMessageBox(QMessageBox::StandardButton answer, SeenBox* seen, int timeoutMs) {
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, started, answer, seen, timeoutMs] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (started->elapsed() > timeoutMs) {
                timer->deleteLater();
                timer->stop();
            }
            return;
        }
        // Stopped first, so a later tick cannot answer a second box.
        timer->stop();
        timer->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // A box without the wanted button is rejected, so the caller is not left blocked.
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            box->reject();
        }
    });
    timer->start(10);
}

} // namespace dhcptest
