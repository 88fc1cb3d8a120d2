#pragma once
// Shared by the DHCP page tests: answering the message boxes a window opens, and finding a
// window's controls by their resource id.

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include "ui/DialogTemplate.h"

namespace dhcptest {

// What a message box showed before it was answered.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers the next message box that opens within `timeoutMs` with `answer`, recording what it
// showed in `seen` (which must outlive the box).
void answerNextMessageBox(QMessageBox::StandardButton answer, SeenBox* seen, int timeoutMs = 5000);

// The control of a window by its resource id.
template <class T = QWidget> T* control(const QWidget* window, int id) {
    return ui::findControl<T>(window, id);
}

} // namespace dhcptest
