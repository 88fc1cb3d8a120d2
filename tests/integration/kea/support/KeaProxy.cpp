/*
 * Stands between an HTTP client and a server on loopback, notes the command named in each JSON
 * request and lets a rule choose what happens to it. An acceptor thread starts one serving thread
 * per client connection, and that thread reads a request, asks the rule, then forwards, answers or
 * drops it. The lock guards the command list, the rule, the client sockets and the stop flag,
 * which the test's thread and the proxy's threads share. Destruction shuts the sockets down to
 * wake blocked threads, and joins them before it closes the client sockets.
 */
#include "KeaProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "KeaTestServer.h"

namespace keatest {

namespace {

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into a false return; a SIGPIPE would by default end the whole test process.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The search runs on a lower-case copy because header names may come in any case. The leading CR
// LF ties the match to the start of a line, and 17 is the length of the searched text, so strtoul
// starts right after the colon. Without the header the body counts as empty.
std::size_t contentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// One HTTP message (head and body) from `fd`; `pending` keeps what was read beyond it.
bool readMessage(int fd, std::string& pending, std::string* head, std::string* body) {
    char chunk[65536];
    std::size_t end = std::string::npos;
    // Searching before receiving matters: the next message may already be in pending, and a recv
    // would then wait for bytes that need not come.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
    *head = pending.substr(0, end + 4);
    const std::size_t length = contentLength(*head);
    // With the blank line found at 100 and a length of 20, the message is complete at 124 bytes.
    while (pending.size() < end + 4 + length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
    *body = pending.substr(end + 4, length);
    pending.erase(0, end + 4 + length);
    return true;
}

// Parsing with exceptions off makes bad JSON a discarded value, which is no object, so it gives an
// empty name just as a missing or non-string command does.
std::string commandOf(const std::string& body) {
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("command") && parsed["command"].is_string()) {
        return parsed["command"].get<std::string>();
    }
    return {};
}

std::string okResponse(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The caller owns the returned descriptor; -1 means no connection.
int connectUpstream(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

} // namespace

KeaProxy::KeaProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
    const int port = FreeLoopbackPort();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port == 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    // The thread starts last, once listener_ is ready for acceptLoop to read. After a failed setup
    // no thread runs and listener_ stays -1, which the destructor checks.
    port_ = port;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

KeaProxy::~KeaProxy() {
    {
        // Setting the flag and shutting the known clients down under one lock leaves no gap: a
        // connection accepted later is closed by acceptLoop.
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (int fd : clients_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
    }
    // The acceptor is joined first because it appends to threads_ and clients_; after that both
    // lists can be walked without the lock.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    for (std::thread& t : threads_) {
        t.join();
    }
    for (int fd : clients_) {
        ::close(fd);
    }
}

std::vector<std::string> KeaProxy::Commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

std::size_t KeaProxy::Count(const std::string& command) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count(commands_.begin(), commands_.end(), command));
}

void KeaProxy::Clear() {
    std::lock_guard guard(lock_);
    commands_.clear();
}

void KeaProxy::SetRule(Rule rule) {
    std::lock_guard guard(lock_);
    rule_ = std::move(rule);
}

bool KeaProxy::stopped() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

// The command is recorded before the rule runs, so a rule that asks Count on the first such
// command gets 1. The rule is copied and called outside the lock, which lets it use the proxy's
// own methods.
ProxyAction KeaProxy::decide(const std::string& command) {
    Rule rule;
    {
        std::lock_guard guard(lock_);
        commands_.push_back(command);
        rule = rule_;
    }
    return rule ? rule(command) : ProxyAction{};
}

void KeaProxy::acceptLoop() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        std::lock_guard guard(lock_);
        if (stopping_) {
            ::close(client);
            return;
        }
        clients_.push_back(client);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void KeaProxy::serve(int client) {
    int upstream = -1;
    std::string fromClient, fromServer;
    for (;;) {
        std::string head, body;
        if (!readMessage(client, fromClient, &head, &body)) {
            break;
        }
        const ProxyAction action = decide(commandOf(body));
        if (action.kind == ProxyAction::Drop) {
            break;
        }
        std::string reply;
        if (action.kind != ProxyAction::Answer) {
            if (upstream < 0) {
                upstream = connectUpstream(upstreamPort_);
                fromServer.clear();
            }
            if (upstream < 0 || !sendAll(upstream, head + body)) {
                break;
            }
            // The request has been sent and its reply not yet read, so the hook runs while the
            // server may be working on it.
            if (action.whilePassing) {
                action.whilePassing();
            }
            std::string replyHead, replyBody;
            if (!readMessage(upstream, fromServer, &replyHead, &replyBody)) {
                break;
            }
            reply = replyHead + replyBody;
        }
        // The server has replied by now, yet the client sees its connection end without an answer.
        if (action.kind == ProxyAction::PassAndDrop) {
            break;
        }
        if (action.kind != ProxyAction::Pass) {
            reply = okResponse(action.reply);
        }
        // One byte goes out per pause, so 200 bytes at 10 ms take at least 2 seconds; checking
        // stopped() each time keeps destruction from waiting for the rest.
        if (action.drip.count() > 0) {
            bool sent = true;
            for (std::size_t i = 0; sent && i < reply.size() && !stopped(); ++i) {
                sent = sendAll(client, reply.substr(i, 1));
                std::this_thread::sleep_for(action.drip);
            }
            if (!sent || stopped()) {
                break;
            }
        } else if (!sendAll(client, reply)) {
            break;
        }
        if (action.afterReply) {
            action.afterReply();
        }
    }
    // The upstream socket belongs to this thread. The client's is only shut down, as its
    // descriptor stays in clients_ for the destructor to close.
    if (upstream >= 0) {
        ::close(upstream);
    }
    ::shutdown(client, SHUT_RDWR);
}

} // namespace keatest
