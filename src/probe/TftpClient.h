#pragma once
// A TFTP client (RFC 1350 with the blksize, tsize and windowsize options of RFC 2347-2349 and
// 7440) that reads a boot file the way a PXE ROM does, and records what a ROM would live
// through: the time to the first answer, retransmits, the server's error code and text, the
// size it announced.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "probe/ProbeResult.h"

namespace probe {

struct TftpRequest {
    std::uint32_t server = 0;
    std::uint16_t port = 69;
    std::string file;
    std::string interface;           // the interface to send on; empty: any
    std::uint32_t sourceAddress = 0; // the address to send from; 0: the kernel's choice
    std::uint16_t blockSize = 1456;  // a ROM's usual size
    std::uint16_t windowSize = 1;    // blocks per acknowledgement asked; 1: lockstep, not asked
    bool askSize = true;             // tsize in the read request
    bool sizeFirst = false;          // first a request for the size alone, ended with error 8 on its OACK
    std::chrono::milliseconds retransmitAfter{1000};
    std::chrono::milliseconds giveUpAfter{3000}; // without any progress
};

// Receives the file's bytes in order; false stops the transfer (the reason in `why`).
using DataSink = std::function<bool(std::span<const std::uint8_t> data, std::string* why)>;

// The request goes out with its options; a server that refuses them (error 8) is asked again
// without. An ICMP port unreachable before any answer ends the fetch as Unreachable.
FetchResult TftpFetch(const TftpRequest& request, const DataSink& sink);

} // namespace probe
