// The TFTP client against a scripted server on the loopback: the requests each firmware family
// makes, windows of blocks with a block or an acknowledgement lost, servers that know fewer
// options, and a port where nothing listens.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ScriptedTftpServer.h"
#include "probe/TftpClient.h"

using namespace probe;
using probetest::ScriptedTftpServer;
using Script = ScriptedTftpServer::Script;

namespace {

// Case data for one lost block: with 6, blocks 5, 7 and 8 of the second window arrive, so the last
// block in order is 5 and the next window has to start at 6.
Script dropping(std::uint16_t block) {
    Script s;
    s.dropOnce = {block};
    return s;
}

// Block 0 stands for the acknowledgement of the OACK, so losingAck(0) loses the answer to the
// option negotiation and losingAck(4) the one to the first window.
Script losingAck(std::uint16_t block) {
    Script s;
    s.ignoreAckOnce = {block};
    return s;
}

Script withoutWindows() {
    Script s;
    s.windowOption = false;
    return s;
}

Script refusingOptions() {
    Script s;
    s.refuseOptions = true;
    return s;
}

// With blocks of 1468 bytes the first byte of each block is 37 higher than that of the block
// before, modulo 256: byte 1468 is (10276 + 1) & 0xFF = 37. A block that is missing, repeated or
// out of place therefore fails the comparison of the contents.
std::string content(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 7 + i / 1468) & 0xFF);
    }
    return out;
}

// The base request of all the tests; those for other firmware change single fields afterwards. It
// asks for the size in a request of its own (sizeFirst), so askSize stays off for the read.
TftpRequest uefiStyle(std::uint16_t port) {
    TftpRequest r;
    // In host byte order, unlike sin_addr further down, which needs htonl.
    r.server = INADDR_LOOPBACK;
    r.port = port;
    r.file = "boot/bootx64.efi";
    r.blockSize = 1468;
    r.windowSize = 4;
    r.sizeFirst = true;
    r.askSize = false;
    // NothingListeningEndsAtOnceAsUnreachable takes its limit of 0.3 seconds from this interval,
    // so the two must change together.
    r.retransmitAfter = std::chrono::milliseconds(300);
    r.giveUpAfter = std::chrono::milliseconds(3000);
    return r;
}

struct Fetched {
    FetchResult result;
    std::string bytes;
};

// Collects the pieces in the order the client hands them over. The sink holds `out` by reference,
// which is enough because it is used during the call; after a failure the bytes received until
// then are still there to look at.
Fetched fetch(const TftpRequest& request) {
    Fetched out;
    out.result = TftpFetch(request, [&](std::span<const std::uint8_t> data, std::string*) {
        out.bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    });
    return out;
}

} // namespace

TEST(TftpClientTest, UefiAsksTheSizeAloneThenReadsInWindows) {
    struct Case {
        const char* name;
        std::size_t size;
        Script script;
        std::vector<std::uint16_t> acks; // of the read, after the size request
        // Expected to be 0 in every row, also in those with a loss: recovery there comes from what
        // the server sends again, not from a repeat by the client.
        unsigned retransmits;
    };
    const std::size_t block = 1468;
    // 9 * 1468 + 100 bytes make ten blocks, in windows 1-4, 5-8 and 9-10, hence acknowledgements
    // 4, 8 and 10 after the 0 for the OACK. After block 6 is lost the client acknowledges 5, the
    // window restarts as 6-9, and 10 is left. Exactly eight full blocks need an empty ninth,
    // because only a block shorter than the block size ends a transfer.
    const std::vector<Case> cases = {
        {"blocks in windows of four, the last one short", 9 * block + 100, {}, {0, 4, 8, 10}, 0},
        {"a whole number of windows ends with an empty block", 8 * block, {}, {0, 4, 8, 9}, 0},
        {"a block lost mid-window: the last in order is acknowledged, once",
         9 * block + 100,
         dropping(6),
         {0, 4, 5, 9, 10},
         0},
        {"an acknowledgement lost: the window comes again and is acknowledged again",
         9 * block + 100,
         losingAck(4),
         {0, 4, 4, 8, 10},
         0},
        {"the acknowledgement of the OACK lost: the OACK comes again and is acknowledged again",
         9 * block + 100,
         losingAck(0),
         {0, 0, 4, 8, 10},
         0},
        {"a server without windowsize: one block per acknowledgement",
         3 * block + 1,
         withoutWindows(),
         {0, 1, 2, 3, 4},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = content(c.size);
        ScriptedTftpServer server(file, c.script);
        const Fetched got = fetch(uefiStyle(server.Port()));
        EXPECT_EQ(got.result.status, FetchStatus::Done) << got.result.errorText;
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of
        // binary bytes.
        EXPECT_TRUE(got.bytes == file) << got.bytes.size() << " bytes of " << file.size();
        EXPECT_EQ(got.result.bytes, c.size);
        EXPECT_EQ(got.result.announcedSize, c.size) << "from the size request";
        EXPECT_EQ(got.result.blockSize, block);
        // 1 means asked for but not granted by the server; a window that was never asked for is
        // reported as 0, as the BIOS test shows.
        EXPECT_EQ(got.result.windowSize, c.script.windowOption ? 4 : 1);
        EXPECT_EQ(got.result.requests, (std::vector<std::string>{"tsize 0 blksize 1468 windowsize 4",
                                                                 "blksize 1468 windowsize 4"}));
        EXPECT_EQ(server.Requests(), got.result.requests);
        // One error in the whole exchange: the read that follows must end without sending any.
        EXPECT_EQ(server.ErrorsReceived(), std::vector<std::uint16_t>{8})
            << "the size request ends with error 8";
        EXPECT_EQ(server.Acks(), c.acks);
        EXPECT_EQ(got.result.retransmits, c.retransmits);
    }
}

// Without options the block size falls back to 512: 2000 bytes are three full blocks and one of
// 464. There is no OACK, so the acknowledgements start at 1 and not at 0.
TEST(TftpClientTest, RefusedOptionsAreDroppedAndLockstepRemains) {
    const std::string file = content(2000);
    for (const bool sizeFirst : {true, false}) {
        SCOPED_TRACE(sizeFirst ? "size first" : "one request");
        ScriptedTftpServer server(file, refusingOptions());
        TftpRequest request = uefiStyle(server.Port());
        // Exactly one of the two ways of asking for the size is on in each round, so both have to
        // survive the refusal.
        request.sizeFirst = sizeFirst;
        request.askSize = !sizeFirst;
        const Fetched got = fetch(request);
        EXPECT_EQ(got.result.status, FetchStatus::Done) << got.result.errorText;
        EXPECT_TRUE(got.bytes == file);
        EXPECT_EQ(got.result.blockSize, 512);
        EXPECT_FALSE(got.result.announcedSize);
        EXPECT_EQ(got.result.requests.back(), "") << "the last request has no options";
        EXPECT_EQ(server.Acks(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    }
}

// 5000 bytes at 1432 are three full blocks and one of 704, so acknowledgements 1 to 4 follow the 0
// for the OACK. A window of 1 is left out of the request, and since that one request also does the
// read, no error 8 is sent.
TEST(TftpClientTest, BiosRomAsksSizeAndBlockSizeInOneRequest) {
    const std::string file = content(5000);
    ScriptedTftpServer server(file, {});
    TftpRequest request = uefiStyle(server.Port());
    request.blockSize = 1432;
    request.windowSize = 1;
    request.sizeFirst = false;
    request.askSize = true;
    const Fetched got = fetch(request);
    EXPECT_EQ(got.result.status, FetchStatus::Done) << got.result.errorText;
    EXPECT_TRUE(got.bytes == file);
    EXPECT_EQ(got.result.requests, std::vector<std::string>{"tsize 0 blksize 1432"});
    EXPECT_EQ(got.result.announcedSize, 5000u);
    EXPECT_EQ(got.result.windowSize, 0) << "not asked";
    EXPECT_EQ(server.Acks(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(server.ErrorsReceived().empty());
}

TEST(TftpClientTest, NothingListeningEndsAtOnceAsUnreachable) {
    // A port of the loopback that was just free: the kernel answers ICMP port unreachable.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so bind picks a free one; getsockname then reads it back before the socket
    // is closed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    ::close(fd);
    const Fetched got = fetch(uefiStyle(ntohs(local.sin_port)));
    EXPECT_EQ(got.result.status, FetchStatus::Unreachable);
    EXPECT_EQ(got.result.errorText, "ICMP port unreachable from 127.0.0.1: nothing listens on UDP " +
                                        std::to_string(ntohs(local.sin_port)));
    EXPECT_LT(got.result.seconds, 0.3) << "no waiting for the retransmits";
    EXPECT_EQ(got.result.retransmits, 0u);
}
