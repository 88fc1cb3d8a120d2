/*
 * Maps a status kind to one of three constant looks that last for the whole program; a kind
 * without a look gives null, which the caller has to handle.
 */
#include "ui/StatusKind.h"

namespace {

constexpr StatusLook kSuccess{0xFFE5FFEC, 0xFF6FBD84, "Images\\success_tick.png", "Success", true};
constexpr StatusLook kError{0xFFFFF0F0, 0xFFCE3333, "Images\\alert_red.png", "Error", false};
constexpr StatusLook kWarning{0xFFFFFAF5, 0xFFCF7E38, "Images\\alert_Orange.png", "Warning", false};

} // namespace

const StatusLook* StatusLookFor(int kind) {
    switch (kind) {
    case StatusSuccess:
        return &kSuccess;
    case StatusError:
        return &kError;
    case StatusWarning:
        return &kWarning;
    default:
        return nullptr;
    }
}
