/*
 * Runs a TFTP server on a thread that the constructor starts and the destructor joins. serve()
 * waits for read requests on one socket and handles one at a time; transfer() logs the options,
 * answers them and sends the blocks from a second socket. The logs are shared with the test's
 * thread under mutex_, and busy_ lets the getters wait for the transfer under way. The script's
 * losses happen once because each number is erased when used.
 */
#include "ScriptedTftpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace probetest {

namespace {

constexpr std::uint16_t kRrq = 1, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr int kServerTimeoutMs = 200;
constexpr std::uint16_t kMaxBlockSize = 1468;

int openLoopback(std::uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and getsockname tells which.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        *port = 0; // the client's requests go unanswered and its test fails
        return fd;
    }
    *port = ntohs(local.sin_port);
    return fd;
}

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

std::uint16_t get16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// One datagram within `ms`, or an empty string.
std::string receive(int fd, int ms, std::uint32_t* from = nullptr, std::uint16_t* fromPort = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) {
        return {};
    }
    char buffer[2048];
    sockaddr_in source{};
    socklen_t size = sizeof source;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &size);
    // An ACK or ERROR starts with two 16-bit numbers. Anything shorter counts as silence, so
    // callers may read both from a non-empty result.
    if (n < 4) {
        return {};
    }
    if (from != nullptr) {
        *from = ntohl(source.sin_addr.s_addr);
        *fromPort = ntohs(source.sin_port);
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

void sendTo(int fd, std::uint32_t address, std::uint16_t port, const std::string& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace

ScriptedTftpServer::ScriptedTftpServer(std::string content, Script script)
    : content_(std::move(content)), script_(std::move(script)) {
    // The port is known before the thread starts, so Port() is settled once the constructor
    // returns.
    fd_ = openLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
}

ScriptedTftpServer::~ScriptedTftpServer() {
    // The thread uses fd_, so it must end before the close. An idle serve() sees stop_ after its
    // 50 ms wait at the latest; a transfer under way runs to its end first.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void ScriptedTftpServer::settle() const {
    // Waits about 2 seconds at most, 200 times 10 ms, then goes on regardless. The getters call
    // this before taking mutex_, because the transfer needs that lock for its logs.
    for (int i = 0; i < 200 && busy_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> ScriptedTftpServer::Requests() const {
    settle();
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::uint16_t> ScriptedTftpServer::Acks() const {
    settle();
    std::lock_guard lock(mutex_);
    return acks_;
}

std::vector<std::uint16_t> ScriptedTftpServer::ErrorsReceived() const {
    settle();
    std::lock_guard lock(mutex_);
    return errors_;
}

void ScriptedTftpServer::serve() {
    while (!stop_) {
        std::uint32_t from = 0;
        std::uint16_t fromPort = 0;
        const std::string packet = receive(fd_, 50, &from, &fromPort);
        if (packet.empty() || get16(reinterpret_cast<const std::uint8_t*>(packet.data())) != kRrq) {
            continue;
        }
        busy_ = true;
        // File name, mode, then option names and values.
        std::vector<std::string> fields;
        std::string current;
        // Each text ends with a zero byte: name, "octet", "blksize" and "1468" give four fields.
        // Text without its closing zero is dropped.
        for (std::size_t i = 2; i < packet.size(); ++i) {
            if (packet[i] == 0) {
                fields.push_back(current);
                current.clear();
            } else {
                current += packet[i];
            }
        }
        transfer(fields, from, fromPort);
        busy_ = false;
    }
}

void ScriptedTftpServer::transfer(const std::vector<std::string>& request, std::uint32_t client,
                                  std::uint16_t clientPort) {
    std::string described;
    std::size_t blockSize = 512, window = 1;
    bool tsize = false;
    // Options start at index 2, in pairs, and a last name without a value is skipped. Pairs that
    // are not honoured are logged too.
    for (std::size_t i = 2; i + 1 < request.size(); i += 2) {
        described += (described.empty() ? "" : " ") + request[i] + " " + request[i + 1];
        const unsigned long value = std::strtoul(request[i + 1].c_str(), nullptr, 10);
        if (request[i] == "blksize") {
            // A request for 8192 is cut to 1468, and the OACK tells the client so.
            blockSize = std::min<std::size_t>(value, kMaxBlockSize);
        } else if (request[i] == "windowsize" && script_.windowOption) {
            window = value;
        } else if (request[i] == "tsize") {
            tsize = true;
        }
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(described);
    }
    std::uint16_t port = 0;
    const int fd = openLoopback(&port); // the transfer's own port
    const auto reply = [&](const std::string& packet) { sendTo(fd, client, clientPort, packet); };
    // Waits for the client's answer: the ACK's block, or -1 on silence or an error.
    const auto awaitAck = [&]() -> long {
        const std::string answer = receive(fd, kServerTimeoutMs);
        if (answer.empty()) {
            return -1;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.data());
        std::lock_guard lock(mutex_);
        // The client's ERROR gives -2, which ends the transfer, while -1 leads to sending again.
        if (get16(bytes) == kError) {
            errors_.push_back(get16(bytes + 2));
            return -2;
        }
        const std::uint16_t block = get16(bytes + 2);
        acks_.push_back(block);
        // The block is logged before it is ignored, so Acks() shows both arrivals. With 4 in the
        // set, the first ACK 4 counts as lost and the second is taken.
        if (script_.ignoreAckOnce.erase(block) > 0) {
            return -1;
        }
        return block;
    };
    const bool options = !described.empty();
    if (options && script_.refuseOptions) {
        std::string error;
        put16(error, kError);
        put16(error, 8);
        error += std::string("options refused") + '\0';
        reply(error);
        ::close(fd);
        return;
    }
    if (options) {
        std::string oack;
        put16(oack, kOack);
        // The zero bytes are added as characters, since one inside a plain literal would end the
        // text there.
        oack += "blksize" + std::string(1, '\0') + std::to_string(blockSize) + '\0';
        if (tsize) {
            oack += "tsize" + std::string(1, '\0') + std::to_string(content_.size()) + '\0';
        }
        if (window > 1) {
            oack += "windowsize" + std::string(1, '\0') + std::to_string(window) + '\0';
        }
        long acked = -1;
        // A client confirms the OACK with ACK 0. After five tries without it the data is sent
        // anyway.
        for (int tries = 0; tries < 5 && acked != 0; ++tries) {
            reply(oack);
            acked = awaitAck();
            if (acked == -2) {
                ::close(fd);
                return;
            }
        }
    }
    // A block below blockSize ends the transfer: at 512, 1000 bytes make 2 blocks, and 1024 make 3
    // with the third empty.
    const std::size_t blocks = content_.size() / blockSize + 1; // the last one short, maybe empty
    std::size_t base = 0;                                       // blocks acknowledged
    for (int rounds = 0; rounds < 1000 && base < blocks; ++rounds) {
        // With a window of 4, blocks 1 to 4 go out first; ACK 2 moves base to 2, and the next
        // round sends 3 to 6.
        for (std::size_t b = base + 1; b <= std::min(base + window, blocks); ++b) {
            if (script_.dropOnce.erase(static_cast<std::uint16_t>(b)) > 0) {
                continue;
            }
            std::string data;
            put16(data, kData);
            put16(data, static_cast<std::uint16_t>(b));
            const std::size_t at = (b - 1) * blockSize;
            data += content_.substr(at, std::min(blockSize, content_.size() - at));
            reply(data);
        }
        // The next window starts after the block acknowledged (RFC 7440); silence, or a lost
        // acknowledgement, sends this one again.
        const long acked = awaitAck();
        if (acked == -2) {
            break;
        }
        // An older or repeated ACK leaves base alone, so the same window goes out again. Testing
        // for above 0 first keeps -1 from becoming a huge unsigned number.
        if (acked > 0 && static_cast<std::size_t>(acked) > base) {
            base = static_cast<std::size_t>(acked);
        }
    }
    ::close(fd);
}

} // namespace probetest
