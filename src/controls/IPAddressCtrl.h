#pragma once
// The IP address control: one edit box of four fields, each a number from 0 to 255, with the
// dots drawn between them.
//
// Its text is always a dotted quad: a blank field counts as 0, so an empty control reads
// "0.0.0.0". Setting a text that is not four numbers of 0 to 255 joined by dots (for example
// "--") leaves every field blank.
//
// Typing: digits only; a number above 255 becomes 255; the third digit, a dot or a blank moves
// on to the next field (a dot or blank only once the field holds something); Backspace at the
// start of a field and the arrow keys at its edges go to the neighbouring field. A whole
// address pasted or set into any field (also by a screen reader) fills all four fields.
//
// Screen readers see four edit fields named after the control ("<name>, field 1 of 4", ...).

#include <QString>
#include <QWidget>
#include <array>

class QLineEdit;

class CIPAddressCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFields = 4;

    explicit CIPAddressCtrl(QWidget* parent = nullptr);
    ~CIPAddressCtrl() override;

    // The address as a dotted quad ("0.0.0.0" when every field is blank).
    QString Text() const;
    // Fills the fields from a dotted quad of four numbers 0 to 255; any other text blanks them.
    void SetText(const QString& text);
    // True while every field is blank.
    bool IsBlank() const;
    void ClearAddress();
    // Puts the keyboard focus into a field (0 to 3) and selects its text.
    void SetFieldFocus(int field);

    QLineEdit* Field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }

    // Names the control and its four fields for screen readers.
    void SetAccessibleName(const QString& name);

    QSize sizeHint() const override;

signals:
    // A field's text changed (by typing or by SetText).
    void addressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int indexOf(const QObject* field) const;
    void fieldTextChanged(int index);
    void layoutFields();

    std::array<QLineEdit*, kFields> fields_{};
    bool adjusting_ = false;
};
