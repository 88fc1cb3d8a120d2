/*
 * Plays a set of boot clients side by side on one UDP socket and records what each would have met.
 * RunProbe gathers offers, plans each boot, optionally takes leases, asks boot servers, downloads
 * the chosen files, gives the leases back and at last derives the findings. Exchange runs each
 * round of requests and answers, and fetch handles one download through a FileSink. The stages
 * share run.archs and refer to its elements by index, so its order must not change once the rounds
 * begin.
 */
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
// Limits the stored texts per client; the malformed counter itself goes on counting.
constexpr std::size_t kReasonsKept = 5;

// What RunProbe must hand back at the end. `arch` is an index into run.archs, where the client
// identity for the RELEASE is found.
struct Lease {
    std::size_t arch = 0;
    std::uint32_t address = 0;
    std::uint32_t server = 0;
    std::uint32_t netmask = 0;
};

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

using Millis = std::chrono::milliseconds;

// One round of requests, one per client that has something to send, and the answers. A client
// sends its request on its schedule until the answer it waits for comes: for a DISCOVER an
// offer of an address (a proxyDHCP's alone does not do), else any. Then it stops at once, or,
// for a DISCOVER, keeps every answer for `window` after that one. Without it, it gives up at its
// own time. Answers of the wrong type, for other clients, or for a client that is done, are
// passed over; unreadable ones are counted on their client.
class Exchange {
public:
    enum class Until {
        Answer,             // the first answer ends the wait
        WindowAfterAddress, // the window after the first offer of an address
    };

    // Keeps references, so the socket and the vector must outlive the exchange.
    Exchange(const UdpSocket& socket, std::vector<ArchResult>& archs) : socket_(socket), archs_(archs) {}

    struct Send {
        std::size_t arch;
        std::uint32_t to;
        std::uint16_t port;
        // Copied for each sending. The xid stays the same across repeats, so a late answer to an
        // earlier copy still finds its client.
        DhcpMessage message;
        // In ascending order, as Run walks it with one index.
        std::vector<Millis> schedule; // when it goes out while unanswered, after the start
        Millis giveUp;                // when an unanswered client stops waiting, after the start
    };

    // A request sent at once and, unanswered, again half way through `window`.
    static Send Once(std::size_t arch, std::uint32_t to, std::uint16_t port, DhcpMessage message,
                     Millis window) {
        // A window of 3000 ms sends at 0 and 1500 ms and gives up at 3000 ms.
        return {arch, to, port, std::move(message), {Millis(0), window / 2}, window};
    }

    // answers[i] collects the answers of archs_[sends[i].arch]; sent[i] says when (in seconds
    // after the first) its request went out.
    std::vector<std::vector<Offer>> Run(const std::vector<Send>& sends, std::uint8_t wanted, Millis window,
                                        Until until, std::string* sendError,
                                        std::vector<std::vector<double>>* sent = nullptr) {
        // The vectors below run parallel to `sends`. Each pass of the loop sends what is due,
        // finds the earliest moment at which something must happen, and waits for one packet until
        // then.
        const std::size_t count = sends.size();
        std::vector<std::vector<Offer>> answers(count);
        std::vector<std::vector<double>> sentAt(count);
        std::vector<std::size_t> next(count, 0);
        std::vector<std::optional<Clock::time_point>> firstAnswer(count);
        std::vector<Clock::time_point> firstSent(count);
        const Clock::time_point start = Clock::now();
        // With a window of 3 s, a DISCOVER whose first address offer came at 4.2 s is done at 7.2
        // s. Without such an offer it runs to giveUp, whatever other answers were collected.
        const auto done = [&](std::size_t i, Clock::time_point now) {
            if (firstAnswer[i]) {
                return until == Until::Answer || now >= *firstAnswer[i] + window;
            }
            return now >= start + sends[i].giveUp;
        };
        std::vector<std::uint8_t> buffer(2048);
        while (true) {
            // One reading of the clock serves the sending and the deadlines of this pass, so all
            // clients are judged by the same instant.
            Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < count; ++i) {
                const Send& s = sends[i];
                // One request per client and pass at most. If a second one is already due, its
                // time becomes the earliest deadline below and the next pass sends it.
                if (firstAnswer[i] || next[i] >= s.schedule.size() || start + s.schedule[next[i]] > now) {
                    continue;
                }
                DhcpMessage message = s.message;
                if (next[i] == 0) {
                    firstSent[i] = now;
                } else {
                    // DHCP's secs field tells servers how long the client has been trying. The
                    // first request keeps the value it was built with.
                    message.secs = static_cast<std::uint16_t>(
                        std::chrono::duration_cast<std::chrono::seconds>(now - firstSent[i]).count());
                }
                std::string error;
                // Only a failed first sending ends the round; a failed repeat is passed over and
                // counts as sent. `answers` already has an entry per send, so a caller may index
                // it even after this early return.
                if (!socket_.SendTo(s.to, s.port, EncodeDhcp(message), &error) && next[i] == 0) {
                    *sendError = error;
                    return answers;
                }
                sentAt[i].push_back(std::chrono::duration<double>(now - firstSent[i]).count());
                ++next[i];
            }
            std::optional<Clock::time_point> deadline;
            const auto consider = [&](Clock::time_point t) {
                deadline = deadline ? std::min(*deadline, t) : t;
            };
            for (std::size_t i = 0; i < count; ++i) {
                if (done(i, now)) {
                    continue;
                }
                // Once the awaited answer is in, nothing more is sent, so the end of the window is
                // the one time that matters for this client.
                if (firstAnswer[i]) {
                    consider(*firstAnswer[i] + window);
                    continue;
                }
                consider(start + sends[i].giveUp);
                if (next[i] < sends[i].schedule.size()) {
                    consider(start + sends[i].schedule[next[i]]);
                }
            }
            // No deadline means that every client is done. An empty `sends` ends here on the first
            // pass.
            if (!deadline) {
                break;
            }
            std::uint32_t from = 0;
            std::uint16_t fromPort = 0;
            const std::optional<std::size_t> n = socket_.Receive(buffer, *deadline, &from, &fromPort);
            if (!n) {
                continue;
            }
            // Read again because Receive may have waited long; the old value would make the answer
            // look too early and could keep a client open past its end.
            now = Clock::now();
            // A view into `buffer`, which the next Receive overwrites; ReadReply has to take what
            // it needs before that.
            const std::span<const std::uint8_t> packet(buffer.data(), *n);
            const std::optional<std::uint32_t> xid = PeekXid(packet);
            for (std::size_t i = 0; xid && i < count; ++i) {
                ArchResult& arch = archs_[sends[i].arch];
                if (sends[i].message.xid != *xid) {
                    continue;
                }
                if (done(i, now)) {
                    break;
                }
                Offer offer;
                std::string why;
                // The time is measured from the client's first request, so an answer to a repeat
                // includes the wait before it.
                switch (ReadReply(packet, from, msBetween(firstSent[i], now), arch.client.mac, wanted, &offer,
                                  &why)) {
                case ReplyVerdict::Accepted:
                    // A proxyDHCP offer, without an address, is stored below but starts no window,
                    // so the DISCOVERs go on. This test must come before `offer` is moved from.
                    if (!firstAnswer[i] && (until == Until::Answer || offer.GivesAddress())) {
                        firstAnswer[i] = now;
                    }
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
                // Leaves the loop over clients, as the breaks above end just the switch. One
                // packet is credited to one client at most.
                break;
            }
        }
        if (sent != nullptr) {
            *sent = std::move(sentAt);
        }
        return answers;
    }

private:
    const UdpSocket& socket_;
    std::vector<ArchResult>& archs_;
};

std::optional<std::uint32_t> resolve(const std::string& server, std::string* error) {
    // An address in text form needs no lookup. For names, the first IPv4 result is taken and
    // returned in host byte order.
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
    // Opened before the transfer, so a folder that cannot be written fails without any download.
    // Without a folder fd_ stays -1 and error_ empty, which means hashing alone.
    FileSink(const std::string& saveDir, const ProbeArch& arch, const std::string& file) {
        if (!saveDir.empty()) {
            path_ = (std::filesystem::path(saveDir) / SaveName(arch, file)).string();
            // An earlier save of the same name is emptied, and a symbolic link in its place makes
            // the open fail instead of being written through.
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
    // A copy would close the same descriptor a second time.
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    const std::string& OpenError() const { return error_; }
    const std::string& Path() const { return path_; }

    DataSink Sink() {
        // The lambda holds `this`, so the FileSink must outlive the DataSink it returns.
        return [this](std::span<const std::uint8_t> data, std::string* why) {
            hash_.Add(data);
            if (fd_ < 0) {
                return true;
            }
            std::size_t done = 0;
            // write may take less than it was given: of 1432 bytes it may accept 1000, and the
            // next turn then offers the other 432.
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

// Needs arch.target to be set. The result goes into arch.fetch, and just a complete download keeps
// its hash and saved file.
void fetch(const ProbeOptions& options, std::optional<std::uint32_t> source, ArchResult& arch) {
    const BootTarget& target = *arch.target;
    FetchResult& out = arch.fetch;
    // These three serve the early returns below; a download replaces the whole struct with its own
    // result.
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
        // For HTTP boot the chosen file is the full URL, so target.server is not used for the
        // request.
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
        const TftpStyle style = TftpStyleFor(arch.arch);
        TftpRequest request;
        request.server = *server;
        request.file = target.file;
        request.interface = options.interface;
        request.sourceAddress = *source;
        request.blockSize = style.blockSize;
        request.windowSize = style.windowSize;
        request.sizeFirst = style.sizeFirst;
        // A client that asks for the size in a request of its own does not ask again with the
        // file; the BIOS style puts both into one request.
        request.askSize = !style.sizeFirst;
        // With a window of 3000 ms a silent server is asked again after 1000 ms; a window of 500
        // ms lowers that to 500.
        request.retransmitAfter = std::min(options.window, std::chrono::milliseconds(1000));
        request.giveUpAfter = options.window;
        out = TftpFetch(request, sink.Sink());
    }
    if (out.status == FetchStatus::Done) {
        out.sha256 = sink.Hex();
        out.savedTo = sink.Path();
    } else if (!sink.Path().empty()) {
        // Removes the partial file. Failure to do so leaves the fetch result as it is.
        std::error_code ignored;
        std::filesystem::remove(sink.Path(), ignored);
    }
}

} // namespace

// Builds one file name from a server's path, prefixed with the architecture so that clients
// fetching the same file don't overwrite each other: "boot\x86\pxelinux.0" for bios becomes
// "bios-pxelinux.0".
std::string SaveName(const ProbeArch& arch, const std::string& file) {
    std::string path = file;
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        path = path.substr(scheme + 3);
        // Cut before the last slash is sought, since a query may contain slashes. Plain TFTP names
        // skip this, as ? and # can be part of them.
        path = path.substr(0, path.find_first_of("?#"));
    }
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // An empty name or a dot entry would stand for a directory, so a fixed name replaces it.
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
        // Warnings alone leave a client that boots booting.
        findings = findings || std::any_of(arch.findings.begin(), arch.findings.end(),
                                           [](const Finding& f) { return !Describe(f.kind).warning; });
        incomplete = incomplete || arch.Incomplete();
    }
    // Findings win over an incomplete run: a client with a real finding gives 1 even if another
    // could not finish.
    return findings ? 1 : incomplete ? 2 : 0;
}

// A failure before the offers are in sets run.error and returns early; later ones become notes or
// part of a client's result, and the run goes on to its cleanup.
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

    // Every client's DISCOVER, repeated on its firmware's schedule until an address is offered,
    // and every answer until the window after that offer.
    std::vector<Exchange::Send> discovers;
    for (std::size_t i = 0; i < run.archs.size(); ++i) {
        const ProbeArch& arch = run.archs[i].arch;
        std::vector<Millis> schedule = DiscoverSchedule(arch);
        // With a window of 3 s the BIOS ROM gives up after 7 + 3 = 10 s and UEFI after 28 + 3 = 31
        // s. Computed before `schedule` is moved away below.
        const Millis giveUp = schedule.back() + options.window;
        discovers.push_back({i, kBroadcast, kServerPort, MakeDiscover(arch, run.archs[i].client, 0),
                             std::move(schedule), giveUp});
    }
    std::string sendError;
    std::vector<std::vector<double>> sent;
    auto offers = exchange.Run(discovers, DhcpOffer, options.window, Exchange::Until::WindowAfterAddress,
                               &sendError, &sent);
    if (!sendError.empty()) {
        run.error = "cannot send a DHCP DISCOVER on " + options.interface + ": " + sendError;
        return run;
    }
    for (std::size_t i = 0; i < run.archs.size(); ++i) {
        run.archs[i].offers = std::move(offers[i]);
        run.archs[i].discovers = std::move(sent[i]);
        // PlanBoot needs the offers in place. Its addressOffer is an index into them, so they must
        // keep their order from here on.
        run.archs[i].plan = PlanBoot(run.archs[i].arch, run.archs[i].offers);
    }

    // With --request: each client takes the address it was offered.
    std::vector<Lease> leases;
    // The address that later requests and downloads come from: the interface's own, else the first
    // lease if it can be added.
    std::optional<std::uint32_t> source = run.address;
    // Set only after the address was really added, so the cleanup does not touch one that was
    // there before.
    std::optional<std::uint32_t> added;
    int addedPrefix = 32;
    if (options.request) {
        std::vector<Exchange::Send> requests;
        for (std::size_t i = 0; i < run.archs.size(); ++i) {
            const ArchResult& r = run.archs[i];
            // Clients without an address offer are left out, so positions in `requests` differ
            // from those in run.archs; requests[k].arch leads back.
            if (r.plan.addressOffer) {
                const Offer& o = r.offers[*r.plan.addressOffer];
                // Broadcast although the server is known: the server id inside tells the other
                // DHCP servers that their offers were not taken.
                requests.push_back(Exchange::Once(i, kBroadcast, kServerPort,
                                                  MakeLeaseRequest(r.arch, r.client, o.serverId, o.yiaddr),
                                                  options.window));
            }
        }
        auto acks = exchange.Run(requests, DhcpAck, options.window, Exchange::Until::Answer, &sendError);
        for (std::size_t k = 0; k < requests.size(); ++k) {
            const ArchResult& r = run.archs[requests[k].arch];
            // A NAK also counts as an answer in this round, so the type decides whether there is a
            // lease.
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
        // One address is enough for the probe, so just the first lease is put on the interface;
        // the others are merely held until released.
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
            // An unsent request makes the result count as incomplete, so the exit status becomes 2
            // unless there are findings.
            r.bootServer.notAsked =
                "the interface has no IPv4 address to ask from (--request takes a lease for the probe)";
            continue;
        }
        r.bootServer.asked = true;
        asks.push_back(Exchange::Once(i, r.plan.bootServer, kBootServerPort,
                                      MakeBootServerRequest(r.arch, r.client, *source, r.plan.bootItem),
                                      options.window));
    }
    if (!asks.empty()) {
        auto answers = exchange.Run(asks, DhcpAck, options.window, Exchange::Until::Answer, &sendError);
        for (std::size_t k = 0; k < asks.size(); ++k) {
            if (!answers[k].empty()) {
                run.archs[asks[k].arch].bootServer.answer = answers[k].front();
            }
        }
    }

    for (ArchResult& r : run.archs) {
        const Offer* answer = r.bootServer.answer ? &*r.bootServer.answer : nullptr;
        r.target = ChooseTarget(r.arch, r.offers, r.plan, answer);
        // A name that does not resolve leaves option66Address empty and is no error here.
        if (r.target && r.target->option66 && !ParseAddress(*r.target->option66)) {
            std::string ignored;
            r.option66Address = resolve(*r.target->option66, &ignored);
        }
        // An HTTP client passes without a server because its URL already names the host.
        if (r.target && options.fetch && (r.arch.Http() || !r.target->server.empty())) {
            fetch(options, source, r);
        }
    }

    // Comes after the downloads, which may use a leased address, and before that address is taken
    // off the interface.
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
        // Uses the same prefix as the adding. A failure is noted so that the user learns the
        // address is still there.
        if (!RemoveInterfaceAddress(link->index, *added, addedPrefix, &error)) {
            run.notes.push_back("cannot remove " + AddressText(*added) + " from " + options.interface + ": " +
                                error);
        }
    }
    // Last, because the findings are drawn from the whole result, download included.
    for (ArchResult& r : run.archs) {
        r.findings = FindingsFor(r);
    }
    return run;
}

} // namespace probe
