/*
 * Sends a JSON command to Kea as an HTTP POST through libcurl and turns what comes back into a
 * KeaReply. Post works within the caller's deadline and tells a failure before the request left
 * from one where the server may already have acted (unanswered). ReadKeaReply parses the body and
 * accepts only the shape IsKeaAnswer allows. The curl handle is kept between calls to reuse the
 * connection, so calls on one transport must not overlap. Buffers with credentials or received
 * text are overwritten after use.
 */
#include "platform/dhcpsapi/kea/KeaTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win/TextConvert.h"

namespace dhcpsapi::kea {

namespace {

// The writes go through a volatile pointer because the compiler may otherwise drop stores to
// memory that is not read again. clear() alone would only set the length and leave the bytes in
// place.
void wipe(std::string& text) {
    if (!text.empty()) {
        volatile char* p = text.data();
        for (std::size_t i = 0; i < text.size(); ++i) {
            p[i] = 0;
        }
    }
    text.clear();
}

void globalInit() {
    // curl_global_init must run before other libcurl calls and is not thread-safe in every libcurl
    // build; call_once lets threads create transports at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    bool overflow = false;
};

// Called by curl for each piece of the body. Taking fewer bytes than offered makes curl abort the
// transfer, and the overflow flag lets Post name the size as the reason. This also covers answers
// that announce no length, which CURLOPT_MAXFILESIZE_LARGE cannot refuse beforehand.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->body->size() + bytes > kMaxReplyBytes) {
        sink->overflow = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// A header list whose strings are wiped before they are freed.
class HeaderList {
public:
    ~HeaderList() {
        for (curl_slist* node = list_; node != nullptr; node = node->next) {
            if (node->data != nullptr) {
                volatile char* p = node->data;
                for (std::size_t i = 0; p[i] != 0; ++i) {
                    p[i] = 0;
                }
            }
        }
        curl_slist_free_all(list_);
    }
    bool append(const std::string& header) {
        // curl_slist_append copies the text, so the caller may wipe its own string at once. On
        // failure it returns null and leaves the old list intact, so list_ is kept for the
        // destructor to wipe and free.
        curl_slist* next = curl_slist_append(list_, header.c_str());
        if (next == nullptr) {
            return false;
        }
        list_ = next;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

win::DWORD transportCode(CURLcode code, bool connected) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return win::ERROR_BAD_NETPATH;
    case CURLE_OPERATION_TIMEDOUT:
        // A timeout before the connection stood means that the server was not reached; afterwards
        // it means a server that is slow to answer.
        return connected ? win::ERROR_TIMEOUT : win::ERROR_BAD_NETPATH;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return win::ERROR_NETNAME_DELETED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return win::ERROR_ACCESS_DENIED;
    default:
        return win::ERROR_BAD_NET_RESP;
    }
}

} // namespace

bool IsKeaAnswer(const nlohmann::json& answer) {
    if (!answer.is_object()) {
        return false;
    }
    // The result is one of the server's small codes; anything else (a fraction, a value a code
    // could never take) is not an answer, never a success.
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_number_integer()) {
        return false;
    }
    // The value is compared in 64 bits before it is narrowed to int: 4294967296 would typically
    // become 0 as an int and read as success. The parser stores non-negative integers as unsigned,
    // so negative ones take the signed branch.
    const bool inRange = result->is_number_unsigned()
                             ? result->get<std::uint64_t>() <= kLargestResult
                             : result->get<std::int64_t>() >= 0 &&
                                   result->get<std::int64_t>() <= static_cast<std::int64_t>(kLargestResult);
    if (!inRange) {
        return false;
    }
    const auto text = answer.find("text");
    // The text may be missing but must be a string when present, which ReadKeaReply relies on when
    // it reads it.
    return text == answer.end() || text->is_string();
}

struct KeaTransport::Handle {
    CURL* curl = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~Handle() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
    }
};

// Three bytes become four characters of 6 bits each: "Man" gives "TWFu". A rest of one or two
// bytes is filled up with "=": "M" gives "TQ==" and "Ma" gives "TWE=".
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        const bool two = i + 1 < bytes.size();
        if (two) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(two ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

KeaTransport::KeaTransport(KeaEndpoint endpoint, KeaTimeouts timeouts)
    : endpoint_(std::move(endpoint)), timeouts_(timeouts), handle_(std::make_unique<Handle>()) {
    globalInit();
}

KeaTransport::~KeaTransport() = default;

std::chrono::milliseconds KeaTransport::OperationTime() const {
    // BWR_DHCP_TIMEOUT, when set, takes precedence over the total time given to the constructor.
    return endpoint_.timeout ? std::chrono::duration_cast<std::chrono::milliseconds>(*endpoint_.timeout)
                             : timeouts_.total;
}

KeaReply KeaTransport::Post(const std::string& body, const std::wstring* userName,
                            const std::wstring* password, std::chrono::steady_clock::time_point deadline) {
    KeaReply reply;
    // Rounded up, so that the transfer's own time limit never ends before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Nothing has been sent here, so unanswered keeps its default. The check also ensures that the
    // limits below are at least 1 ms.
    if (left.count() <= 0) {
        reply.transportCode = win::ERROR_TIMEOUT;
        reply.detail = "not sent: the time for the operation (" +
                       std::to_string(OperationTime().count() / 1000) + " s, BWR_DHCP_TIMEOUT) has run out";
        return reply;
    }
    if (handle_->curl == nullptr) {
        handle_->curl = curl_easy_init();
        if (handle_->curl == nullptr) {
            reply.transportCode = win::ERROR_NOT_ENOUGH_MEMORY;
            reply.detail = "cannot create an HTTP handle";
            return reply;
        }
    }
    CURL* curl = handle_->curl;
    // The reset also drops the previous request's options, among them pointers to locals that no
    // longer exist, so each option has to be set again below.
    curl_easy_reset(curl); // keeps the open connection and the TLS session

    HeaderList headers;
    bool headersOk = headers.append("Content-Type: application/json") &&
                     headers.append("Accept: application/json") &&
                     headers.append("Expect:"); // the server never answers 100-continue
    if (userName != nullptr) {
        std::string user = win::Narrow(*userName);
        std::string secret = password != nullptr ? win::Narrow(*password) : std::string();
        std::string joined = user + ":" + secret;
        std::string encoded = Base64(joined);
        std::string header = "Authorization: Basic " + encoded;
        // After an earlier failure the header is not appended, but the wipes below still run.
        headersOk = headersOk && headers.append(header);
        wipe(secret);
        wipe(joined);
        wipe(encoded);
        wipe(header);
    }
    if (!headersOk) {
        reply.transportCode = win::ERROR_NOT_ENOUGH_MEMORY;
        reply.detail = "cannot build the request headers";
        return reply;
    }

    std::string received;
    received.reserve(64 * 1024);
    Sink sink{&received};
    const std::string url = endpoint_.Url();
    handle_->error[0] = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, so the request and its credentials go to the configured endpoint
    // alone.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, curl may use signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"); // the management API is never reached through a proxy
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Connecting may take no longer than the whole operation: with 10 s allowed for it but 3 s
    // left, the limit is 3 s.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(timeouts_.connect, left).count()));
    // A limit of 0 would mean no limit to curl.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps the pointer and makes no copy, so body must stay unchanged until the transfer
    // ends. The explicit size spares curl from looking for a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle_->error);
    if (endpoint_.https) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate carries the name of the host in the URL, in
        // addition to a trusted issuer.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without a CA file, curl uses its default set of certificate authorities.
        if (!endpoint_.caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, endpoint_.caFile.c_str());
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    // The header list is wiped and freed when `headers` ends; curl must not keep a pointer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLE_OK) {
        // These figures belong to the handle and must be read before it is cleaned up below.
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        curl_off_t requestSize = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize);
        const bool tooLarge = sink.overflow || code == CURLE_FILESIZE_EXCEEDED;
        reply.transportCode = tooLarge ? win::ERROR_BAD_NET_RESP : transportCode(code, connectTime > 0);
        // Once the request is on its way, the server may act on it whatever comes back.
        reply.unanswered =
            requestSize > 0 || (connectTime > 0 && reply.transportCode != win::ERROR_ACCESS_DENIED);
        // The transfer's time limit is the time left to the deadline (its clock starts a little
        // later than this one's, so it may end a moment before the deadline).
        const bool outOfTime = code == CURLE_OPERATION_TIMEDOUT &&
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= deadline;
        reply.detail = tooLarge ? "the server's answer is larger than " +
                                      std::to_string(kMaxReplyBytes >> 20) + " MiB and was refused"
                       : outOfTime
                           ? "no answer within the time for the operation (" +
                                 std::to_string(OperationTime().count() / 1000) + " s, BWR_DHCP_TIMEOUT)"
                           : std::string(curl_easy_strerror(code)) + (handle_->error[0] != 0 ? ": " : "") +
                                 handle_->error;
        wipe(received);
        // A failed connection is not reused.
        curl_easy_cleanup(curl);
        // Null makes the next Post create a new handle and keeps ~Handle from cleaning this one up
        // twice.
        handle_->curl = nullptr;
        return reply;
    }
    long httpStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    // HTTP error statuses are not curl errors here, so the bodies of 4xx and 5xx answers are read
    // as well.
    KeaReply read = ReadKeaReply(received, httpStatus);
    // An answer that cannot be read says nothing about what the server did.
    read.unanswered = read.transportCode != win::ERROR_SUCCESS;
    return read;
}

// Empties `received`, also when the answer is refused.
KeaReply ReadKeaReply(std::string& received, long httpStatus) {
    KeaReply reply;
    reply.httpStatus = httpStatus;
    // A key given twice in one object (`{"result": 1, "result": 0}`) makes an answer that two
    // readers may read differently; the parser would keep the last one silently. Such an answer
    // is malformed as a whole.
    std::vector<std::set<std::string>> keysOfOpenObjects;
    // One set of keys is kept per object still open, so a key is compared only within its own
    // object: {"a":{"x":1},"b":{"x":2}} passes, {"x":1,"x":2} does not.
    bool repeatedKey = false;
    const nlohmann::json::parser_callback_t noteKeys = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            keysOfOpenObjects.emplace_back();
            break;
        case nlohmann::json::parse_event_t::object_end:
            if (!keysOfOpenObjects.empty()) {
                keysOfOpenObjects.pop_back();
            }
            break;
        case nlohmann::json::parse_event_t::key:
            if (!keysOfOpenObjects.empty() && parsed.is_string() &&
                !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second) {
                repeatedKey = true;
            }
            break;
        default:
            break;
        }
        // Returning false would make the parser drop the value; the callback only observes.
        return true;
    };
    // With exceptions off, malformed text gives a discarded value, which is neither array nor
    // object and so fails IsKeaAnswer below.
    nlohmann::json parsed = nlohmann::json::parse(received, noteKeys, false);
    wipe(received);
    if (repeatedKey) {
        reply.transportCode = win::ERROR_BAD_NET_RESP;
        reply.detail = "the server's answer (HTTP " + std::to_string(reply.httpStatus) +
                       ") holds a key twice in one object and is not a Kea answer";
        return reply;
    }
    // A Control Agent answers with a list holding one entry per service, and the first is taken.
    // The assignment takes its argument by value, so the entry is moved out before the array that
    // holds it is destroyed.
    if (parsed.is_array() && !parsed.empty()) {
        parsed = std::move(parsed[0]);
    }
    if (!IsKeaAnswer(parsed)) {
        // A 401 without a Kea body is still a clear reply: the transport counts as successful and
        // the result is 401, so Post does not mark it unanswered. Other unreadable answers get
        // result -1 and a transport error.
        reply.transportCode = reply.httpStatus == 401 ? win::ERROR_SUCCESS : win::ERROR_BAD_NET_RESP;
        reply.result = reply.httpStatus == 401 ? 401 : -1;
        reply.detail =
            "the server's answer (HTTP " + std::to_string(reply.httpStatus) + ") is not a Kea answer";
        return reply;
    }
    reply.result = parsed["result"].get<int>();
    if (auto it = parsed.find("text"); it != parsed.end()) {
        reply.text = it->get<std::string>();
    }
    if (auto it = parsed.find("arguments"); it != parsed.end()) {
        // Moved because a whole configuration can be large; `parsed` is not used afterwards.
        reply.arguments = std::move(*it);
    }
    return reply;
}

} // namespace dhcpsapi::kea
