#pragma once
// A relay on a loopback port in front of the test server's management endpoint: it reads each
// HTTP request, notes the command it carries, lets the test act on it (count it, stop a daemon
// at that moment, answer in the server's place) and passes it on. Plain HTTP only.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keatest {

// What the relay does with one request.
struct ProxyAction {
    enum Kind {
        Pass,          // pass the request on and the server's reply back
        Answer,        // answer `reply` without passing the request on
        PassAndAnswer, // pass the request on, then answer `reply` instead of the server's reply
        Drop,          // close the client's connection without passing the request on
        PassAndDrop,   // pass the request on, read the server's reply, then close the client's
                       // connection without answering (the server acted; the client never hears)
    };
    Kind kind = Pass;
    std::string reply;                  // a JSON body, sent with HTTP 200
    std::chrono::milliseconds drip{0};  // when set, the reply goes out a byte at a time, this far apart
    std::function<void()> whilePassing; // runs once the request went on, before its reply is read
    std::function<void()> afterReply;   // runs once the client has its reply
};

class KeaProxy {
public:
    // Relays to 127.0.0.1:`upstreamPort`.
    explicit KeaProxy(int upstreamPort);
    ~KeaProxy();
    KeaProxy(const KeaProxy&) = delete;
    KeaProxy& operator=(const KeaProxy&) = delete;

    // 0 when the relay could not listen.
    int Port() const { return port_; }

    // The commands received so far, in order, and how often one was received.
    std::vector<std::string> Commands() const;
    std::size_t Count(const std::string& command) const;
    void Clear();

    // Decides what happens to each request from now on (by default everything passes).
    using Rule = std::function<ProxyAction(const std::string& command)>;
    void SetRule(Rule rule);

private:
    void acceptLoop();
    void serve(int client);
    ProxyAction decide(const std::string& command);
    bool stopped() const;

    int upstreamPort_;
    int port_ = 0;
    int listener_ = -1;
    bool stopping_ = false;
    mutable std::mutex lock_;
    std::vector<std::string> commands_;
    Rule rule_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace keatest
