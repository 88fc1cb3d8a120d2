#pragma once
// A static text label without a background of its own, with a chosen colour, weight and face,
// an optional cursor (owners use setCursor, the pages the pointing hand) and a click signal. A
// text with link markup ("<a>View Scope List</a>") is shown as a link. When its text changes it
// repaints itself at once over the parent's picture.
//
// Screen readers read it as static text, or as a link that can be pressed when it shows a link
// or someone listens to its clicks.

#include <QColor>
#include <QLabel>

class CTransparentStatic2 : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic2(QWidget* parent = nullptr);
    explicit CTransparentStatic2(const QString& text, QWidget* parent = nullptr);
    ~CTransparentStatic2() override;

    // Replaces the weight, and when `face` is given the face (at most 31 characters), of the
    // label's current font, keeping its height; redraws.
    void SetFontStyle(int weight, const QString& face = QString());

    // Text colour; black after construction. Owners set it directly (it shows at the next paint)
    // or through SetTextColour, which also redraws.
    QColor textColour{0, 0, 0};
    void SetTextColour(const QColor& colour);
    // Colour of the link part of a text with link markup.
    QColor linkColour;

    // True when the label answers clicks: it shows a link, or a slot is connected to clicked().
    bool IsClickable() const;
    // What a click does, also for screen readers' press action.
    void Click();

signals:
    // A left click on the label (press and release inside it).
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};
