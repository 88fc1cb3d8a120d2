#pragma once
// The kinds of a one-line status message (the wParam of UWM_STATUS_MESSAGE) and the look of
// each visible kind in the main window's status bar.

#include <cstdint>

#include "troubleshoot/StatusMessageSink.h"

// The kinds the troubleshooting core sends, under the window's names.
enum StatusKind : int {
    StatusSuccess = StatusMessageKind::Success,
    StatusError = StatusMessageKind::Error,
    StatusWarning = StatusMessageKind::Warning,
    StatusHide = StatusMessageKind::Hide,
};

struct StatusLook {
    std::uint32_t fillColour;   // ARGB
    std::uint32_t borderColour; // ARGB
    const char* iconPicture;
    const char* iconName; // what the icon tells a screen reader
    bool hidesItself;     // after the status period (timer 2002)
};

// The look of kinds 1, 2 and 3; null for every other kind.
const StatusLook* StatusLookFor(int kind);

inline constexpr int kStatusBorderWidth = 2;
inline constexpr int kStatusCornerRadius = 5;
