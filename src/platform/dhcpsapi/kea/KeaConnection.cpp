/*
 * Sends commands to one Kea server over HTTP and turns each reply into a Win32 code with a text
 * for the log. Command first has detect ask the server for its service mode and version when
 * either is still unknown, then hands over to send, which builds the JSON body, posts it and
 * judges the transport code, the HTTP status and the Kea result in that order. Authenticate uses
 * the same detection as its logon check. The mode and dialect learned are kept between calls under
 * a recursive lock, so a caller that already holds it can still issue commands.
 */
#include "platform/dhcpsapi/kea/KeaConnection.h"

#include <algorithm>
#include <cstdio>

#include "platform/dhcpsapi/DhcpOperation.h"

namespace dhcpsapi::kea {

// Such a failure arrives with the same result 1 as an ordinary command error, so only the wording
// can tell them apart.
bool IsForwardingFailure(std::string_view text) {
    return text.find("unable to forward command") != std::string_view::npos ||
           text.find("likely to be offline") != std::string_view::npos;
}

KeaDialect DialectFromVersionText(std::string_view text) {
    int major = 0, minor = 0, patch = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    // Two numbers are enough: "2.6" leaves patch at 0, while "2" or an empty text falls back to
    // the default dialect.
    if (std::sscanf(copy.c_str(), "%d.%d.%d", &major, &minor, &patch) < 2) {
        return KeaDialect{};
    }
    return KeaDialect::ForVersion(major, minor, patch);
}

KeaConnection::KeaConnection(std::wstring server, const KeaEndpoint& endpoint, KeaTimeouts timeouts)
    : server_(std::move(server)), transport_(endpoint, timeouts), mode_(endpoint.service) {}

std::chrono::steady_clock::time_point KeaConnection::deadline(std::chrono::milliseconds grace) const {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds whole = transport_.OperationTime();
    const auto start = OperationStart();
    // Takes the later of the operation's end and the grace. With 30 s for an operation that began
    // 28 s ago, 2 s are left; a grace of 10 s raises that to 10 s, and a grace of 60 s would be
    // cut to 30 s.
    return std::max((start ? *start : now) + whole, now + std::min(grace, whole));
}

KeaAnswer KeaConnection::send(std::string_view name, const nlohmann::json* arguments, bool withService,
                              const KeaCredentials& credentials, CallKind kind,
                              std::chrono::milliseconds grace) {
    KeaAnswer answer;
    const KeaEndpoint& endpoint = transport_.Endpoint();
    if (credentials.userName != nullptr) {
        // Checked before anything is posted, so a refused endpoint never receives the user name or
        // password.
        if (std::string refusal = CredentialTransportRefusal(endpoint); !refusal.empty()) {
            answer.code = win::ERROR_ACCESS_DENIED;
            answer.detail = refusal;
            return answer;
        }
    }
    // The command is written by hand around the (possibly large) arguments, so they are
    // serialised once.
    std::string body = "{\"command\":" + nlohmann::json(std::string(name)).dump();
    if (withService) {
        body += ",\"service\":[\"dhcp4\"]";
    }
    if (arguments != nullptr) {
        body += ",\"arguments\":";
        body += arguments->dump();
    }
    body += "}";
    answer.reply = transport_.Post(body, credentials.userName, credentials.password, deadline(grace));
    const KeaReply& r = answer.reply;
    const std::string where = endpoint.Url();
    if (r.transportCode != win::ERROR_SUCCESS) {
        answer.code = r.transportCode;
        // The logon check keeps the network code as it came; only DHCP calls report an unreachable
        // server as an RPC failure.
        if (kind == CallKind::Dhcp &&
            (r.transportCode == win::ERROR_BAD_NETPATH || r.transportCode == win::ERROR_NETNAME_DELETED)) {
            answer.code = win::RPC_S_SERVER_UNAVAILABLE;
        }
        answer.detail = std::string(name) + " at " + where + ": " + r.detail;
        return answer;
    }
    // The rejection can come as the HTTP status or as the result inside the JSON answer, so both
    // are tested before the general HTTP check below.
    if (r.httpStatus == 401 || r.result == 401) {
        answer.code = kind == CallKind::Logon ? win::ERROR_LOGON_FAILURE : win::ERROR_ACCESS_DENIED;
        answer.detail =
            std::string(name) + " at " + where + ": the server rejected the user name or password";
        return answer;
    }
    if (r.httpStatus == 403) {
        answer.code = win::ERROR_ACCESS_DENIED;
        answer.detail = std::string(name) + " at " + where + ": access denied";
        return answer;
    }
    if (r.httpStatus != 200) {
        answer.code = win::ERROR_BAD_NET_RESP;
        answer.detail = std::string(name) + " at " + where + ": HTTP " + std::to_string(r.httpStatus) +
                        (r.text.empty() ? "" : " (" + r.text + ")");
        return answer;
    }
    // Only 0 is success: 3 ("empty") says the command found nothing to act on, and a change that
    // was not made must never read as made.
    switch (r.result) {
    case 0:
        return answer;
    case 1:
        // The reply stays in the answer beside the code, so a caller can still tell a result 1
        // from other causes of ERROR_BAD_NET_RESP.
        answer.code = IsForwardingFailure(r.text) ? win::RPC_S_SERVER_UNAVAILABLE : win::ERROR_BAD_NET_RESP;
        break;
    case 2:
        answer.code = win::ERROR_NOT_SUPPORTED;
        break;
    default:
        answer.code = win::ERROR_BAD_NET_RESP;
        break;
    }
    answer.detail = std::string(name) + " at " + where + ": " + (r.text.empty() ? "failed" : r.text);
    return answer;
}

win::DWORD KeaConnection::detect(const KeaCredentials& credentials, CallKind kind, std::string* detail) {
    if (mode_ == ServiceMode::Auto) {
        // A Control Agent lists only its own few commands; a DHCP daemon lists its own.
        KeaAnswer list = send("list-commands", nullptr, false, credentials, kind);
        if (list.code != win::ERROR_SUCCESS) {
            *detail = list.detail;
            return list.code;
        }
        bool daemon = false;
        if (list.reply.arguments.is_array()) {
            for (const auto& command : list.reply.arguments) {
                if (command.is_string() && command.get<std::string>() == "dhcp-disable") {
                    daemon = true;
                }
            }
        }
        // Set before the version is asked, because the mode decides whether version-get carries
        // the service field. If version-get then fails, the mode stays and the next Command asks
        // for the version only.
        mode_ = daemon ? ServiceMode::Daemon : ServiceMode::ControlAgent;
    }
    KeaAnswer version = send("version-get", nullptr, mode_ == ServiceMode::ControlAgent, credentials, kind);
    if (version.code != win::ERROR_SUCCESS) {
        *detail = version.detail;
        return version.code;
    }
    dialect_ = DialectFromVersionText(version.reply.text);
    versionKnown_ = true;
    return win::ERROR_SUCCESS;
}

win::DWORD KeaConnection::Authenticate(const KeaCredentials& credentials, std::string* detail) {
    std::lock_guard guard(lock_);
    std::string ignored;
    if (credentials.userName != nullptr && credentials.userName->find(L':') != std::wstring::npos) {
        // Basic authentication cannot carry such a name.
        (detail != nullptr ? *detail : ignored) = "a user name may not contain ':'";
        return win::ERROR_LOGON_FAILURE;
    }
    // A mode fixed by the endpoint is left as the constructor set it; only a detected one is
    // forgotten.
    if (transport_.Endpoint().service == ServiceMode::Auto) {
        mode_ = ServiceMode::Auto; // ask again: the server may have changed
    }
    return detect(credentials, CallKind::Logon, detail != nullptr ? detail : &ignored);
}

KeaAnswer KeaConnection::Command(std::string_view name, const nlohmann::json* arguments,
                                 const KeaCredentials& credentials, CallKind kind,
                                 std::chrono::milliseconds grace) {
    std::lock_guard guard(lock_);
    if (mode_ == ServiceMode::Auto || !versionKnown_) {
        KeaAnswer failed;
        // Detection runs without the grace, which applies to the command itself. When it fails,
        // the command is not sent.
        failed.code = detect(credentials, kind, &failed.detail);
        if (failed.code != win::ERROR_SUCCESS) {
            return failed;
        }
    }
    return send(name, arguments, mode_ == ServiceMode::ControlAgent, credentials, kind, grace);
}

KeaDialect KeaConnection::Dialect() {
    std::lock_guard guard(lock_);
    return dialect_;
}

} // namespace dhcpsapi::kea
