// DHCP packets on the wire: what a probe client sends, and how answers are read, including
// crafted broken ones, which are counted and skipped.

#include <gtest/gtest.h>

#include <random>

#include "probe/ClientMessages.h"
#include "probe/Offer.h"

using namespace probe;

namespace {

// Checks the DHCP encoder and decoder on packets made in memory, with no socket involved. A
// message is filled in, turned into bytes by wire(), at times patched at fixed offsets, and given
// to DecodeDhcp or ReadReply, whose verdict, reason and parsed values are compared. Every test but
// the DISCOVER one starts from pxeOffer(), so its fields and option 43 bytes decide the values
// expected further down. The generators have fixed seeds and deliver the same numbers in each run.
ClientIdentity identity() {
    std::mt19937_64 random(42);
    return NewIdentity(random);
}

// An OFFER to `id` as a boot server sends it.
DhcpMessage pxeOffer(const ClientIdentity& id) {
    // The hardware address must come from `id`, since ReadReply turns away an answer to another
    // one. Addresses are numbers with the first byte highest: 0x0A000164 is 10.0.1.100.
    DhcpMessage m;
    m.op = 2;
    m.xid = id.xid;
    std::copy(id.mac.begin(), id.mac.end(), m.chaddr.begin());
    m.yiaddr = 0x0A000164;
    m.siaddr = 0x0A000105;
    m.file = "boot/x64/wdsmgfw.efi";
    m.SetOption(OptMessageType, Bytes{DhcpOffer});
    m.SetOption(OptServerId, Bytes{10, 0, 1, 1});
    m.SetOption(OptVendorClass, "PXEClient");
    // Discovery control 3, boot servers type 0x8001 at 10.0.1.5, one menu item, a prompt.
    m.SetOption(OptVendorSpecific, Bytes{6, 1, 3,   8,   7,   0x80, 1,   1,  10, 0, 1,   5,   9,   8,  0x80,
                                         1, 5, 'W', 'i', 'n', 'P',  'E', 10, 4,  5, 'G', 'o', '!', 255});
    // The length bytes in option 43 must follow its content. Sub-option 8 has length 7: a two-byte
    // type, a count of 1 and four address bytes. Sub-option 9 has length 8: a two-byte type, the
    // text length 5 and WinPE. Sub-option 10 has length 4: the timeout 5 and three characters.
    return m;
}

Bytes wire(const DhcpMessage& m) {
    return EncodeDhcp(m);
}

} // namespace

TEST(DhcpPacketTest, DiscoverCarriesWhatARomSends) {
    const ClientIdentity id = identity();
    EXPECT_EQ(id.mac[0] & 0x03, 0x02) << "locally administered, not a group address";
    // The index is a position in KnownArchs(), not the architecture code: entry 2 sends code 7,
    // entry 5 code 16 and entry 0 code 0.
    const Bytes packet = wire(MakeDiscover(KnownArchs()[2], id, 0));
    ASSERT_GE(packet.size(), 300u);

    DhcpMessage m;
    std::string error;
    ASSERT_TRUE(DecodeDhcp(packet, &m, &error)) << error;
    EXPECT_EQ(m.op, 1);
    EXPECT_EQ(m.xid, id.xid);
    EXPECT_EQ(m.flags, kBroadcastFlag);
    EXPECT_EQ(m.MessageType(), DhcpDiscover);
    EXPECT_EQ(m.OptionText(OptVendorClass), "PXEClient:Arch:00007:UNDI:003000");
    EXPECT_EQ(*m.Option(OptClientArch), (Bytes{0, 7}));
    EXPECT_EQ(*m.Option(OptClientNdi), (Bytes{1, 3, 0})) << "UNDI 3.0, as UEFI firmware sends it";
    ASSERT_NE(m.Option(OptClientUuid), nullptr);
    EXPECT_EQ(m.Option(OptClientUuid)->size(), 17u);
    EXPECT_EQ(*m.Option(OptParameterList),
              (Bytes{1, 3, 43, 54, 60, 66, 67, 97, 128, 129, 130, 131, 132, 133, 134, 135}));
    EXPECT_TRUE(std::equal(id.mac.begin(), id.mac.end(), m.chaddr.begin()));

    const Bytes http = wire(MakeDiscover(KnownArchs()[5], id, 0));
    ASSERT_TRUE(DecodeDhcp(http, &m, &error));
    EXPECT_EQ(m.OptionText(OptVendorClass), "HTTPClient:Arch:00016:UNDI:003000");
    EXPECT_EQ(*m.Option(OptClientNdi), (Bytes{1, 3, 0}));

    const Bytes bios = wire(MakeDiscover(KnownArchs()[0], id, 0));
    ASSERT_TRUE(DecodeDhcp(bios, &m, &error));
    EXPECT_EQ(m.OptionText(OptVendorClass), "PXEClient:Arch:00000:UNDI:002001");
    EXPECT_EQ(*m.Option(OptClientArch), (Bytes{0, 0}));
    EXPECT_EQ(*m.Option(OptClientNdi), (Bytes{1, 2, 1})) << "UNDI 2.1, as the BIOS ROM sends it";
}

TEST(DhcpPacketTest, LongOptionsAreSplitAndJoined) {
    DhcpMessage m = pxeOffer(identity());
    // An option's length is a single byte, at most 255, so 300 characters need two pieces or more
    // under the same code.
    const std::string longName(300, 'a');
    m.SetOption(OptBootFileName, longName);
    DhcpMessage back;
    std::string error;
    ASSERT_TRUE(DecodeDhcp(wire(m), &back, &error)) << error;
    EXPECT_EQ(back.OptionText(OptBootFileName), longName);
}

TEST(DhcpPacketTest, OfferWithPxeSubOptionsIsReadLikeARom) {
    const ClientIdentity id = identity();
    Offer offer;
    std::string why;
    ASSERT_EQ(ReadReply(wire(pxeOffer(id)), 0x0A000101, 12.5, id.mac, DhcpOffer, &offer, &why),
              ReplyVerdict::Accepted)
        << why;
    EXPECT_EQ(offer.serverId, 0x0A000101u);
    EXPECT_EQ(offer.BootFile(), "boot/x64/wdsmgfw.efi");
    EXPECT_EQ(offer.siaddr, 0x0A000105u);
    EXPECT_TRUE(offer.Says("PXEClient"));
    ASSERT_TRUE(offer.pxe);
    EXPECT_EQ(offer.pxe->discoveryControl, 3);
    ASSERT_EQ(offer.pxe->bootServers.size(), 1u);
    EXPECT_EQ(offer.pxe->bootServers[0].type, 0x8001);
    EXPECT_EQ(offer.pxe->bootServers[0].addresses, (std::vector<std::uint32_t>{0x0A000105}));
    ASSERT_EQ(offer.pxe->menu.size(), 1u);
    EXPECT_EQ(offer.pxe->menu[0].description, "WinPE");
    EXPECT_EQ(offer.pxe->promptTimeout, 5);
    EXPECT_EQ(offer.pxe->prompt, "Go!");
}

TEST(DhcpPacketTest, OverloadedFileFieldCarriesTheBootFileOption) {
    const ClientIdentity id = identity();
    DhcpMessage m = pxeOffer(id);
    m.file.clear();
    m.SetOption(OptOverload, Bytes{1});
    Bytes packet = wire(m);
    // Overload value 1 hands the 128-byte file field, at offset 108, to further options. Option 67
    // comes in two pieces, 9 bytes ending in '.e' and then 'f', 'i', 0. The 12 joined bytes give a
    // name of 11 characters, without the closing zero.
    const Bytes inFile = {OptBootFileName, 9, 'b', 'o', 'o', 't', 'x', '6', '4', '.', 'e',
                          OptBootFileName, 3, 'f', 'i', 0,   255};
    std::copy(inFile.begin(), inFile.end(), packet.begin() + 108);
    Offer offer;
    std::string why;
    ASSERT_EQ(ReadReply(packet, 0x0A000101, 1, id.mac, DhcpOffer, &offer, &why), ReplyVerdict::Accepted)
        << why;
    EXPECT_EQ(offer.option67, "bootx64.efi") << "the pieces of an option are joined";
    EXPECT_EQ(offer.file, "") << "an overloaded field is not a file name";
}

TEST(DhcpPacketTest, RepliesToOthersAreNotOurs) {
    const ClientIdentity id = identity();
    DhcpMessage other = pxeOffer(id);
    // Each copy differs from a fitting answer in one thing: the last byte of the hardware address,
    // op 1 for a request, or ACK where an OFFER is awaited. They are well formed, so the verdict
    // is NotOurs, not Malformed.
    other.chaddr[5] ^= 1;
    DhcpMessage request = pxeOffer(id);
    request.op = 1;
    DhcpMessage ack = pxeOffer(id);
    ack.SetOption(OptMessageType, Bytes{DhcpAck});
    Offer offer;
    std::string why;
    for (const DhcpMessage* m : {&other, &request, &ack}) {
        EXPECT_EQ(ReadReply(wire(*m), 1, 1, id.mac, DhcpOffer, &offer, &why), ReplyVerdict::NotOurs);
    }
    EXPECT_EQ(PeekXid(wire(pxeOffer(id))), id.xid);
    EXPECT_EQ(PeekXid(Bytes{2, 1, 6}), std::nullopt);
}

TEST(DhcpPacketTest, MalformedAnswersAreCountedNotRead) {
    const ClientIdentity id = identity();
    const Bytes good = wire(pxeOffer(id));
    const std::size_t options = 240; // after the magic cookie
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The offset of the END option in the good packet.
    std::size_t end = options;
    // A pad byte (0) has no length byte and moves on by 1, another option by its code, length and
    // data. The message type, 53, 1, 2, takes the walk from 240 to 243.
    while (good[end] != 255) {
        end += good[end] == 0 ? 1 : 2 + good[end + 1];
    }
    auto replaceTail = [&](Bytes tail) {
        return with([&](Bytes& b) {
            b.resize(end);
            b.insert(b.end(), tail.begin(), tail.end());
        });
    };
    auto with43 = [&](Bytes option43) {
        // Encoding afresh makes the outer length of option 43 fit, so the fault lies only in the
        // sub-options: in {6, 5, 1, 255}, sub-option 6 claims 5 bytes while 2 are left.
        DhcpMessage m = pxeOffer(id);
        m.SetOption(OptVendorSpecific, std::move(option43));
        return wire(m);
    };
    struct Case {
        const char* name;
        Bytes packet;
        const char* reason;
    };
    // The cut at options + 5 keeps the message type and the code and length of the next option,
    // whose data is then gone. In the boot server list a count of 2 needs 8 address bytes, but the
    // length of 4 leaves only 1.
    const Case cases[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 100), "shorter than a DHCP header"},
        {"no magic cookie", with([](Bytes& b) { b[236] = 0; }), "no DHCP magic cookie"},
        {"length past the end", replaceTail({OptTftpServerName, 40, '1', '0', '.'}), "claims 40 bytes"},
        {"code without length", replaceTail({OptTftpServerName}), "has no length byte"},
        {"truncated in the middle", Bytes(good.begin(), good.begin() + options + 5), "claims"},
        {"overload with a bad value", replaceTail({OptOverload, 1, 7, 255}), "overload (52)"},
        {"overloaded file field runs over", with([&](Bytes& b) {
             // The file field ends at 236, so 126 bytes remain after code and length for the 200
             // claimed.
             b.resize(end);
             const Bytes tail = {OptOverload, 1, 1, 255};
             b.insert(b.end(), tail.begin(), tail.end());
             b[108] = OptBootFileName;
             b[109] = 200;
         }),
         "in the file field claims 200"},
        {"hardware address over 16", with([](Bytes& b) { b[2] = 17; }), "hardware address length"},
        {"no message type", with([&](Bytes& b) {
             // The message type is the first option; turned into three pads it is gone, and the
             // rest still parses.
             b[options + 2] = 0;
             b[options] = 0;
             b[options + 1] = 0;
         }),
         "no DHCP message type"},
        {"PXE sub-option past option 43", with43({6, 5, 1, 255}), "runs past option 43"},
        {"boot server list cut", with43({8, 4, 0, 1, 2, 10, 255}), "addresses past its end"},
        {"discovery control of two bytes", with43({6, 2, 3, 3, 255}), "has length 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offer offer;
        std::string why;
        EXPECT_EQ(ReadReply(c.packet, 1, 1, id.mac, DhcpOffer, &offer, &why), ReplyVerdict::Malformed);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(DhcpPacketTest, EveryTruncationOrCorruptionIsSafe) {
    const ClientIdentity id = identity();
    const Bytes good = wire(pxeOffer(id));
    std::mt19937 random(7);
    // The upper bound is inclusive, so the whole packet is tried too. A cut changes no byte that
    // is left, so NotOurs would be wrong at every length.
    for (std::size_t length = 0; length <= good.size(); ++length) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        Offer offer;
        std::string why;
        const ReplyVerdict verdict = ReadReply(cut, 1, 1, id.mac, DhcpOffer, &offer, &why);
        EXPECT_TRUE(verdict == ReplyVerdict::Malformed || verdict == ReplyVerdict::Accepted) << length;
        Bytes noisy = good;
        for (int i = 0; i < 8; ++i) {
            // Noise starts behind the cookie, so the header still passes and the option parser
            // meets the damage. The verdict is ignored, as random bytes may form a valid answer;
            // the call only has to return.
            noisy[240 + random() % (noisy.size() - 240)] = static_cast<std::uint8_t>(random());
        }
        ReadReply(noisy, 1, 1, id.mac, DhcpOffer, &offer, &why);
    }
}
