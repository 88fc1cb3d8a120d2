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

Bytes readRequest(const TftpRequest& r, bool withOptions) {
    Bytes out;
    put16(out, Rrq);
    putText(out, r.file);
    putText(out, "octet");
    if (withOptions) {
        if (r.askSize) {
            putText(out, "tsize");
            putText(out, "0");
        }
        putText(out, "blksize");
        putText(out, std::to_string(r.blockSize));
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
            out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(packet[i]));
        }
    }
    if (!current.empty()) {
        out.push_back(std::move(current));
    }
    return out;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Attempt { Finished, RetryWithoutOptions };

Attempt attempt(const TftpRequest& r, bool withOptions, const DataSink& sink, FetchResult* out) {
    std::string why;
    std::optional<UdpSocket> socket = UdpSocket::Open(r.interface, r.sourceAddress, 0, &why);
    if (!socket) {
        out->status = FetchStatus::Failed;
        out->errorText = why;
        return Attempt::Finished;
    }
    const Clock::time_point start = Clock::now();
    Bytes last = readRequest(r, withOptions);
    if (!socket->SendTo(r.server, r.port, last, &why)) {
        out->status = FetchStatus::Failed;
        out->errorText = "cannot send the request: " + why;
        return Attempt::Finished;
    }
    std::uint16_t blockSize = 512;
    std::uint16_t expected = 1;
    std::uint16_t tid = 0;
    bool answered = false;
    Clock::time_point progress = start;
    Clock::time_point resend = start + r.retransmitAfter;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        std::uint32_t from = 0;
        std::uint16_t fromPort = 0;
        const std::optional<std::size_t> n =
            socket->Receive(buffer, std::min(resend, progress + r.giveUpAfter), &from, &fromPort);
        const Clock::time_point now = Clock::now();
        if (!n) {
            if (now >= progress + r.giveUpAfter) {
                out->status = answered ? FetchStatus::ReadTimeout : FetchStatus::OpenTimeout;
                out->seconds = std::chrono::duration<double>(now - start).count();
                if (!answered) {
                    char text[96];
                    std::snprintf(text, sizeof text, "no answer in %.1f s, %u retransmit(s)",
                                  static_cast<double>(r.giveUpAfter.count()) / 1000.0, out->retransmits);
                    out->errorText = text;
                }
                return Attempt::Finished;
            }
            if (answered) {
                socket->Send(last);
            } else {
                socket->SendTo(r.server, r.port, last, &why);
            }
            ++out->retransmits;
            resend = now + r.retransmitAfter;
            continue;
        }
        const std::span<const std::uint8_t> packet(buffer.data(), *n);
        if (from != r.server || packet.size() < 4) {
            continue;
        }
        if (!answered) {
            tid = fromPort;
            answered = true;
            out->firstReplyMs = msSince(start);
            socket->Connect(r.server, tid);
        } else if (fromPort != tid) {
            socket->SendTo(from, fromPort, error(ErrorUnknownTid, "Unknown transfer ID"), &why);
            continue;
        }
        const std::uint16_t opcode = get16(packet.data());
        if (opcode == Error) {
            out->status = FetchStatus::ServerError;
            out->errorCode = get16(packet.data() + 2);
            const auto message = texts(packet, 4);
            out->errorText = message.empty() ? std::string() : message.front();
            out->seconds = std::chrono::duration<double>(now - start).count();
            if (out->errorCode == ErrorOptionsRefused && withOptions && expected == 1) {
                return Attempt::RetryWithoutOptions;
            }
            return Attempt::Finished;
        }
        if (opcode == Oack && expected == 1) {
            const auto options = texts(packet, 2);
            for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
                std::string name = options[i];
                for (char& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                const unsigned long long value = std::strtoull(options[i + 1].c_str(), nullptr, 10);
                if (name == "blksize" && value >= 8 && value <= r.blockSize) {
                    blockSize = static_cast<std::uint16_t>(value);
                } else if (name == "tsize") {
                    out->announcedSize = value;
                }
            }
            last = ack(0);
            socket->Send(last);
            progress = now;
            resend = now + r.retransmitAfter;
            continue;
        }
        if (opcode != Data) {
            continue;
        }
        const std::uint16_t block = get16(packet.data() + 2);
        if (block != expected) {
            // A repeat of the block acknowledged last: the acknowledgement was lost; say it again.
            if (block == static_cast<std::uint16_t>(expected - 1)) {
                socket->Send(last);
            }
            continue;
        }
        const std::span<const std::uint8_t> data = packet.subspan(4);
        if (!sink(data, &why)) {
            socket->Send(error(0, "transfer stopped by the client"));
            out->status = FetchStatus::Failed;
            out->errorText = why;
            return Attempt::Finished;
        }
        out->bytes += data.size();
        last = ack(block);
        socket->Send(last);
        ++expected;
        progress = now;
        resend = now + r.retransmitAfter;
        out->blockSize = blockSize;
        if (data.size() < blockSize) {
            out->status = FetchStatus::Done;
            out->seconds = std::chrono::duration<double>(now - start).count();
            return Attempt::Finished;
        }
    }
}

} // namespace

FetchResult TftpFetch(const TftpRequest& request, const DataSink& sink) {
    FetchResult out;
    out.protocol = "tftp";
    out.server = AddressText(request.server);
    out.file = request.file;
    if (attempt(request, true, sink, &out) == Attempt::RetryWithoutOptions) {
        const unsigned retransmits = out.retransmits;
        out = FetchResult{};
        out.protocol = "tftp";
        out.server = AddressText(request.server);
        out.file = request.file;
        out.retransmits = retransmits;
        attempt(request, false, sink, &out);
    }
    return out;
}

} // namespace probe
