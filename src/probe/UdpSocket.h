#pragma once
// A UDP socket bound to one interface (SO_BINDTODEVICE), so that what the probe sends leaves
// by that interface only and what it reads arrived on it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace probe {

using Clock = std::chrono::steady_clock;

// An ICMP error that came back for a datagram the socket sent.
struct IcmpError {
    bool seen = false;
    std::uint32_t from = 0; // the host that sent it
    std::uint8_t type = 0;  // 3: destination unreachable
    std::uint8_t code = 0;  // 3: port unreachable
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Bound to `address`:`port` (0: any) on `interface`, broadcasts allowed. Nothing with the
    // reason.
    static std::optional<UdpSocket> Open(const std::string& interface, std::uint32_t address,
                                         std::uint16_t port, std::string* error);

    bool SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> data,
                std::string* error) const;
    // Sends to the peer given to Connect.
    bool Send(std::span<const std::uint8_t> data) const;
    bool Connect(std::uint32_t address, std::uint16_t port) const;

    // From now on the ICMP errors for what this socket sends are kept for Receive.
    bool ReportIcmpErrors() const;

    // One datagram, waiting until `deadline`; nothing when the time is up. A datagram longer
    // than `buffer` is cut to its size. With ReportIcmpErrors and `icmp`, an ICMP error ends the
    // wait too: nothing, and `icmp` says what came.
    std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline,
                                       std::uint32_t* from, std::uint16_t* fromPort,
                                       IcmpError* icmp = nullptr) const;

    std::uint16_t LocalPort() const;

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace probe
