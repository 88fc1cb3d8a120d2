/*
 * Runs a scripted DHCP responder on its own thread, so a test can decide the exact bytes a client
 * receives. The constructor starts the thread, which enters the namespace, binds port 67 and
 * publishes the outcome in an atomic state that Ready() polls. After that, each decodable DISCOVER
 * goes to the test's callback and whatever it returns is broadcast unchanged. OfferFor() builds a
 * plain offer that a callback can alter before encoding it.
 */
#include "CraftedServer.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace probetest {

CraftedServer::CraftedServer(const std::string& ns, Answers answers) : answers_(std::move(answers)) {
    // `ns` is captured by value because the caller's string may be gone before the thread reads
    // it.
    thread_ = std::thread([this, ns] { serve(ns); });
}

CraftedServer::~CraftedServer() {
    // The flag must be set before the join, since the serving loop ends only when it sees it; the
    // 50 ms poll limit bounds that delay while idle.
    stop_ = true;
    thread_.join();
}

bool CraftedServer::Ready(std::string* error) {
    // Waits at most about 5 s (500 sleeps of 10 ms), ending early once the state leaves 0.
    for (int i = 0; i < 500 && state_ == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (state_ != 1) {
        *error = state_ == 0 ? "the crafted server did not start" : error_;
        return false;
    }
    return true;
}

void CraftedServer::serve(const std::string& ns) {
    // Only this thread moves into the server's namespace.
    const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        // The message is written before the state turns -1, so a reader that sees -1 can read it
        // without a lock.
        error_ = std::string("cannot enter ") + ns + ": " + std::strerror(errno);
        state_ = -1;
        return;
    }
    ::close(nsFd);
    // Created after setns, because a socket stays in the namespace it was made in.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "vs", 2);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(67);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error_ = std::string("cannot bind port 67: ") + std::strerror(errno);
        ::close(fd);
        state_ = -1;
        return;
    }
    state_ = 1;
    std::vector<std::uint8_t> buffer(2048);
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        probe::DhcpMessage discover;
        std::string why;
        // The length is tested first, so a failed receive's -1 never reaches the cast to an
        // unsigned size.
        if (n <= 0 ||
            !probe::DecodeDhcp(std::span(buffer.data(), static_cast<std::size_t>(n)), &discover, &why) ||
            discover.MessageType() != probe::DhcpDiscover) {
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(68);
        to.sin_addr.s_addr = htonl(0xFFFFFFFF);
        // The callback runs on this thread, so state it shares with the test needs a lock; an
        // empty list leaves the DISCOVER unanswered.
        for (const probe::Bytes& answer : answers_(discover)) {
            ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
    ::close(fd);
}

probe::DhcpMessage OfferFor(const probe::DhcpMessage& discover, const std::string& server,
                            const std::string& yiaddr) {
    probe::DhcpMessage m;
    m.op = 2;
    // The transaction id and hardware address are echoed because a client matches replies by them.
    m.xid = discover.xid;
    m.flags = discover.flags;
    m.chaddr = discover.chaddr;
    m.yiaddr = *probe::ParseAddress(yiaddr);
    const std::uint32_t id = *probe::ParseAddress(server);
    m.SetOption(probe::OptMessageType, probe::Bytes{probe::DhcpOffer});
    // The identifier goes out high byte first: 0x0AD70101 becomes 10, 215, 1, 1.
    m.SetOption(probe::OptServerId,
                probe::Bytes{static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                             static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)});
    return m;
}

} // namespace probetest
