/*
 * Downloads one URL through a fresh libcurl handle and turns the outcome into a FetchResult.
 * HttpFetch sets the options, then blocks in curl_easy_perform while write hands each piece of the
 * body to the caller's sink and counts it in a Transfer that lives for that one call. Afterwards
 * the HTTP status is judged before libcurl's own code. The body of an error reply reaches the sink
 * too, so a caller must discard what it collected unless the result is Done.
 */
#include "probe/HttpFetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace probe {

namespace {

struct Transfer {
    const DataSink* sink = nullptr;
    std::string why;
    std::uint64_t bytes = 0;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t n = size * count;
    if (!(*transfer->sink)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n),
                           &transfer->why)) {
        // Taking fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR; the sink's
        // reason waits in `why` until HttpFetch copies it.
        return 0;
    }
    transfer->bytes += n;
    return n;
}

} // namespace

FetchResult HttpFetch(const HttpRequest& request, const DataSink& sink) {
    FetchResult out;
    out.protocol = "http";
    out.file = request.url;
    // Runs once per process, at the first call. A failure is remembered, so later calls fail as
    // well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(initialised ? curl_easy_init() : nullptr,
                                                             &curl_easy_cleanup);
    if (!curl) {
        out.status = FetchStatus::Failed;
        out.errorText = "libcurl could not be started";
        return out;
    }
    Transfer transfer;
    transfer.sink = &sink;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "UefiHttpBoot/1.0");
    // The if! prefix makes libcurl take the rest as an interface name, not as a host name or
    // address.
    const std::string device = "if!" + request.interface;
    if (!request.interface.empty()) {
        curl_easy_setopt(c, CURLOPT_INTERFACE, device.c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl wants whole seconds here, and 0 would switch the check off: 2500 ms becomes 2 s, 400
    // ms becomes 1 s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(request.stallTimeout.count() / 1000)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    double total = 0, firstByte = 0;
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &total);
    curl_easy_getinfo(c, CURLINFO_STARTTRANSFER_TIME, &firstByte);
    char* ip = nullptr;
    curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip);
    out.server = ip != nullptr ? ip : "";
    out.bytes = transfer.bytes;
    out.seconds = total;
    out.firstReplyMs = firstByte * 1000.0;
    // Redirects end here too, as they are not followed: a 302 becomes ServerError with errorCode
    // 302.
    if (status >= 300) {
        out.status = FetchStatus::ServerError;
        out.errorCode = static_cast<int>(status);
        return out;
    }
    if (length >= 0) {
        out.announcedSize = static_cast<std::uint64_t>(length);
    }
    switch (rc) {
    case CURLE_OK:
        out.status = FetchStatus::Done;
        out.errorCode = static_cast<int>(status);
        break;
    case CURLE_WRITE_ERROR:
        out.status = FetchStatus::Failed;
        out.errorText = transfer.why;
        break;
    case CURLE_COULDNT_CONNECT:
        out.status = FetchStatus::OpenTimeout;
        out.errorText = errorText[0] != 0 ? errorText : curl_easy_strerror(rc);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // A body byte or a status shows that the server had begun to answer; with neither, the
        // request itself went unanswered.
        out.status = transfer.bytes > 0 || status != 0 ? FetchStatus::ReadTimeout : FetchStatus::OpenTimeout;
        out.errorText = errorText[0] != 0 ? errorText : curl_easy_strerror(rc);
        break;
    default:
        out.status = FetchStatus::Failed;
        out.errorText = errorText[0] != 0 ? errorText : curl_easy_strerror(rc);
        break;
    }
    return out;
}

} // namespace probe
