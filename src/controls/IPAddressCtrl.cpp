/*
 * Presents four frameless line edits as one address box and keeps their contents to numbers the
 * address can hold. Input passes two gates: eventFilter sees key presses before a field does and
 * handles moves between fields, then fieldTextChanged cleans whatever text got in, pasted text
 * included. SetText writes the four fields as one change, with adjusting_ telling fieldTextChanged
 * to ignore the signals this causes. layoutFields and paintEvent share dotWidth, so the painted
 * dots fall into the gaps left between the fields.
 */
#include "controls/IPAddressCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStringList>

namespace {

constexpr int kMaxValue = 255;
// Three digits are enough for 255 and keep toInt() far from overflow, since the largest value it
// can meet is 999.
constexpr int kMaxDigits = 3;
// The edit border and the room it takes on each side.
constexpr int kBorder = 2;
const QColor kBorderColour(122, 122, 122);

// The four numbers of a dotted quad, or false.
bool parseDottedQuad(const QString& text, std::array<int, CIPAddressCtrl::kFields>& numbers) {
    // split() keeps empty parts, so "1..2.3" gives four parts and is refused below for the empty
    // one, while "1.2.3" gives three and fails the count.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != CIPAddressCtrl::kFields) {
        return false;
    }
    for (int i = 0; i < CIPAddressCtrl::kFields; ++i) {
        const QString& part = parts.at(i);
        if (part.isEmpty() || part.size() > kMaxDigits) {
            return false;
        }
        for (QChar c : part) {
            // Comparing with '0' and '9' admits ASCII digits alone; QChar::isDigit() would also
            // accept digits of other scripts. Signs and inner blanks are refused here too.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
        const int value = part.toInt();
        if (value > kMaxValue) {
            return false;
        }
        // Numbers are stored as they are read, so a text refused at a later part leaves earlier
        // entries filled. Callers must use the array only after a true result.
        numbers[static_cast<std::size_t>(i)] = value;
    }
    return true;
}

// The two extra pixels keep the dot off its neighbours. sizeHint, layoutFields and paintEvent rely
// on this same width; a different gap in one of them would put dots over fields.
int dotWidth(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QLatin1Char('.')) + 2;
}

} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent covers the whole widget, so the background is not erased first.
    // The fillRect over rect() there keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < kFields; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field_%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->installEventFilter(this);
        // The lambda copies i, so each field reports its own index after the loop has ended.
        connect(field, &QLineEdit::textChanged, this, [this, i] { fieldTextChanged(i); });
        fields_[static_cast<std::size_t>(i)] = field;
    }
    for (int i = 1; i < kFields; ++i) {
        setTabOrder(fields_[static_cast<std::size_t>(i - 1)], fields_[static_cast<std::size_t>(i)]);
    }
    // Focus given to the control itself lands in the first field, as the container handles no
    // typing of its own.
    setFocusProxy(fields_[0]);
    setFocusPolicy(Qt::StrongFocus);
    layoutFields();
}

CIPAddressCtrl::~CIPAddressCtrl() = default;

QString CIPAddressCtrl::Text() const {
    QStringList parts;
    for (const QLineEdit* field : fields_) {
        // Going through a number drops leading zeros: a field showing "007" yields "7".
        parts.push_back(QString::number(field->text().isEmpty() ? 0 : field->text().toInt()));
    }
    return parts.join(QLatin1Char('.'));
}

void CIPAddressCtrl::SetText(const QString& text) {
    std::array<int, kFields> numbers{};
    const bool valid = parseDottedQuad(text, numbers);
    // setText() emits textChanged at once, which would run fieldTextChanged for each field and
    // announce half-filled addresses. With the flag set those calls return early, and listeners
    // get one addressChanged after the fourth field is written, even when the new address equals
    // the old one.
    adjusting_ = true;
    for (int i = 0; i < kFields; ++i) {
        fields_[static_cast<std::size_t>(i)]->setText(
            valid ? QString::number(numbers[static_cast<std::size_t>(i)]) : QString());
    }
    adjusting_ = false;
    emit addressChanged();
}

bool CIPAddressCtrl::IsBlank() const {
    for (const QLineEdit* field : fields_) {
        if (!field->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void CIPAddressCtrl::ClearAddress() {
    SetText(QString());
}

void CIPAddressCtrl::SetFieldFocus(int field) {
    if (field < 0 || field >= kFields) {
        return;
    }
    QLineEdit* edit = fields_[static_cast<std::size_t>(field)];
    edit->setFocus(Qt::OtherFocusReason);
    // With the old number selected, the next digit typed replaces it instead of being added to it.
    edit->selectAll();
}

void CIPAddressCtrl::SetAccessibleName(const QString& name) {
    setAccessibleName(name);
    for (int i = 0; i < kFields; ++i) {
        fields_[static_cast<std::size_t>(i)]->setAccessibleName(
            QStringLiteral("%1, field %2 of %3").arg(name).arg(i + 1).arg(kFields));
    }
}

QSize CIPAddressCtrl::sizeHint() const {
    const QFontMetrics metrics(font());
    // Each field gets the width of four zeros, one more than it can hold, which leaves some slack
    // around three digits.
    return {kFields * metrics.horizontalAdvance(QStringLiteral("0000")) + (kFields - 1) * dotWidth(metrics) +
                2 * kBorder,
            metrics.height() + 2 * kBorder + 2};
}

int CIPAddressCtrl::indexOf(const QObject* field) const {
    for (int i = 0; i < kFields; ++i) {
        if (fields_[static_cast<std::size_t>(i)] == field) {
            return i;
        }
    }
    return -1;
}

// Runs after a field's text changed by typing, pasting or a direct setText(). It keeps the first
// three digits and caps the number: "12a4" becomes "124", "300" becomes "255", and "1.2", which is
// no full address, becomes "12".
void CIPAddressCtrl::fieldTextChanged(int index) {
    if (adjusting_) {
        return;
    }
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    const QString text = field->text();

    // A whole address given to one field (pasted, or set by a screen reader) fills them all.
    std::array<int, kFields> numbers{};
    if (text.contains(QLatin1Char('.')) && parseDottedQuad(text, numbers)) {
        SetText(text);
        return;
    }

    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < kMaxDigits) {
            digits.push_back(c);
        }
    }
    if (!digits.isEmpty() && digits.toInt() > kMaxValue) {
        digits = QString::number(kMaxValue);
    }
    if (digits != text) {
        adjusting_ = true;
        // setText() moves the cursor to the end, so its place is taken first and limited to the
        // new length. The flag stops the corrected text from entering this method again.
        const int cursor = std::min(field->cursorPosition(), static_cast<int>(digits.size()));
        field->setText(digits);
        field->setCursorPosition(cursor);
        adjusting_ = false;
    }
    emit addressChanged();

    // The third digit typed at the end of a field moves on to the next one.
    if (field->hasFocus() && digits.size() == kMaxDigits && field->cursorPosition() == kMaxDigits &&
        index + 1 < kFields) {
        // The focus test above keeps a field filled from code from pulling the keyboard focus to
        // its neighbour.
        SetFieldFocus(index + 1);
    }
}

// Returning true swallows the key, and false lets the field handle it as usual. Objects other than
// the four fields, and events other than key presses, go to the base class.
bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    const int index = indexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    // A selection makes both flags false, so Backspace deletes it and the arrows collapse it
    // within the field. An empty field counts as both start and end.
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();

    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        if (!field->text().isEmpty() && index + 1 < kFields) {
            SetFieldFocus(index + 1);
        }
        // The key is swallowed even when the focus stays, in an empty field or the last one, so no
        // dot or blank gets into the text.
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        // At a field's start both go on at the end of the previous field (Left only unmodified).
        if (atStart && index > 0 && (key->key() == Qt::Key_Backspace || key->modifiers() == Qt::NoModifier)) {
            QLineEdit* previous = fields_[static_cast<std::size_t>(index - 1)];
            previous->setFocus(Qt::OtherFocusReason);
            // Backspace here just moves the cursor, without a selection; deleting in the previous
            // field takes a second press.
            previous->end(false);
            return true;
        }
        return false;
    case Qt::Key_Right:
        if (atEnd && index + 1 < kFields && key->modifiers() == Qt::NoModifier) {
            QLineEdit* next = fields_[static_cast<std::size_t>(index) + 1];
            next->setFocus(Qt::OtherFocusReason);
            next->home(false);
            return true;
        }
        return false;
    default:
        break;
    }
    // Printable keys other than digits are refused; shortcuts (paste, select all) pass.
    const QString typed = key->text();
    // Keys such as Tab, Enter and Delete carry no printable text, so they skip this check and
    // reach the field.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier)) {
        for (QChar c : typed) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return true;
            }
        }
    }
    return false;
}

void CIPAddressCtrl::layoutFields() {
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const int dot = dotWidth(fontMetrics());
    // The division drops the remainder. At a width of 200 with 5-pixel dots, inner is 196 wide, a
    // field gets (196 - 15) / 4 = 45, and one pixel stays free on the right. A very narrow control
    // gives 0 rather than a negative width.
    const int fieldWidth = std::max(0, (inner.width() - (kFields - 1) * dot) / kFields);
    int x = inner.left();
    for (QLineEdit* field : fields_) {
        field->setGeometry(x, inner.top(), fieldWidth, inner.height());
        x += fieldWidth + dot;
    }
}

void CIPAddressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutFields();
}

void CIPAddressCtrl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (QLineEdit* field : fields_) {
            field->setFont(font());
        }
        // The dot's width depends on the font, so the gaps and fields must be measured again.
        layoutFields();
    }
}

void CIPAddressCtrl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     isEnabled() ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
    painter.setPen(kBorderColour);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the -1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    // The dots between the fields, on the fields' text line.
    painter.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int dot = dotWidth(metrics);
    for (int i = 0; i + 1 < kFields; ++i) {
        const QRect field = fields_[static_cast<std::size_t>(i)]->geometry();
        // QRect::right() is the field's last pixel, so the gap starts one further on: a field at x
        // 2 and 45 wide ends at 46, and its dot is drawn from 47.
        painter.drawText(QRect(field.right() + 1, field.top(), dot, field.height()), Qt::AlignCenter,
                         QStringLiteral("."));
    }
}
