#include "ui/ServerComboBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>

CServerComboBox::CServerComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The box completes by itself; Qt's own completer and inserting typed text are off.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditChange(); });
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
}

// The entries are sorted, so the place after the last entry that sorts before or with the text
// is found by halving: a list of thousands of addresses fills in linear-logarithmic time.
int CServerComboBox::AddString(const QString& text) {
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (QString::compare(itemText(middle), text, Qt::CaseInsensitive) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    insertItem(low, text);
    return low;
}

void CServerComboBox::OnEditChange() {
    QLineEdit* edit = lineEdit();
    const QString typed = edit->text();
    const int length = static_cast<int>(typed.size());
    int start = edit->cursorPosition();
    int end = start;
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        end = edit->selectionEnd();
    }

    const int match = typed.isEmpty() ? -1 : findText(typed, Qt::MatchStartsWith);
    if (match >= 0) {
        setCurrentIndex(match);
        edit->setText(itemText(match));
    } else {
        edit->setText(typed);
        edit->setSelection(start, end - start);
    }

    if (end < length) {
        // The user edits inside the text: the selection stays where it was.
        edit->setSelection(start, end - start);
    } else {
        // The completed remainder is selected; the caret stays after the typed text when there
        // is none.
        const int total = static_cast<int>(edit->text().size());
        edit->setSelection(length, total - length);
    }
}

bool CServerComboBox::eventFilter(QObject* watched, QEvent* event) {
    const bool ours = watched == this || watched == lineEdit();
    if (ours && event->type() == QEvent::FocusIn) {
        hasFocus_ = true;
    } else if (ours && event->type() == QEvent::FocusOut && hasFocus_) {
        // The box and its edit both see the focus go; the owner hears of it once.
        const auto* focus = static_cast<QFocusEvent*>(event);
        QWidget* next = QApplication::focusWidget();
        const bool staysInBox = next == this || next == lineEdit();
        if (focus->reason() != Qt::PopupFocusReason && !staysInBox) {
            hasFocus_ = false;
            emit killFocus();
        }
    }
    return QComboBox::eventFilter(watched, event);
}
