#pragma once
// One HTTP connection to a Kea management endpoint: POSTs a JSON command and returns the
// parsed answer. The curl handle is kept between requests, so the TCP (and TLS) connection
// is reused. Not thread-safe: the owner serialises calls.
//
// Replies come in two shapes: an array with one answer per service (HTTP 200) or a bare
// answer object (errors such as 401 and 400). Both give one `KeaReply`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/kea/KeaEndpoint.h"
#include "platform/win/WinTypes.h"

namespace dhcpsapi::kea {

struct KeaReply {
    // 0 when the server answered with JSON; otherwise the Win32 code a Windows client would
    // see for the transport failure (53 unreachable, 64 connection dropped, 1460 timed out,
    // 5 TLS check failed, 58 malformed answer).
    win::DWORD transportCode = 0;
    // Whether the request may have reached the server although no answer could be read (the
    // connection was lost or the time ran out after it was sent, or the answer is malformed):
    // what the server did with it is not known. False when an answer came or when the request
    // never left (no connection, no time left).
    bool unanswered = false;
    long httpStatus = 0;
    int result = -1;          // Kea's result code
    std::string text;         // Kea's text
    nlohmann::json arguments; // Kea's arguments (may hold secrets: never log them)
    std::string detail;       // what went wrong, for the log; never holds a secret
};

struct KeaTimeouts {
    std::chrono::milliseconds connect{5000};
    // The time of one operation (all its requests), unless the endpoint sets its own.
    std::chrono::milliseconds total{120000};
};

class KeaTransport {
public:
    explicit KeaTransport(KeaEndpoint endpoint, KeaTimeouts timeouts = {});
    ~KeaTransport();
    KeaTransport(const KeaTransport&) = delete;
    KeaTransport& operator=(const KeaTransport&) = delete;

    const KeaEndpoint& Endpoint() const { return endpoint_; }

    // Sends `body` (a JSON command). With a user name, the request carries basic
    // authentication; the password is copied only into buffers that are wiped afterwards. The
    // request ends at `deadline` at the latest; at or after it, nothing is sent (1460).
    KeaReply Post(const std::string& body, const std::wstring* userName, const std::wstring* password,
                  std::chrono::steady_clock::time_point deadline);
    // The same with a whole operation's time from now.
    KeaReply Post(const std::string& body, const std::wstring* userName, const std::wstring* password) {
        return Post(body, userName, password, std::chrono::steady_clock::now() + OperationTime());
    }

    // The time of one operation: the endpoint's (BWR_DHCP_TIMEOUT) or the transport's own.
    std::chrono::milliseconds OperationTime() const;

private:
    struct Handle;
    KeaEndpoint endpoint_;
    KeaTimeouts timeouts_;
    std::unique_ptr<Handle> handle_;
};

// The largest answer taken: a configuration of tens of thousands of subnets and reservations
// is a few MiB. A larger answer is refused while it arrives (or at once, when its announced
// length is larger), so a broken or hostile endpoint cannot fill the memory.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

// The largest result code an answer may carry (Kea's own are 0 to 4; errors of its HTTP layer
// mirror their status, such as 401).
inline constexpr std::uint64_t kLargestResult = 65535;

// Whether `answer` (one element of the reply) has the shape of a Kea answer: an object whose
// "result" is an integer from 0 to kLargestResult and whose "text", when present, is a string.
bool IsKeaAnswer(const nlohmann::json& answer);

// The reply of one request from the text the server sent and the HTTP status it came with: an
// answer of the documented shape, or a malformed answer (58: not JSON, not of that shape, or an
// object anywhere in it with a key given twice; 0 with result 401 when HTTP 401 came without
// one). `received` may hold secrets and is wiped.
KeaReply ReadKeaReply(std::string& received, long httpStatus);

// Base64 of `bytes` (for the basic authentication header).
std::string Base64(const std::string& bytes);

} // namespace dhcpsapi::kea
