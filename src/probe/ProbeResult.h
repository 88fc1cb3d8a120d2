#pragma once
// What the probe saw for one architecture: the answers, the choice, the boot server exchange,
// the download and the findings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/BootChoice.h"
#include "probe/ClientMessages.h"
#include "probe/Findings.h"
#include "probe/Offer.h"
#include "probe/ProbeArch.h"

namespace probe {

struct BootServerExchange {
    bool asked = false;
    std::uint32_t address = 0;
    std::optional<std::uint16_t> bootItem;
    std::optional<Offer> answer;
    std::string notAsked; // why a planned request was not sent
};

enum class FetchStatus {
    NotTried,    // --no-fetch, or nothing to fetch
    Done,        // the whole file arrived
    OpenTimeout, // no answer to the request
    Unreachable, // the server's host answered the request with ICMP port unreachable
    ReadTimeout, // the transfer stopped
    ServerError, // the server refused (TFTP error, HTTP status)
    Failed,      // a local reason (name does not resolve, file cannot be saved, ...)
    Skipped,     // could not be tried from this interface (no address)
};

struct FetchResult {
    FetchStatus status = FetchStatus::NotTried;
    std::string protocol; // "tftp" or "http"
    std::string server;   // the address it was fetched from
    std::string file;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> announcedSize; // tsize, or Content-Length
    std::uint16_t blockSize = 0;                // the TFTP block size agreed
    std::uint16_t windowSize = 0;               // the TFTP window agreed (0: none asked)
    std::vector<std::string> requests;          // the options of each TFTP read request sent
    double seconds = 0;
    double firstReplyMs = 0;
    unsigned retransmits = 0;
    int errorCode = -1; // TFTP error code, or the HTTP status
    std::string errorText;
    std::string sha256;
    std::string savedTo;

    double BytesPerSecond() const { return seconds > 0 ? static_cast<double>(bytes) / seconds : 0; }
};

struct ArchResult {
    ProbeArch arch;
    ClientIdentity client;
    std::vector<double> discovers; // when each DISCOVER went out, in seconds after the first
    std::vector<Offer> offers;
    unsigned malformed = 0;
    std::vector<std::string> malformedReasons; // the first few
    BootPlan plan;
    BootServerExchange bootServer;
    std::optional<BootTarget> target;
    std::optional<std::uint32_t> option66Address; // the target's option 66 when it is a name that resolves
    FetchResult fetch;
    std::vector<Finding> findings;

    double LastOfferMs() const;
    // No finding but warnings, a boot file and a server to load it from chosen, and (unless
    // the fetch was left out) the file fetched whole.
    bool WouldBoot(bool fetchWanted) const;
    // The probe could not finish for a reason of this machine, not of the network.
    bool Incomplete() const {
        return fetch.status == FetchStatus::Skipped || (plan.AsksBootServer() && !bootServer.asked);
    }
};

} // namespace probe
