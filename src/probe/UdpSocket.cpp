/*
 * Owns one IPv4 UDP descriptor, from Open, which creates, configures and binds it, until
 * destruction or a move. Callers pass and get addresses and ports in host byte order; the
 * conversions happen here, right at the socket calls. Receive polls against a fixed deadline and,
 * on an error event, empties the error queue through readIcmpError before it looks for data. ICMP
 * errors reach that queue once ReportIcmpErrors has been called, so it belongs before the send
 * whose error matters.
 */
#include "probe/UdpSocket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace probe {

namespace {

// Takes host order: 0xC0A80001 becomes the bytes C0 A8 00 01, which is 192.168.0.1. Address 0 is
// the wildcard address.
sockaddr_in endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

} // namespace

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) {
    // The source must give up the descriptor, or both destructors would close the same number.
    other.fd_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the socket and leave the object empty.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<UdpSocket> UdpSocket::Open(const std::string& interface, std::uint32_t address,
                                         std::uint16_t port, std::string* error) {
    // From here `s` owns the descriptor, so the early returns below close it, after the error text
    // has been built from errno.
    UdpSocket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.fd_ < 0) {
        *error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    const int on = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(s.fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for a burst of answers, or for a fast server's blocks while the client writes.
    const int buffer = 1 << 20;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // An empty name skips the binding, and the socket then works on any interface.
    if (!interface.empty() && ::setsockopt(s.fd_, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                                           static_cast<socklen_t>(interface.size())) != 0) {
        *error = "cannot bind a socket to " + interface + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const sockaddr_in local = endpoint(address, port);
    // With port 0 the kernel picks a free port here; LocalPort tells which.
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        *error =
            "cannot use UDP port " + std::to_string(port) + " on " + interface + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return s;
}

bool UdpSocket::SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> data,
                       std::string* error) const {
    const sockaddr_in to = endpoint(address, port);
    if (::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool UdpSocket::Send(std::span<const std::uint8_t> data) const {
    // Needs an earlier Connect. On a connected socket the call can also fail with an ICMP error
    // left by a previous datagram.
    return ::send(fd_, data.data(), data.size(), 0) >= 0;
}

// Sends nothing: it fixes the peer for Send and makes the kernel drop datagrams from other
// addresses or ports.
bool UdpSocket::Connect(std::uint32_t address, std::uint16_t port) const {
    const sockaddr_in to = endpoint(address, port);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

bool UdpSocket::ReportIcmpErrors() const {
    const int on = 1;
    return ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

namespace {

// The oldest error of the socket's error queue, if it is an ICMP error.
IcmpError readIcmpError(int fd) {
    IcmpError out;
    std::uint8_t data[512];
    // The CMSG macros read cmsghdr structures straight from this buffer, hence the alignment.
    alignas(cmsghdr) std::uint8_t control[512];
    sockaddr_in target{};
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Takes one entry off the queue; an empty queue returns at once with `seen` still false.
    if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
        return out;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) {
            continue;
        }
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        // The queue also carries errors raised by the local host, which no ICMP message stands
        // behind.
        if (error.ee_origin != SO_EE_ORIGIN_ICMP) {
            continue;
        }
        sockaddr_in offender{};
        // The kernel places the address of the reporting host directly behind the error structure.
        std::memcpy(&offender, reinterpret_cast<const std::uint8_t*>(CMSG_DATA(c)) + sizeof error,
                    sizeof offender);
        out.seen = true;
        out.from = ntohl(offender.sin_addr.s_addr);
        out.type = error.ee_type;
        out.code = error.ee_code;
    }
    return out;
}

} // namespace

std::optional<std::size_t> UdpSocket::Receive(std::span<std::uint8_t> buffer, Clock::time_point deadline,
                                              std::uint32_t* from, std::uint16_t* fromPort,
                                              IcmpError* icmp) const {
    while (true) {
        // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired. Computed anew
        // on each pass, so interruptions and dropped errors do not extend the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        // A timeout or a signal: the top of the loop decides whether time remains.
        if (ready <= 0) {
            continue;
        }
        if ((p.revents & POLLERR) != 0) {
            // Taken off the queue whether or not the caller wants it, or poll would not wait.
            const IcmpError error = readIcmpError(fd_);
            if (error.seen && icmp != nullptr) {
                *icmp = error;
                return std::nullopt;
            }
            // A datagram may be waiting along with the error; only without one does the wait
            // resume.
            if ((p.revents & POLLIN) == 0) {
                continue;
            }
        }
        sockaddr_in source{};
        socklen_t size = sizeof source;
        // Must not block: Linux can report a datagram as readable and then discard it for a bad
        // checksum, and a blocking read would outlast the deadline.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&source), &size);
        if (n < 0) {
            // ICMP errors of a connected socket surface here; the client waits on as a ROM does.
            continue;
        }
        *from = ntohl(source.sin_addr.s_addr);
        *fromPort = ntohs(source.sin_port);
        // An empty datagram gives 0, which differs from the empty optional of a timeout.
        return static_cast<std::size_t>(n);
    }
}

// Gives 0 if the query fails, as `local` starts zeroed.
std::uint16_t UdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

} // namespace probe
