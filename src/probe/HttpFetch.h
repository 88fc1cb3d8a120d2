#pragma once
// The download of an HTTP boot client: a GET of the boot URL from the probe's interface, with
// libcurl, straight to the server (no proxy, no redirects: the firmware follows neither).

#include <chrono>
#include <string>

#include "probe/ProbeResult.h"
#include "probe/TftpClient.h"

namespace probe {

struct HttpRequest {
    std::string url;
    std::string interface; // empty: any
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds stallTimeout{3000}; // no byte for this long ends the transfer
};

FetchResult HttpFetch(const HttpRequest& request, const DataSink& sink);

} // namespace probe
