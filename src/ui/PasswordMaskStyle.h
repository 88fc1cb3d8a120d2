#pragma once
// The style of a password edit whose mask character is the bullet U+2022 (the platform's style
// otherwise masks with U+25CF).

#include <QProxyStyle>

namespace ui {

class PasswordMaskStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr char16_t kMask = u'\u2022';

    PasswordMaskStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace ui
