#pragma once
// What a capture of the test's link shows: the DHCP messages and TFTP read requests in a
// pcap file (as tcpdump writes it), read without any packet library.

#include <map>
#include <string>
#include <vector>

namespace fwtest {

struct DhcpMessage {
    double time = 0; // seconds since the epoch
    bool fromClient = false;
    std::string type; // DISCOVER, OFFER, REQUEST, ACK, ...
    std::string clientMac;
    std::string from; // IPv4 source address
    unsigned secs = 0;
    std::string yiaddr, siaddr, file;
    std::map<int, std::string> options; // raw bytes, instances joined
    std::string Option(int code) const;
    std::string OptionAddress(int code) const; // dotted quad, empty when absent
};

struct TftpRequest {
    double time = 0;
    std::string clientMac;
    std::string from, to;
    std::string file, mode;
    std::vector<std::pair<std::string, std::string>> options;
};

struct PacketLog {
    std::vector<DhcpMessage> dhcp;
    std::vector<TftpRequest> tftp;
};

// The messages in `pcapFile`; false with the reason when it cannot be read.
bool ReadPacketLog(const std::string& pcapFile, PacketLog* log, std::string* error);

} // namespace fwtest
