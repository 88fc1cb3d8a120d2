#pragma once
// The group box with its own colours: a rounded border, a title band and a client area. Set
// either one background for both, or a title background and a client background (the band
// under the title is then drawn even without title text). Without colours the box is
// transparent and draws only its border and title.
//
// A screen reader sees it as a grouping named by its title.

#include <QColor>
#include <QGroupBox>

class CXPGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CXPGroupBox(QWidget* parent = nullptr);
    explicit CXPGroupBox(const QString& title, QWidget* parent = nullptr);

    void SetBorderColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    void SetBackgroundColor(const QColor& title, const QColor& client);

    // The height of the title band; 0 when the box has none.
    int titleBandHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor border_;
    QColor titleBack_;
    QColor clientBack_;
};
