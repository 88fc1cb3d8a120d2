/*
 * Looks up the message for an error code in a constant table by binary search. The table is built
 * at compile time and its order is checked there too, so an entry inserted in the wrong place
 * stops the build instead of making lookups miss. The function keeps no state and gives each
 * caller its own string. A code without an entry is an ordinary result, reported as empty text and
 * not as an error.
 */
#include "platform/win/SystemText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace win {

namespace {

// One row of the table. The text is a string literal, so the pointer stays valid for the whole run
// and nothing has to free it.
struct Entry {
    DWORD code;
    const wchar_t* text;
};

// Sorted by code.
constexpr std::array kTexts{
    Entry{0, L"The operation completed successfully."},
    Entry{1, L"Incorrect function."},
    Entry{2, L"The system cannot find the file specified."},
    Entry{3, L"The system cannot find the path specified."},
    Entry{5, L"Access is denied."},
    Entry{6, L"The handle is invalid."},
    Entry{8, L"Not enough memory resources are available to process this command."},
    Entry{13, L"The data is invalid."},
    Entry{14, L"Not enough memory resources are available to complete this operation."},
    Entry{31, L"A device attached to the system is not functioning."},
    Entry{50, L"The request is not supported."},
    Entry{53, L"The network path was not found."},
    Entry{58, L"The specified server cannot perform the requested operation."},
    Entry{64, L"The specified network name is no longer available."},
    Entry{67, L"The network name cannot be found."},
    Entry{86, L"The specified network password is not correct."},
    Entry{87, L"The parameter is incorrect."},
    Entry{111, L"The file name is too long."},
    Entry{120, L"This function is not supported on this system."},
    Entry{121, L"The semaphore timeout period has expired."},
    Entry{122, L"The data area passed to a system call is too small."},
    Entry{126, L"The specified module could not be found."},
    Entry{127, L"The specified procedure could not be found."},
    Entry{232, L"The pipe is being closed."},
    Entry{234, L"More data is available."},
    Entry{259, L"No more data is available."},
    Entry{1060, L"The specified service does not exist as an installed service."},
    Entry{1062, L"The service has not been started."},
    Entry{1168, L"Element not found."},
    Entry{1203,
          L"The network path was either typed incorrectly, does not exist, or the network provider is not "
          L"currently available. Please try retyping the path or contact your network administrator."},
    Entry{1219,
          L"Multiple connections to a server or shared resource by the same user, using more than one user "
          L"name, are not allowed. Disconnect all previous connections to the server or shared resource "
          L"and try again."},
    Entry{1222, L"The network is not present or not started."},
    Entry{1231, L"The network location cannot be reached. For information about network troubleshooting, see "
                L"Windows Help."},
    Entry{1236, L"The network connection was aborted by the local system."},
    Entry{1237, L"The operation could not be completed. A retry should be performed."},
    Entry{1244,
          L"The operation being requested was not performed because the user has not been authenticated."},
    Entry{1326, L"The user name or password is incorrect."},
    Entry{1327,
          L"Account restrictions are preventing this user from signing in. For example: blank passwords "
          L"aren't allowed, sign-in times are limited, or a policy restriction has been enforced."},
    Entry{1460, L"This operation returned because the timeout period expired."},
    Entry{1722, L"The RPC server is unavailable."},
    Entry{1726, L"The remote procedure call failed."},
    Entry{1745, L"The procedure number is out of range."},
    Entry{2250, L"This network connection does not exist."},
    Entry{10060, L"A connection attempt failed because the connected party did not properly respond after a "
                 L"period of time, or established connection failed because connected host has failed to "
                 L"respond."},
    Entry{10061, L"No connection could be made because the target machine actively refused it."},
};

// Compares each code with the one before it. Equal neighbours fail as well, so a code can appear
// only once and a lookup has just one possible answer. It is constexpr so that the assertion below
// can run it during compilation.
constexpr bool sortedByCode() {
    for (std::size_t i = 1; i < kTexts.size(); ++i) {
        if (kTexts[i - 1].code >= kTexts[i].code) {
            return false;
        }
    }
    return true;
}
static_assert(sortedByCode(), "system text table must be sorted by code");

} // namespace

std::wstring SystemErrorText(DWORD code) {
    // Finds the first entry whose code is not less than the one asked for. This is only correct
    // while the table is in ascending order.
    auto it = std::lower_bound(kTexts.begin(), kTexts.end(), code,
                               [](const Entry& e, DWORD c) { return e.code < c; });
    // The search stops at the next larger code when there is no exact match: 4 lands on the entry
    // for 5, and is turned away here. A code above 10061 gives end(), which must be tested first
    // because it cannot be dereferenced.
    if (it == kTexts.end() || it->code != code) {
        return {};
    }
    std::wstring text = it->text;
    // Keeps the length bound promised in the header, whatever texts are added to the table later.
    if (text.size() > 255) {
        text.resize(255);
    }
    return text;
}

} // namespace win
