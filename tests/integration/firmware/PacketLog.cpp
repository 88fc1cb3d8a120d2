/*
 * Turns the bytes of a pcap file into two lists, DHCP messages and TFTP read requests, by reading
 * fields at fixed offsets. ReadPacketLog checks the file header, walks the records and strips the
 * Ethernet, IPv4 and UDP headers; the port numbers then pick readDhcp or readRrq, which append to
 * the caller's log. The byte readers do no bounds checks, so their callers compare sizes first. A
 * packet that does not fit is skipped without an error; a bad file header makes the whole read
 * fail.
 */
#include "PacketLog.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace fwtest {

namespace {

using Bytes = std::string;

// The casts to unsigned char matter where char is signed: a byte such as 0xa1 would otherwise
// widen to 0xffffffa1 and spoil the higher bytes.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

unsigned be16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1]));
}

std::string dotted(const Bytes& b, std::size_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned char>(b[at]),
                  static_cast<unsigned char>(b[at + 1]), static_cast<unsigned char>(b[at + 2]),
                  static_cast<unsigned char>(b[at + 3]));
    return text;
}

std::string mac(const Bytes& b, std::size_t at) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned char>(b[at]),
                  static_cast<unsigned char>(b[at + 1]), static_cast<unsigned char>(b[at + 2]),
                  static_cast<unsigned char>(b[at + 3]), static_cast<unsigned char>(b[at + 4]),
                  static_cast<unsigned char>(b[at + 5]));
    return text;
}

// A field that fills all its bytes has no NUL; find then returns npos and the whole field is kept.
std::string cString(const Bytes& b, std::size_t at, std::size_t size) {
    const std::string field = b.substr(at, size);
    return field.substr(0, field.find('\0'));
}

const char* messageType(int type) {
    static const char* const names[] = {"?",   "DISCOVER", "OFFER",   "REQUEST", "DECLINE",
                                        "ACK", "NAK",      "RELEASE", "INFORM"};
    return type >= 1 && type <= 8 ? names[type] : "?";
}

void readDhcp(const Bytes& p, double time, const std::string& from, PacketLog* log) {
    // The cookie's bytes 63 82 53 63 (hex) read as little-endian give 0x63538263. The 240-byte
    // minimum also covers the fixed fields read below.
    if (p.size() < 240 || le32(p, 236) != 0x63538263) { // the magic cookie 99.130.83.99
        return;
    }
    DhcpMessage m;
    m.time = time;
    m.fromClient = p[0] == 1;
    m.secs = be16(p, 8);
    m.yiaddr = dotted(p, 16);
    m.siaddr = dotted(p, 20);
    // Taken from the message, not the Ethernet header, so a server's reply is filed under the
    // client it answers.
    m.clientMac = mac(p, 28);
    m.file = cString(p, 108, 128);
    m.from = from;
    // Options are code, length, data: 53 1 2 moves i on by 3. Code 0 is padding without a length
    // byte, and 255 ends the list.
    for (std::size_t i = 240; i < p.size() && static_cast<unsigned char>(p[i]) != 255;) {
        const int code = static_cast<unsigned char>(p[i]);
        if (code == 0) {
            ++i;
            continue;
        }
        // Beyond this check i + 2 is at most p.size(), so substr cannot throw; data cut short by
        // the packet's end is kept as far as it goes.
        if (i + 1 >= p.size()) {
            break;
        }
        const std::size_t length = static_cast<unsigned char>(p[i + 1]);
        m.options[code] += p.substr(i + 2, length);
        i += 2 + length;
    }
    const std::string type = m.Option(53);
    m.type = messageType(type.empty() ? 0 : static_cast<unsigned char>(type[0]));
    log->dhcp.push_back(std::move(m));
}

void readRrq(const Bytes& p, double time, const std::string& clientMac, const std::string& from,
             const std::string& to, PacketLog* log) {
    if (p.size() < 4 || be16(p, 0) != 1) {
        return;
    }
    std::vector<std::string> fields;
    // Each field must end in a NUL; an unterminated tail is dropped.
    for (std::size_t at = 2; at < p.size();) {
        const std::size_t end = p.find('\0', at);
        if (end == std::string::npos) {
            break;
        }
        fields.push_back(p.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 2) {
        return;
    }
    TftpRequest r{time, clientMac, from, to, fields[0], fields[1], {}};
    // Names and values alternate after file and mode; a last name without a value is left out.
    for (std::size_t k = 2; k + 1 < fields.size(); k += 2) {
        r.options.emplace_back(fields[k], fields[k + 1]);
    }
    log->tftp.push_back(std::move(r));
}

} // namespace

std::string DhcpMessage::Option(int code) const {
    const auto it = options.find(code);
    return it == options.end() ? std::string() : it->second;
}

std::string DhcpMessage::OptionAddress(int code) const {
    const std::string value = Option(code);
    // The size check keeps dotted from reading past a shorter value.
    return value.size() == 4 ? dotted(value, 0) : std::string();
}

bool ReadPacketLog(const std::string& pcapFile, PacketLog* log, std::string* error) {
    std::ifstream in(pcapFile, std::ios::binary);
    const Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as empty, so it is reported here too.
    if (b.size() < 24) {
        *error = "no capture in " + pcapFile;
        return false;
    }
    const std::uint32_t magic = le32(b, 0);
    if (magic != 0xa1b2c3d4 && magic != 0xa1b23c4d) {
        *error = pcapFile + " is not a little-endian pcap file";
        return false;
    }
    const double fraction = magic == 0xa1b23c4d ? 1e-9 : 1e-6;
    if (le32(b, 20) != 1) {
        *error = pcapFile + " does not hold Ethernet frames";
        return false;
    }
    // A 16-byte record header precedes each frame, with the captured length at offset 8. The
    // position moves on before the filters, so their continue cannot loop on one record.
    for (std::size_t at = 24; at + 16 <= b.size();) {
        const double time = le32(b, at) + le32(b, at + 4) * fraction;
        const std::size_t size = le32(b, at + 8);
        const Bytes f = b.substr(at + 16, size);
        at += 16 + size;
        if (f.size() < 42 || be16(f, 12) != 0x0800 || f[23] != 17) { // IPv4, UDP
            continue;
        }
        // The low four bits count the IPv4 header in 32-bit words: 0x45 gives 5 * 4 = 20, so UDP
        // starts at 34. IP options push it further, hence the second size check.
        const std::size_t udp = 14 + (static_cast<unsigned char>(f[14]) & 0x0f) * 4u;
        if (f.size() < udp + 8) {
            continue;
        }
        const unsigned source = be16(f, udp), target = be16(f, udp + 2);
        const Bytes payload = f.substr(udp + 8);
        if ((source == 67 || source == 68) && (target == 67 || target == 68)) {
            readDhcp(payload, time, dotted(f, 26), log);
        } else if (target == 69) {
            readRrq(payload, time, mac(f, 6), dotted(f, 26), dotted(f, 30), log);
        }
    }
    return true;
}

} // namespace fwtest
