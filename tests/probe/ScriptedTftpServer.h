#pragma once
// A TFTP server on the loopback for the client's own tests: it serves one file with the
// options it is told to honour (blksize, tsize, windowsize), and can lose a block or an
// acknowledgement once, so that the client's recovery shows. It records every read request's
// options, every acknowledgement and every error the client sent.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace probetest {

class ScriptedTftpServer {
public:
    struct Script {
        bool refuseOptions = false;            // answers a request with options with error 8
        bool windowOption = true;              // agrees to windowsize (else leaves it out of the OACK)
        std::set<std::uint16_t> dropOnce;      // blocks not sent the first time
        std::set<std::uint16_t> ignoreAckOnce; // acknowledgements taken as lost the first time
    };

    ScriptedTftpServer(std::string content, Script script);
    ~ScriptedTftpServer();
    ScriptedTftpServer(const ScriptedTftpServer&) = delete;
    ScriptedTftpServer& operator=(const ScriptedTftpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // What the server saw, once the transfer under way has ended (the client may be done
    // before the server has read its last acknowledgement).
    // "tsize 0 blksize 1468 windowsize 4" for each read request, in order.
    std::vector<std::string> Requests() const;
    std::vector<std::uint16_t> Acks() const;
    std::vector<std::uint16_t> ErrorsReceived() const;

private:
    void serve();
    void settle() const;
    void transfer(const std::vector<std::string>& request, std::uint32_t client, std::uint16_t clientPort);

    std::string content_;
    Script script_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::uint16_t> acks_;
    std::vector<std::uint16_t> errors_;
    std::thread thread_;
};

} // namespace probetest
