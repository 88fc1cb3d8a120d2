#pragma once
// A static text label without a background of its own, drawn in `textColour` over whatever its
// parent paints; when its text changes, the parent's picture under it is repainted, so no trace
// of the old text stays. Left-aligned, top-aligned and wrapped like a static control; owners
// change the alignment with setAlignment.
//
// Screen readers read it as static text with the text it shows.

#include <QColor>
#include <QLabel>

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget* parent = nullptr);
    explicit CTransparentStatic(const QString& text, QWidget* parent = nullptr);
    ~CTransparentStatic() override;

    // Replaces the weight of the label's current font (the dialog font unless it was given
    // another) and redraws.
    void SetFontStyle(int weight);

    // Text colour; the tooltip text colour (black) after construction. Owners set it directly
    // (it shows at the next paint) or through SetTextColour, which also redraws.
    QColor textColour{0, 0, 0};
    void SetTextColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
};
