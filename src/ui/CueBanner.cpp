#include "ui/CueBanner.h"

#include <QEvent>
#include <QLineEdit>

namespace ui {

namespace {

// Clears the hint when the edit takes the focus and brings it back when the focus goes.
class CueBannerFilter : public QObject {
public:
    CueBannerFilter(QLineEdit* edit, const QString& text) : QObject(edit), edit(edit), text(text) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit && event->type() == QEvent::FocusIn) {
            edit->setPlaceholderText(QString());
        } else if (watched == edit && event->type() == QEvent::FocusOut) {
            edit->setPlaceholderText(text);
        }
        return false;
    }

private:
    QLineEdit* edit;
    QString text;
};

} // namespace

void SetCueBanner(QLineEdit* edit, const QString& text) {
    edit->setPlaceholderText(edit->hasFocus() ? QString() : text);
    // Screen readers read the hint whether it shows or not.
    if (edit->accessibleDescription().isEmpty()) {
        edit->setAccessibleDescription(text);
    }
    edit->installEventFilter(new CueBannerFilter(edit, text));
}

} // namespace ui
