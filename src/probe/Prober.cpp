#include "probe/Prober.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "probe/HttpFetch.h"
#include "probe/ProbeInterface.h"
#include "probe/Sha256.h"
#include "probe/TftpClient.h"
#include "probe/UdpSocket.h"

namespace probe {

namespace {

constexpr std::uint16_t kServerPort = 67;
constexpr std::uint16_t kClientPort = 68;
constexpr std::uint16_t kBootServerPort = 4011;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;
constexpr std::size_t kReasonsKept = 5;

struct Lease {
    std::size_t arch = 0;
    std::uint32_t address = 0;
    std::uint32_t server = 0;
    std::uint32_t netmask = 0;
};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One round of requests, one per client that has something to send, and the answers until
// the deadline (or until every client has one, when `untilAnswered`). Answers of the wrong
// type, or for other clients, are passed over; unreadable ones are counted on their client.
class Exchange {
public:
    Exchange(const UdpSocket& socket, std::vector<ArchResult>& archs) : socket_(socket), archs_(archs) {}

    struct Send {
        std::size_t arch;
        std::uint32_t to;
        std::uint16_t port;
        DhcpMessage message;
    };

    // answers[i] collects the answers of archs_[sends[i].arch].
    std::vector<std::vector<Offer>> Run(std::vector<Send> sends, std::uint8_t wanted,
                                        std::chrono::milliseconds window, bool untilAnswered,
                                        std::string* sendError) {
        std::vector<std::vector<Offer>> answers(sends.size());
        const Clock::time_point start = Clock::now();
        std::vector<Clock::time_point> sentAt(sends.size(), start);
        for (std::size_t i = 0; i < sends.size(); ++i) {
            sentAt[i] = Clock::now();
            if (!socket_.SendTo(sends[i].to, sends[i].port, EncodeDhcp(sends[i].message), sendError)) {
                return answers;
            }
        }
        // A client that has heard nothing asks once more half way, as a ROM retransmits.
        bool resent = false;
        const Clock::time_point half = start + window / 2;
        const Clock::time_point end = start + window;
        std::vector<std::uint8_t> buffer(2048);
        while (true) {
            if (untilAnswered &&
                std::all_of(answers.begin(), answers.end(), [](const auto& a) { return !a.empty(); })) {
                break;
            }
            const Clock::time_point deadline = resent ? end : half;
            std::uint32_t from = 0;
            std::uint16_t fromPort = 0;
            const std::optional<std::size_t> n = socket_.Receive(buffer, deadline, &from, &fromPort);
            if (!n) {
                if (resent) {
                    break;
                }
                resent = true;
                for (std::size_t i = 0; i < sends.size(); ++i) {
                    if (answers[i].empty()) {
                        DhcpMessage again = sends[i].message;
                        again.secs = static_cast<std::uint16_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - sentAt[i])
                                .count());
                        std::string ignored;
                        socket_.SendTo(sends[i].to, sends[i].port, EncodeDhcp(again), &ignored);
                    }
                }
                continue;
            }
            const std::span<const std::uint8_t> packet(buffer.data(), *n);
            const std::optional<std::uint32_t> xid = PeekXid(packet);
            for (std::size_t i = 0; xid && i < sends.size(); ++i) {
                ArchResult& arch = archs_[sends[i].arch];
                if (sends[i].message.xid != *xid) {
                    continue;
                }
                Offer offer;
                std::string why;
                switch (ReadReply(packet, from, msBetween(sentAt[i], Clock::now()), arch.client.mac, wanted,
                                  &offer, &why)) {
                case ReplyVerdict::Accepted:
                    answers[i].push_back(std::move(offer));
                    break;
                case ReplyVerdict::Malformed:
                    ++arch.malformed;
                    if (arch.malformedReasons.size() < kReasonsKept) {
                        arch.malformedReasons.push_back(AddressText(from) + ": " + why);
                    }
                    break;
                case ReplyVerdict::NotOurs:
                    break;
                }
                break;
            }
        }
        return answers;
    }

private:
    const UdpSocket& socket_;
    std::vector<ArchResult>& archs_;
};

std::optional<std::uint32_t> resolve(const std::string& server, std::string* error) {
    if (auto address = ParseAddress(server)) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(server.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        *error = "the TFTP server name '" + server + "' does not resolve: " + ::gai_strerror(rc);
        return std::nullopt;
    }
    const std::uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

// Hashes what arrives and, with a save folder, writes it there.
class FileSink {
public:
    FileSink(const std::string& saveDir, const ProbeArch& arch, const std::string& file) {
        if (!saveDir.empty()) {
            path_ = (std::filesystem::path(saveDir) / SaveName(arch, file)).string();
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                error_ = "cannot save to " + path_ + ": " + std::strerror(errno);
            }
        }
    }
    ~FileSink() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    const std::string& OpenError() const { return error_; }
    const std::string& Path() const { return path_; }

    DataSink Sink() {
        return [this](std::span<const std::uint8_t> data, std::string* why) {
            hash_.Add(data);
            if (fd_ < 0) {
                return true;
            }
            std::size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
                if (n < 0) {
                    *why = "cannot write " + path_ + ": " + std::strerror(errno);
                    return false;
                }
                done += static_cast<std::size_t>(n);
            }
            return true;
        };
    }
    std::string Hex() { return hash_.Hex(); }

private:
    Sha256 hash_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
};

void fetch(const ProbeOptions& options, std::optional<std::uint32_t> source, ArchResult& arch) {
    const BootTarget& target = *arch.target;
    FetchResult& out = arch.fetch;
    out.protocol = arch.arch.Http() ? "http" : "tftp";
    out.file = target.file;
    out.server = target.server;
    if (!source) {
        out.status = FetchStatus::Skipped;
        out.errorText = "the interface has no IPv4 address: the boot file was not fetched (--request takes a "
                        "lease for the fetch)";
        return;
    }
    FileSink sink(options.saveDir, arch.arch, target.file);
    if (!sink.OpenError().empty()) {
        out.status = FetchStatus::Failed;
        out.errorText = sink.OpenError();
        return;
    }
    if (arch.arch.Http()) {
        HttpRequest request;
        request.url = target.file;
        request.interface = options.interface;
        request.connectTimeout = options.window;
        request.stallTimeout = options.window;
        out = HttpFetch(request, sink.Sink());
    } else {
        std::string error;
        const std::optional<std::uint32_t> server = resolve(target.server, &error);
        if (!server) {
            out.status = FetchStatus::Failed;
            out.errorText = error;
            return;
        }
        TftpRequest request;
        request.server = *server;
        request.file = target.file;
        request.interface = options.interface;
        request.sourceAddress = *source;
        request.blockSize = options.blockSize;
        request.retransmitAfter = std::min(options.window, std::chrono::milliseconds(1000));
        request.giveUpAfter = options.window;
        out = TftpFetch(request, sink.Sink());
    }
    if (out.status == FetchStatus::Done) {
        out.sha256 = sink.Hex();
        out.savedTo = sink.Path();
    } else if (!sink.Path().empty()) {
        std::error_code ignored;
        std::filesystem::remove(sink.Path(), ignored);
    }
}

} // namespace

std::string SaveName(const ProbeArch& arch, const std::string& file) {
    std::string path = file;
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        path = path.substr(scheme + 3);
        path = path.substr(0, path.find_first_of("?#"));
    }
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        name = "bootfile";
    }
    return arch.name + "-" + name;
}

int ProbeRun::ExitStatus() const {
    if (!error.empty()) {
        return 2;
    }
    bool findings = false, incomplete = false;
    for (const ArchResult& arch : archs) {
        findings = findings || !arch.findings.empty();
        incomplete = incomplete || arch.Incomplete();
    }
    return findings ? 1 : incomplete ? 2 : 0;
}

ProbeRun RunProbe(const ProbeOptions& options) {
    ProbeRun run;
    run.interface = options.interface;
    run.window = options.window;
    run.fetchWanted = options.fetch;
    const std::optional<InterfaceState> link = CheckInterface(options.interface, &run.error);
    if (!link) {
        return run;
    }
    run.address = link->address;
    std::optional<UdpSocket> socket = UdpSocket::Open(options.interface, 0, kClientPort, &run.error);
    if (!socket) {
        return run;
    }

    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    for (const ProbeArch& arch : options.archs) {
        ArchResult r;
        r.arch = arch;
        r.client = NewIdentity(random);
        run.archs.push_back(std::move(r));
    }
    Exchange exchange(*socket, run.archs);

    // Every client's DISCOVER, and every answer in the window.
    std::vector<Exchange::Send> discovers;
    for (std::size_t i = 0; i < run.archs.size(); ++i) {
        discovers.push_back(
            {i, kBroadcast, kServerPort, MakeDiscover(run.archs[i].arch, run.archs[i].client, 0)});
    }
    std::string sendError;
    auto offers = exchange.Run(discovers, DhcpOffer, options.window, false, &sendError);
    if (!sendError.empty()) {
        run.error = "cannot send a DHCP DISCOVER on " + options.interface + ": " + sendError;
        return run;
    }
    for (std::size_t i = 0; i < run.archs.size(); ++i) {
        run.archs[i].offers = std::move(offers[i]);
        run.archs[i].plan = PlanBoot(run.archs[i].arch, run.archs[i].offers);
    }

    // With --request: each client takes the address it was offered.
    std::vector<Lease> leases;
    std::optional<std::uint32_t> source = run.address;
    std::optional<std::uint32_t> added;
    int addedPrefix = 32;
    if (options.request) {
        std::vector<Exchange::Send> requests;
        for (std::size_t i = 0; i < run.archs.size(); ++i) {
            const ArchResult& r = run.archs[i];
            if (r.plan.addressOffer) {
                const Offer& o = r.offers[*r.plan.addressOffer];
                requests.push_back(
                    {i, kBroadcast, kServerPort, MakeLeaseRequest(r.arch, r.client, o.serverId, o.yiaddr)});
            }
        }
        auto acks = exchange.Run(requests, DhcpAck, options.window, true, &sendError);
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const ArchResult& r = run.archs[requests[k].arch];
            if (acks[k].empty() || acks[k].front().messageType != DhcpAck) {
                run.notes.push_back(
                    r.arch.name + ": " +
                    (acks[k].empty() ? "no answer to the REQUEST" : "the server refused the REQUEST (NAK)"));
                continue;
            }
            const Offer& ack = acks[k].front();
            leases.push_back(
                {requests[k].arch, ack.yiaddr, ack.serverId, ack.subnetMask.value_or(0xFFFFFF00)});
            run.notes.push_back(r.arch.name + ": leased " + AddressText(ack.yiaddr) + " from " +
                                AddressText(ack.serverId));
        }
        if (!source && !leases.empty()) {
            std::string error;
            addedPrefix = PrefixLength(leases.front().netmask);
            if (AddInterfaceAddress(link->index, leases.front().address, addedPrefix, &error)) {
                added = leases.front().address;
                source = added;
                run.notes.push_back("added " + AddressText(*added) + "/" + std::to_string(addedPrefix) +
                                    " to " + options.interface + " for the probe");
            } else {
                run.notes.push_back("cannot add the leased address to " + options.interface + ": " + error);
            }
        }
    }

    // Where a ROM would ask a boot server on UDP 4011, ask it.
    std::vector<Exchange::Send> asks;
    for (std::size_t i = 0; i < run.archs.size(); ++i) {
        ArchResult& r = run.archs[i];
        if (!r.plan.AsksBootServer()) {
            continue;
        }
        r.bootServer.address = r.plan.bootServer;
        r.bootServer.bootItem = r.plan.bootItem;
        if (!source) {
            r.bootServer.notAsked =
                "the interface has no IPv4 address to ask from (--request takes a lease for the probe)";
            continue;
        }
        r.bootServer.asked = true;
        asks.push_back({i, r.plan.bootServer, kBootServerPort,
                        MakeBootServerRequest(r.arch, r.client, *source, r.plan.bootItem)});
    }
    if (!asks.empty()) {
        auto answers = exchange.Run(asks, DhcpAck, options.window, true, &sendError);
        for (std::size_t k = 0; k < asks.size(); ++k) {
            if (!answers[k].empty()) {
                run.archs[asks[k].arch].bootServer.answer = answers[k].front();
            }
        }
    }

    for (ArchResult& r : run.archs) {
        const Offer* answer = r.bootServer.answer ? &*r.bootServer.answer : nullptr;
        r.target = ChooseTarget(r.arch, r.offers, r.plan, answer);
        if (r.target && options.fetch) {
            fetch(options, source, r);
        }
    }

    for (const Lease& lease : leases) {
        std::string ignored;
        const ArchResult& r = run.archs[lease.arch];
        if (socket->SendTo(lease.server, kServerPort,
                           EncodeDhcp(MakeRelease(r.client, lease.server, lease.address)), &ignored)) {
            run.notes.push_back(r.arch.name + ": released " + AddressText(lease.address));
        }
    }
    if (added) {
        std::string error;
        if (!RemoveInterfaceAddress(link->index, *added, addedPrefix, &error)) {
            run.notes.push_back("cannot remove " + AddressText(*added) + " from " + options.interface + ": " +
                                error);
        }
    }
    for (ArchResult& r : run.archs) {
        r.findings = FindingsFor(r);
    }
    return run;
}

} // namespace probe
