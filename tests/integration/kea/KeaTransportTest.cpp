// The management transport against an endpoint on loopback that misbehaves: an answer larger
// than any configuration is refused while it arrives, whether its length is announced or not.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dhcpsapi/kea/KeaTransport.h"
#include "support/WatchedProcess.h"

using namespace dhcpsapi::kea;

namespace {

// One HTTP answer on a loopback port: the given head, then `body` repeated until the client
// stops reading.
class FloodingEndpoint {
public:
    FloodingEndpoint(std::string head, std::string body) : head_(std::move(head)), body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FloodingEndpoint() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int Port() const { return port_; }
    std::size_t BytesSent() const { return sent_; }

private:
    void serve() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        char request[4096];
        (void)::recv(client, request, sizeof request, 0); // the small command arrives in one piece
        bool ok = ::send(client, head_.data(), head_.size(), MSG_NOSIGNAL) > 0;
        while (ok && sent_ < (std::size_t{1} << 30)) {
            const ssize_t n = ::send(client, body_.data(), body_.size(), MSG_NOSIGNAL);
            ok = n > 0;
            if (ok) {
                sent_ += static_cast<std::size_t>(n);
            }
        }
        ::close(client);
    }

    std::string head_;
    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

} // namespace

TEST(KeaTransportTest, AnswersLargerThanAnyConfigurationAreRefusedWhileArriving) {
    const std::string chunk(64 * 1024, ' ');
    struct Case {
        const char* name;
        std::string head;
    };
    const Case cases[] = {
        {"announced",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 107374182400\r\n\r\n["},
        {"unannounced", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloodingEndpoint endpoint(c.head, chunk);
        ASSERT_NE(endpoint.Port(), 0);
        KeaEndpoint where;
        where.host = "127.0.0.1";
        where.port = endpoint.Port();
        KeaTransport transport(where, KeaTimeouts{std::chrono::seconds(5), std::chrono::seconds(60)});
        const KeaReply reply = transport.Post(R"({"command":"config-get"})", nullptr, nullptr);
        EXPECT_EQ(reply.transportCode, 58u) << reply.detail;
        EXPECT_NE(reply.detail.find("larger than 64 MiB"), std::string::npos) << reply.detail;
        // What the client took stays near the limit: socket buffers, not the endless rest.
        EXPECT_LT(endpoint.BytesSent(), kMaxReplyBytes + (std::size_t{16} << 20));
    }
}

// A key given twice in one object, wherever it is, makes the whole answer malformed: two readers
// could read it two ways (the parser alone would keep the last value silently).
TEST(KeaTransportTest, AKeyGivenTwiceMakesTheAnswerMalformed) {
    struct Case {
        const char* text;
        bool malformed;
    };
    const Case cases[] = {
        {R"([{"result": 1, "result": 0}])", true},
        {R"({"result": 401, "result": 0})", true},
        {R"([{"result": 0, "arguments": {"Dhcp4": {"subnet4": [{"id": 1, "id": 2}]}}}])", true},
        {R"([{"result": 0, "arguments": {"Dhcp4": {}, "Dhcp4": {"x": 1}}}])", true},
        {R"([{"result": 0, "text": "a", "arguments": {"a": {"k": 1}, "b": {"k": 1}}}])", false},
        {R"([{"result": 0, "arguments": [{"k": 1}, {"k": 2}]}, {"result": 0}])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string received = c.text;
        const KeaReply reply = ReadKeaReply(received, 200);
        EXPECT_EQ(reply.transportCode, c.malformed ? 58u : 0u) << reply.detail;
        EXPECT_EQ(reply.detail.find("holds a key twice") != std::string::npos, c.malformed) << reply.detail;
    }
}

// A request has the time left to its deadline: one that drips its answer ends there with the
// reason, and one whose deadline has passed is not sent at all.
TEST(KeaTransportTest, ARequestEndsAtItsDeadline) {
    testsupport::SilentListener endpoint; // takes the request, never answers
    ASSERT_NE(endpoint.Port(), 0);
    KeaEndpoint where;
    where.host = "127.0.0.1";
    where.port = endpoint.Port();
    where.timeout = std::chrono::seconds(1);
    KeaTransport transport(where);
    const auto start = std::chrono::steady_clock::now();
    KeaReply reply =
        transport.Post(R"({"command":"config-get"})", nullptr, nullptr, start + std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reply.transportCode, 1460u) << reply.detail;
    EXPECT_TRUE(reply.unanswered);
    EXPECT_NE(reply.detail.find("no answer within the time for the operation (1 s, BWR_DHCP_TIMEOUT)"),
              std::string::npos)
        << reply.detail;
    reply = transport.Post(R"({"command":"config-get"})", nullptr, nullptr, start);
    EXPECT_EQ(reply.transportCode, 1460u) << reply.detail;
    EXPECT_FALSE(reply.unanswered);
    EXPECT_NE(reply.detail.find("not sent"), std::string::npos) << reply.detail;
}
