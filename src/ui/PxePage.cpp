/*
 * Gives a page its template's size, the background picture and do-nothing defaults, which a page
 * overrides for the operations it supports.
 */
#include "ui/PxePage.h"

#include <QPainter>

#include "controls/Pictures.h"

CPxePage::CPxePage(const ui::DialogTemplate& resource, QWidget* host)
    : QWidget(host), resource(resource),
      background(controls::LoadPicture(QString::fromLatin1(controls::kBackgroundPicture))) {
    resize(resource.pixelSize());
    // Qt may skip erasing only if paintEvent covers the whole widget; without a picture it draws
    // nothing, so erasing stays on.
    setAttribute(Qt::WA_OpaquePaintEvent, !background.isNull());
    hide();
}

bool CPxePage::PreTranslateMessage(QKeyEvent& /*key*/) {
    return false;
}

void CPxePage::ShowScopeSummary(const DhcpSessionView& /*view*/) {}

void CPxePage::SelectCheck(int /*row*/) {}

void CPxePage::ShowLoginForm() {}

const TroubleshootState* CPxePage::GetTroubleshootState() const {
    return nullptr;
}

void CPxePage::paintEvent(QPaintEvent* /*event*/) {
    if (background.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(rect(), background);
}
