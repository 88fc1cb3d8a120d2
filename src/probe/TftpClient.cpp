/*
 * Downloads a file over TFTP and passes its blocks in order to the caller's sink. TftpFetch runs
 * one Transfer, and a second when the first only settled the size or had its options refused. Each
 * Transfer opens its own socket and sends its request; Run then waits, resends and filters packets
 * by sender, while handle acts on one packet and says whether the transfer moved on or ended. Both
 * requests write to one FetchResult, which restart clears in between except for the counts and
 * times that belong to the whole fetch.
 */
#include "probe/TftpClient.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "probe/UdpSocket.h"

namespace probe {

namespace {

enum Opcode : std::uint16_t { Rrq = 1, Data = 3, Ack = 4, Error = 5, Oack = 6 };
enum : std::uint16_t { ErrorUnknownTid = 5, ErrorOptionsRefused = 8 };
constexpr std::uint8_t kIcmpUnreachable = 3;
constexpr std::uint8_t kIcmpPortUnreachable = 3;

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

std::uint16_t get16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// What one request asks for.
enum class Mode {
    SizeOnly, // tsize (with the transfer options), ended on the OACK
    Read,     // the file, with the options
    Plain,    // the file, without options
};

// The order here is the order on the wire. With askSize, a block size of 1468 and a window of 4,
// the request carries tsize 0, blksize 1468, windowsize 4. A window of 1 is what TFTP does without
// the option, so it is not asked for.
std::vector<std::pair<std::string, std::string>> optionsOf(const TftpRequest& r, Mode mode) {
    std::vector<std::pair<std::string, std::string>> out;
    if (mode == Mode::Plain) {
        return out;
    }
    if (mode == Mode::SizeOnly || r.askSize) {
        out.emplace_back("tsize", "0");
    }
    out.emplace_back("blksize", std::to_string(r.blockSize));
    if (r.windowSize > 1) {
        out.emplace_back("windowsize", std::to_string(r.windowSize));
    }
    return out;
}

// Builds the packet and, in `described`, the same options as readable text for the result's list
// of requests. Plain mode leaves that text empty.
Bytes readRequest(const TftpRequest& r, Mode mode, std::string* described) {
    Bytes out;
    put16(out, Rrq);
    putText(out, r.file);
    putText(out, "octet");
    described->clear();
    for (const auto& [name, value] : optionsOf(r, mode)) {
        putText(out, name);
        putText(out, value);
        if (!described->empty()) {
            *described += ' ';
        }
        described->append(name).append(" ").append(value);
    }
    return out;
}

Bytes ack(std::uint16_t block) {
    Bytes out;
    put16(out, Ack);
    put16(out, block);
    return out;
}

Bytes error(std::uint16_t code, const std::string& text) {
    Bytes out;
    put16(out, Error);
    put16(out, code);
    putText(out, text);
    return out;
}

// NUL-terminated texts of a packet from `at`.
std::vector<std::string> texts(std::span<const std::uint8_t> packet, std::size_t at) {
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = at; i < packet.size(); ++i) {
        if (packet[i] == 0) {
            // Empty texts are kept, because readOptions pairs names with values by position and a
            // dropped one would shift the rest.
            out.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            current.clear();
        } else {
            current.push_back(static_cast<char>(packet[i]));
        }
    }
    // A last text without its NUL still counts.
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
    return out;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double secondsSince(Clock::time_point start, Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

// What TftpFetch does next: Finished leaves the result as it stands, SizeKnown leads to the real
// download, and RetryWithoutOptions to a plain request.
enum class Attempt { Finished, SizeKnown, RetryWithoutOptions };

// One request and its transfer. Blocks arrive in windows of `window` (1 without the option);
// the last block of each window, and the file's last, is acknowledged. A block out of order
// is dropped and the last block received in order acknowledged again, once, so that the
// server sends on from there.
class Transfer {
public:
    Transfer(const TftpRequest& r, Mode mode, const DataSink& sink, FetchResult* out)
        : r_(r), mode_(mode), sink_(sink), out_(out) {}

    // Two deadlines drive the loop: `resend` for the next repetition and progress_ + giveUpAfter
    // for the end. With 1 s and 3 s and a silent server, the request is repeated after about 1 s
    // and 2 s, and at 3 s the transfer gives up.
    Attempt Run() {
        std::string why;
        std::optional<UdpSocket> socket = UdpSocket::Open(r_.interface, r_.sourceAddress, 0, &why);
        if (!socket) {
            return fail("", why);
        }
        // Points at the local socket, so handle may use it only while Run is active.
        socket_ = &*socket;
        socket_->ReportIcmpErrors();
        start_ = Clock::now();
        std::string described;
        last_ = readRequest(r_, mode_, &described);
        out_->requests.push_back(described);
        if (mode_ == Mode::Read) {
            // 1 means a larger window was asked for but is not agreed; 0 means none was asked for.
            out_->windowSize = r_.windowSize > 1 ? 1 : 0; // until an OACK agrees to more
        }
        if (!socket_->SendTo(r_.server, r_.port, last_, &why)) {
            return fail("cannot send the request: ", why);
        }
        progress_ = start_;
        Clock::time_point resend = start_ + r_.retransmitAfter;
        // Larger than any UDP payload over IPv4, so a block is not cut short and mistaken for the
        // last one.
        std::vector<std::uint8_t> buffer(65536);
        while (true) {
            std::uint32_t from = 0;
            std::uint16_t fromPort = 0;
            IcmpError icmp;
            const std::optional<std::size_t> n = socket_->Receive(
                buffer, std::min(resend, progress_ + r_.giveUpAfter), &from, &fromPort, &icmp);
            const Clock::time_point now = Clock::now();
            if (icmp.seen) {
                // Port unreachable counts only before the first answer; after that it is ignored
                // like other ICMP errors, and the timeouts decide.
                if (!answered_ && icmp.type == kIcmpUnreachable && icmp.code == kIcmpPortUnreachable) {
                    out_->status = FetchStatus::Unreachable;
                    out_->seconds = secondsSince(start_, now);
                    out_->errorText = "ICMP port unreachable from " + AddressText(icmp.from) +
                                      ": nothing listens on UDP " + std::to_string(r_.port);
                    return Attempt::Finished;
                }
                continue; // a ROM waits on through other ICMP errors
            }
            if (!n) {
                // Tested before the resend, so when both deadlines have passed the transfer ends
                // without another packet.
                if (now >= progress_ + r_.giveUpAfter) {
                    return timedOut(now);
                }
                // Before any answer the request itself is repeated to the server's request port.
                // Afterwards an acknowledgement goes to the transfer port: with block 5 expected
                // it names block 4, and after an OACK alone it names block 0, which is also the
                // reply an OACK needs.
                if (answered_) {
                    // The server sends its window again from the block after this one.
                    last_ = ack(static_cast<std::uint16_t>(expected_ - 1));
                    socket_->Send(last_);
                    inWindow_ = 0;
                } else {
                    socket_->SendTo(r_.server, r_.port, last_, &why);
                }
                ++out_->retransmits;
                resend = now + r_.retransmitAfter;
                continue;
            }
            const std::span<const std::uint8_t> packet(buffer.data(), *n);
            // Four bytes hold the opcode and the block number or error code, so handle can read
            // both without checking the size again.
            if (from != r_.server || packet.size() < 4) {
                continue;
            }
            // A TFTP server answers from a port it picks for the transfer. The source port of the
            // first packet becomes the transfer ID, and later sends go there.
            if (!answered_) {
                tid_ = fromPort;
                answered_ = true;
                // Zero stands for not yet measured. A second request inherits the first one's
                // value and so does not overwrite it.
                if (out_->firstReplyMs == 0) {
                    out_->firstReplyMs = msSince(start_);
                }
                socket_->Connect(r_.server, tid_);
            } else if (fromPort != tid_) {
                // Another port of the same server is not part of this transfer: it gets an error,
                // and neither the state nor the deadlines change.
                socket_->SendTo(from, fromPort, error(ErrorUnknownTid, "Unknown transfer ID"), &why);
                continue;
            }
            std::optional<Attempt> done;
            // A packet that moves nothing, such as a repeated block, does not postpone the resend.
            if (handle(packet, now, &done)) {
                resend = now + r_.retransmitAfter;
            }
            if (done) {
                return *done;
            }
        }
    }

private:
    Attempt fail(const std::string& what, const std::string& why) {
        out_->status = FetchStatus::Failed;
        out_->errorText = what + why;
        return Attempt::Finished;
    }

    // Silence before the first answer is an OpenTimeout, silence later a ReadTimeout; only the
    // first gets a text.
    Attempt timedOut(Clock::time_point now) {
        out_->status = answered_ ? FetchStatus::ReadTimeout : FetchStatus::OpenTimeout;
        out_->seconds = secondsSince(start_, now);
        if (!answered_) {
            char text[96];
            std::snprintf(text, sizeof text, "no answer in %.1f s, %u retransmit(s)",
                          static_cast<double>(r_.giveUpAfter.count()) / 1000.0, out_->retransmits);
            out_->errorText = text;
        }
        return Attempt::Finished;
    }

    // One packet of the server's. True when it moved the transfer on; `done` when it ended
    // this request.
    bool handle(std::span<const std::uint8_t> packet, Clock::time_point now, std::optional<Attempt>* done) {
        const std::uint16_t opcode = get16(packet.data());
        // A refusal of the options leads to a retry only while expected_ is 1, because blocks
        // already given to the sink cannot be taken back. In Plain mode there is nothing left to
        // drop, so the same code is final.
        if (opcode == Error) {
            out_->status = FetchStatus::ServerError;
            out_->errorCode = get16(packet.data() + 2);
            const auto message = texts(packet, 4);
            out_->errorText = message.empty() ? std::string() : message.front();
            out_->seconds = secondsSince(start_, now);
            *done = out_->errorCode == ErrorOptionsRefused && mode_ != Mode::Plain && expected_ == 1
                        ? Attempt::RetryWithoutOptions
                        : Attempt::Finished;
            return true;
        }
        if (opcode == Oack && expected_ == 1) {
            // The first OACK sets the options; one sent again (our acknowledgement was lost) is
            // acknowledged again.
            if (!optionsAgreed_) {
                optionsAgreed_ = true;
                readOptions(packet);
            }
            // The request was made for tsize alone, so the OACK is answered with an error instead
            // of block 0, which would start the data.
            if (mode_ == Mode::SizeOnly) {
                socket_->Send(error(ErrorOptionsRefused, "size known; the file follows in a new request"));
                *done = Attempt::SizeKnown;
                return true;
            }
            // Acknowledging block 0 accepts the options and lets the server send block 1. It is
            // kept in last_ like every other acknowledgement.
            last_ = ack(0);
            socket_->Send(last_);
            progress_ = now;
            return true;
        }
        if (opcode != Data) {
            return false;
        }
        if (mode_ == Mode::SizeOnly) {
            // The server ignored the options and sends the file: the size stays unknown.
            socket_->Send(error(ErrorOptionsRefused, "size asked only"));
            *done = Attempt::SizeKnown;
            return true;
        }
        const std::uint16_t block = get16(packet.data() + 2);
        // With block 5 expected and block 6 arriving, block 4 is acknowledged once and blocks 7
        // and 8 are dropped silently. Answering each of them could make the server send the same
        // window several times. Taking block 5 clears reacked_ again.
        if (block != expected_) {
            // A block already had (a window sent again: our acknowledgement was lost) or one
            // ahead of a lost block: acknowledge the last block in order, once.
            if (!reacked_) {
                last_ = ack(static_cast<std::uint16_t>(expected_ - 1));
                socket_->Send(last_);
                reacked_ = true;
                inWindow_ = 0; // the server's next window starts after that block
            }
            return false;
        }
        const std::span<const std::uint8_t> data = packet.subspan(4);
        std::string why;
        // The sink comes before the counters and the acknowledgement, so a block it refuses is
        // neither counted nor confirmed to the server, and the fetch ends as Failed.
        if (!sink_(data, &why)) {
            socket_->Send(error(0, "transfer stopped by the client"));
            *done = fail("", why);
            return true;
        }
        out_->bytes += data.size();
        out_->blockSize = blockSize_;
        // The 16-bit number rolls over from 65535 to 0, so a file with more blocks than that goes
        // on with block 0.
        ++expected_;
        ++inWindow_;
        reacked_ = false;
        progress_ = now;
        // A block shorter than the agreed size ends the file. A file of 1024 bytes in blocks of
        // 512 therefore takes three blocks, the third empty, and the sink is called for that one
        // too.
        const bool lastBlock = data.size() < blockSize_;
        // With a window of 4, blocks 4, 8 and 12 are acknowledged, and the last block wherever it
        // falls in its window.
        if (lastBlock || inWindow_ >= window_) {
            last_ = ack(block);
            socket_->Send(last_);
            inWindow_ = 0;
        }
        if (lastBlock) {
            out_->status = FetchStatus::Done;
            out_->seconds = secondsSince(start_, now);
            *done = Attempt::Finished;
        }
        return true;
    }

    // Names and values alternate after the two-byte opcode, and a name left without a value is
    // ignored. Values outside the accepted ranges leave the defaults of 512 bytes and one block in
    // force.
    void readOptions(std::span<const std::uint8_t> packet) {
        const auto options = texts(packet, 2);
        for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
            std::string name = options[i];
            // TFTP option names are case-insensitive, so "BlkSize" has to match as well.
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const unsigned long long value = std::strtoull(options[i + 1].c_str(), nullptr, 10);
            // A server may lower the block size but not raise it above what was asked; text that
            // is no number parses as 0 and fails the lower limit.
            if (name == "blksize" && value >= 8 && value <= r_.blockSize) {
                blockSize_ = static_cast<std::uint16_t>(value);
            } else if (name == "tsize") {
                out_->announcedSize = value;
            } else if (name == "windowsize" && r_.windowSize > 1 && value >= 1 && value <= r_.windowSize) {
                window_ = static_cast<std::uint16_t>(value);
            }
        }
        // A size-only request moves no data, so its window is not recorded; the download that
        // follows negotiates its own.
        if (mode_ != Mode::SizeOnly) {
            out_->windowSize = r_.windowSize > 1 ? window_ : 0;
        }
    }

    // The request and the sink are borrowed, not copied, and must outlive Run.
    const TftpRequest& r_;
    Mode mode_;
    const DataSink& sink_;
    FetchResult* out_;
    UdpSocket* socket_ = nullptr;
    Clock::time_point start_;
    // Time of the last step forward, from which giving up is measured; resends do not touch it.
    Clock::time_point progress_;
    Bytes last_; // the packet sent last, sent again on a timeout before the first answer
    std::uint16_t tid_ = 0;
    bool answered_ = false;
    bool optionsAgreed_ = false;
    // TFTP's block size when no blksize option is agreed.
    std::uint16_t blockSize_ = 512;
    std::uint16_t window_ = 1;
    // The next block wanted; the one before it is the last received in order.
    std::uint16_t expected_ = 1;
    // Blocks taken since the last acknowledgement.
    unsigned inWindow_ = 0;
    bool reacked_ = false;
};

// Starts a new request's record, keeping what the earlier ones of this fetch counted.
void restart(const TftpRequest& request, FetchResult* out) {
    // Starting from a fresh result drops the first request's status, error code and error text, so
    // a refused option does not show up in a download that then succeeds.
    FetchResult next;
    next.protocol = "tftp";
    next.server = AddressText(request.server);
    next.file = request.file;
    next.retransmits = out->retransmits;
    next.requests = std::move(out->requests);
    next.firstReplyMs = out->firstReplyMs;
    next.announcedSize = out->announcedSize;
    *out = std::move(next);
}

} // namespace

FetchResult TftpFetch(const TftpRequest& request, const DataSink& sink) {
    FetchResult out;
    out.protocol = "tftp";
    out.server = AddressText(request.server);
    out.file = request.file;
    // The Transfer is a temporary that lives until Run returns, so its socket is closed before a
    // second request opens another.
    Attempt first = Transfer(request, request.sizeFirst ? Mode::SizeOnly : Mode::Read, sink, &out).Run();
    if (first == Attempt::Finished) {
        return out;
    }
    const Mode next = first == Attempt::SizeKnown ? Mode::Read : Mode::Plain;
    if (next == Mode::Plain) {
        // The plain request negotiates nothing, so a size from the refused attempt is not carried
        // over.
        out.announcedSize.reset();
    }
    restart(request, &out);
    TftpRequest read = request;
    // After a size-only request the download leaves tsize out, and restart has already kept the
    // size learned there.
    read.askSize = request.askSize && !request.sizeFirst;
    // The second request is the last: its outcome stands in `out`, whatever Run returns.
    Transfer(read, next, sink, &out).Run();
    return out;
}

} // namespace probe
