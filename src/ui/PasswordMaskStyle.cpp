/*
 * Answers one style hint, the password mask character, with kMask and passes every other hint on
 * to the proxied style.
 */
#include "ui/PasswordMaskStyle.h"

namespace ui {

PasswordMaskStyle::PasswordMaskStyle() = default;

int PasswordMaskStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter) {
        return kMask;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace ui
