/*
 * Builds the error texts for a failed connection or read by putting a fixed sentence before the
 * cause that causeOf finds for the code.
 */
#include "ui/DhcpFailureText.h"

#include "platform/win/SystemText.h"
#include "platform/win/WideFormat.h"

namespace {

std::wstring causeOf(win::DWORD code) {
    const std::wstring cause = win::SystemErrorText(code);
    return cause.empty() ? win::Fmt(L"Error code: %u", code) : cause;
}

} // namespace

std::wstring ConnectFailureText(win::DWORD code) {
    return win::Fmt(L"Failed to connect to DHCP server. %s", causeOf(code));
}

std::wstring ReadFailureText(win::DWORD code) {
    return win::Fmt(L"Failed to read the scopes of the DHCP server. %s", causeOf(code));
}
