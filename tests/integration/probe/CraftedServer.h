#pragma once
// A DHCP server made for one test, in a server namespace of a ProbeNetwork: it answers each
// DISCOVER with the packets a test builds (broken ones included), broadcast to port 68.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "probe/DhcpMessage.h"

namespace probetest {

class CraftedServer {
public:
    using Answers = std::function<std::vector<probe::Bytes>(const probe::DhcpMessage& discover)>;

    // Listens on UDP 67 of "vs" in namespace `ns` until destroyed. Ready() says whether it runs.
    CraftedServer(const std::string& ns, Answers answers);
    ~CraftedServer();
    CraftedServer(const CraftedServer&) = delete;
    CraftedServer& operator=(const CraftedServer&) = delete;

    // Waits until the server listens; false with the reason.
    bool Ready(std::string* error);

private:
    void serve(const std::string& ns);
    Answers answers_;
    std::atomic<int> state_{0}; // 0 starting, 1 listening, -1 failed
    std::atomic<bool> stop_{false};
    std::string error_;
    std::thread thread_;
};

// An OFFER answering `discover` from `server` (offering `yiaddr`, 0 for a proxyDHCP).
probe::DhcpMessage OfferFor(const probe::DhcpMessage& discover, const std::string& server,
                            const std::string& yiaddr);

} // namespace probetest
