/*
 * Holds the start-up and the small helpers of the engine. Initialize first binds the DHCP entry
 * points, then lists the adapters, logs them and takes from them the local, PXE server and DHCP
 * server addresses that later calls work with. The two setters replace the last two of these in
 * memory, and no request goes out when they do. The address converters and the option names serve
 * the read of the scopes, which turns addresses into text for its keys and back into numbers for
 * its requests. Exceptions are caught inside each operation and turned into a failure result or a
 * log line.
 */
#include "dhcp/PxeCore.h"

#include <arpa/inet.h>

#include <atomic>

#include "dhcp/PxeCoreLog.h"
#include "platform/iphlp/Adapters.h"
#include "platform/win/Modules.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"

using namespace pxecore;

namespace {

// First buffer size offered for the adapter list. When it is too small, Initialize goes on with
// the size the call asks for.
constexpr win::DWORD kAdapterBufferSize = 15000;
// Bounds the retries, since the list can grow between two calls and overflow again.
constexpr int kAdapterAttempts = 3;

// Report counters, kept for the whole process.
std::atomic<int> adapterReportIndex{1};
// Counts on across adapters, so the addresses of a second adapter continue the numbering of the
// first.
std::atomic<int> unicastReportIndex{1};

bool isIpv4(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// Only logs; the addresses are chosen in a separate pass of Initialize.
void reportAdapter(const iphlp::AdapterAddresses& a) {
    LogInfo(L"******************************* Adapter Info Index %d ******************************",
            adapterReportIndex.fetch_add(1));
    LogInfo(L"\tFriendly Name: %s", a.friendlyName);
    LogInfo(L"CPxeCore::Initialize() \tOperStatus: %ld ", a.operStatus);
    LogInfo(L"CPxeCore::Initialize()\tAdapter name: %s ", win::WidenBytes(a.adapterName));
    LogInfo(L"CPxeCore::Initialize()\t\t Description: %s ", a.description);
    LogInfo(L"CPxeCore::Initialize()\t\t Metric: %ld ", a.ipv4Metric);
    LogInfo(L"CPxeCore::Initialize()\t\t Flag: %ld", a.flags);
    // Picks bit 1 of the flags, as the ReceiveOnly line picks bit 3: flags of 10 (binary 1010) log
    // 1 for both.
    LogInfo(L"CPxeCore::Initialize()\t\t RegisterAdapterSuffix:  %ld", (a.flags >> 1) & 1u);
    LogInfo(L"CPxeCore::Initialize()\t\t ConnectionType:  %ld ", a.connectionType);
    LogInfo(L"CPxeCore::Initialize()\t\t TunnelType:  %d ", a.tunnelType);
    LogInfo(L"CPxeCore::Initialize()\t\t ReceiveOnly: %ld ", (a.flags >> 3) & 1u);
    LogInfo(L"CPxeCore::Initialize()\t\t Iftype %ld ", a.ifType);
    // The addresses are listed only for adapters that Initialize may choose from, by the same two
    // conditions.
    if (a.operStatus != iphlp::IfOperStatusUp || a.ifType == iphlp::IF_TYPE_SOFTWARE_LOOPBACK) {
        return;
    }
    for (const iphlp::UnicastAddressEntry& u : a.unicast) {
        LogInfo(L"CPxeCore::Initialize()\t\t\t -------------------Unicast Index  %d "
                L"----------------------------------",
                unicastReportIndex.fetch_add(1));
        LogInfo(L"CPxeCore::Initialize()\t\t\t\t\t\t Unicast Address: %s ", win::WidenBytes(u.address));
        LogInfo(L"CPxeCore::Initialize()\t\t\t\t\t\t Unicast Flag: %d ", u.flags);
        LogInfo(L"CPxeCore::Initialize()\t\t\t\t\t\t Dad State: %ld ", u.dadState);
        LogInfo(L"CPxeCore::Initialize()\t\t\t\t\t\t Prefix Origin: %ld ", u.prefixOrigin);
    }
}

} // namespace

// Has to run on the thread that logged on, because ReleaseConnection reverts the impersonation of
// the calling thread.
CPxeCore::~CPxeCore() {
    ReleaseConnection();
}

// The module stays loaded, as the pointers bound here point into it. If it cannot be loaded, the
// members keep the null they start with.
void CPxeCore::LoadDhcpApi() {
    try {
        win::HMODULE module = win::LoadLibraryW(dhcpsapi::kModuleName);
        if (module == nullptr) {
            LogError(L"Unable to load dhcpsapi.dll.");
            return;
        }
        // Looked up in this order; the first missing name ends the binding.
        struct Binding {
            const char* name;
            win::FARPROC* slot;
            bool policyCall;
        };
        // Zeroed so that the slots after the first missing name stay null. With DhcpV4CreatePolicy
        // missing, only DhcpCreateClass is bound.
        win::FARPROC procs[4] = {};
        const Binding bindings[] = {
            {dhcpsapi::kDhcpCreateClass, &procs[0], false},
            {dhcpsapi::kDhcpV4CreatePolicy, &procs[1], true},
            {dhcpsapi::kDhcpV4SetOptionValue, &procs[2], true},
            {dhcpsapi::kDhcpV4GetOptionValue, &procs[3], true},
        };
        for (const Binding& b : bindings) {
            *b.slot = win::GetProcAddress(module, b.name);
            if (*b.slot == nullptr) {
                LogError(
                    L"CPxeCore::Unable to find the symbol for %S in dll. Failed to create the class in dhcp "
                    L"server",
                    b.name);
                // A missing DhcpCreateClass does not set the flag here, although the policy calls
                // stay unbound too. The read sets it later, when it finds the null pointer.
                if (b.policyCall) {
                    policiesUnavailable = true;
                }
                break;
            }
        }
        pfnDhcpCreateClass = win::ProcAs<dhcpsapi::PfnDhcpCreateClass>(procs[0]);
        pfnDhcpV4CreatePolicy = win::ProcAs<dhcpsapi::PfnDhcpV4CreatePolicy>(procs[1]);
        pfnDhcpV4SetOptionValue = win::ProcAs<dhcpsapi::PfnDhcpV4SetOptionValue>(procs[2]);
        pfnDhcpV4GetOptionValue = win::ProcAs<dhcpsapi::PfnDhcpV4GetOptionValue>(procs[3]);
    } catch (...) {
        PXE_LOG_UNHANDLED();
    }
}

CPxeCore::DWORD CPxeCore::Initialize() {
    DWORD code = win::ERROR_SUCCESS;
    try {
        LoadDhcpApi();

        std::vector<iphlp::AdapterAddresses> adapters;
        DWORD size = kAdapterBufferSize;
        for (int attempt = 1; attempt <= kAdapterAttempts; ++attempt) {
            DWORD required = 0;
            adapters.clear();
            code = iphlp::GetAdaptersAddresses(iphlp::AF_UNSPEC_, 0, size, &required, &adapters);
            if (code != win::ERROR_BUFFER_OVERFLOW) {
                break;
            }
            // The next attempt uses the size just reported. If the third attempt overflows as
            // well, the loop ends with the overflow code, which is then returned as the failure.
            size = required;
        }
        if (code != win::ERROR_SUCCESS) {
            const std::wstring cause = win::SystemErrorText(code);
            if (!cause.empty()) {
                LogError(kSeparatorOpenShortNl);
                LogError(
                    L"CPxeCore::Initialize() %s",
                    win::Fmt(
                        L"Unable to get the adapters info. Failed to retrive the configuration settings. "
                        L"Cause : %s",
                        cause));
                LogError(kSeparatorClose);
            }
            return code;
        }

        for (const iphlp::AdapterAddresses& a : adapters) {
            reportAdapter(a);
        }

        // The inner break leaves only the address list of one adapter, so a later matching adapter
        // replaces the addresses of an earlier one. An adapter without a DHCP server leaves the
        // server address found before it in place.
        for (const iphlp::AdapterAddresses& a : adapters) {
            if (a.ifType == iphlp::IF_TYPE_SOFTWARE_LOOPBACK || a.operStatus != iphlp::IfOperStatusUp) {
                continue;
            }
            for (const iphlp::UnicastAddressEntry& u : a.unicast) {
                // The flags must equal 1 exactly: an address with flags 3 is passed over even
                // though that bit is set.
                if (u.flags != 1 || !isIpv4(u.address) || u.address == "0.0.0.0") {
                    continue;
                }
                localIp = win::WidenBytes(u.address);
                // The PXE server defaults to this machine until SetPxeIpAddress names another.
                pxeIp = localIp;
                LogInfo(L"CPxeCore::Initialize() Local Ip Address : %s", localIp);
                if (!a.dhcpServer.empty()) {
                    dhcpServerIp = win::WidenBytes(a.dhcpServer);
                    LogInfo(L"CPxeCore::Initialize() DHCP Server IP Address : %s", dhcpServerIp);
                }
                break;
            }
        }
        return win::ERROR_SUCCESS;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        // An exception after a successful list call would otherwise return 0, so -1 stands in for
        // it.
        return code != win::ERROR_SUCCESS ? code : static_cast<DWORD>(-1);
    }
}

std::wstring CPxeCore::ConvertToIpAddress(DWORD ipAddress) {
    try {
        std::wstring text = win::Fmt(L"%u.%u.%u.%u", (ipAddress >> 24) & 0xFFu, (ipAddress >> 16) & 0xFFu,
                                     (ipAddress >> 8) & 0xFFu, ipAddress & 0xFFu);
        LogInfo(L"CPxeCore::ConvertToIpAddress() Converted IP DWORD %d to String %s", ipAddress, text);
        return text;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return {};
    }
}

CPxeCore::DWORD CPxeCore::IpTextToDword(const std::string& ipText) {
    try {
        static constexpr DWORD kPlace[] = {1, 10, 100};
        DWORD value = 0;
        DWORD multiplier = 1;
        std::size_t position = 0;
        for (auto it = ipText.rbegin(); it != ipText.rend(); ++it) {
            const char c = *it;
            if (c == '.') {
                multiplier *= 256;
                position = 0;
            } else if (c >= '0' && c <= '9') {
                // The position check keeps the index inside the three entries of kPlace.
                const DWORD place = position < 3 ? kPlace[position] : 1;
                value += static_cast<DWORD>(c - '0') * multiplier * place;
                ++position;
            }
        }
        return value;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return 0;
    }
}

std::wstring CPxeCore::GetOptionIdName(DWORD optionId) {
    try {
        LogInfo(L"CPxeCore::GetOptionIdName() OptionId %d", optionId);
        switch (optionId) {
        case kOptionRouter:
            return L"Router Address";
        case kOptionTftpServer:
            return L"TFTP Server Name";
        case kOptionBootFile:
            return L"Boot File Name";
        default:
            return L" ";
        }
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return L" ";
    }
}

int CPxeCore::SetPxeIpAddress(const std::wstring& ip) {
    try {
        LogInfo(L"CPxeCore::SetPxeIpAddress() Current PXE IP %s Changing PXE IP %s", pxeIp, ip);
        pxeIp = ip;
        return 0;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return -1;
    }
}

// ReleaseConnection builds its remote name from this field, so it cancels the connection to
// whichever address stands here when it runs.
int CPxeCore::setDhcpServerIp(const std::wstring& ip) {
    try {
        LogInfo(L"CPxeCore::setDhcpServerIp() Current DHCP Server IP %s Changing DHCP Server IP %s",
                dhcpServerIp, ip);
        dhcpServerIp = ip;
        return 0;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return -1;
    }
}
