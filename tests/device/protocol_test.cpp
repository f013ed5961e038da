// The framed protocol over a memory link and the scripted USB driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "device/interface_usb.h"
#include "device/protocol_simple_c12.h"
#include "fake_usb.h"
#include "os/time.h"
#include "peers.h"
#include "support/caught.h"

namespace {

using c12::Bytes;

// A protocol on a memory link of the given type.
struct Bench {
    // The members are built in declared order: link, current, protocol. The link exists before
    // current takes its address, and the protocol holds the address of current, reaching whatever
    // link current points at. The link is opened here, so each test starts connected.
    explicit Bench(int32_t type = kLinkUsb) : link(type), current(&link), protocol(&current) { link.Open(); }
    MemoryLink link;
    CInterface* current;
    ProtocolSimpleC12 protocol;
};

// Turns text such as "AB 00 7E" into bytes. Spaces are skipped, and every other character starts a
// two-digit pair read in base 16, so upper and lower case both parse. Input must be whole pairs,
// separated only by spaces.
Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// A four-byte read of table 2351 must go out as exactly these bytes. The fourth byte returned must
// be the one ByteAt gives for table 2351, offset 3.
TEST(Protocol, ReadRequestFrame) {
    Bench b;
    TableDevice device;
    Attach(b.link, device.AsResponder());
    uint8_t data[4];
    b.protocol.ReadTable(2351, 4, data);
    EXPECT_EQ(b.link.written, Hex("AB 00 00 00 00 00 09 3E 09 2F 00 00 00 00 00 04 7E 0C"));
    EXPECT_EQ(data[3], TableDevice::ByteAt(2351, 3));
}

// Five parameter bytes give a parsed count of 8 and a Length of 13, the parameters plus 3 and plus
// 8.
TEST(Protocol, ProcedureRequestFrame) {
    Bench b;
    Attach(b.link, [](const c12::Request& r) { return Answer{c12::ProcReply(r.procedure, 0)}; });
    const uint8_t start[5] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};  // flag 0, count -1
    b.protocol.ExecuteProcedure(2353, start, 5, nullptr, nullptr);
    const c12::Request r = c12::Parse(b.link.written);
    EXPECT_EQ(r.Length(), 13);
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(b.link.written, Hex("ab 00 00 00 00 00 0d 40 00 07 00 08 09 31 00 00 ff ff ff ff 22 77"));
}

// Each link type carries its own read chunk, write chunk and request delay. TCP gets the smaller
// chunks, USB has no delay, and a placeholder link gets the serial values.
TEST(Protocol, LimitsFollowTheLinkType) {
    struct Case {
        int32_t type;
        uint16_t read, write;
        int32_t delay;
    };
    const Case cases[] = {{kLinkPlaceholder, 2036, 2030, 5},
                          {kLinkSerial, 2036, 2030, 5},
                          {kLinkTcp, 1388, 1382, 1},
                          {kLinkUsb, 2036, 2030, 0}};
    MemoryLink first(kLinkTcp);
    CInterface* current = &first;
    ProtocolSimpleC12 protocol(&current);
    EXPECT_EQ(protocol.GetTimeout(), 4000);
    for (const Case& k : cases) {
        MemoryLink link(k.type);
        current = &link;  // the facade replaces its link and lets the protocol adopt its limits
        // The limits come from whichever link current points to when ApplyInterfaceLimits runs.
        protocol.ApplyInterfaceLimits();
        EXPECT_EQ(protocol.GetMaxReadChunk(), k.read) << k.type;
        EXPECT_EQ(protocol.GetMaxWriteChunk(), k.write) << k.type;
        EXPECT_EQ(protocol.GetRequestDelay(), k.delay) << k.type;
    }
    // Each loop link is destroyed at the end of its iteration, so current must point at a live
    // link again before Open uses it.
    current = &first;
    protocol.Open();
    EXPECT_TRUE(first.IsConnected());
    protocol.Close();
    EXPECT_FALSE(protocol.IsConnected());
}

class UsbProtocol : public ::testing::Test {
protected:
    // Lists a single fake USB device answered by a TableDevice, then opens the protocol over an
    // InterfaceUsb reached through current.
    void SetUp() override {
        InstallFakeUsb();
        Usb().devices = {"Kestrivane A"};
        Usb().responder = device.AsResponder();
        current = &link;
        protocol = std::make_unique<ProtocolSimpleC12>(&current);
        protocol->Open();
    }
    // The protocol goes first because it reaches the link through current. The link then closes
    // while the fake driver is still installed, and the driver is removed last.
    void TearDown() override {
        protocol.reset();
        link.Close();
        RemoveFakeUsb();
    }
    TableDevice device;
    InterfaceUsb link;
    CInterface* current = nullptr;
    std::unique_ptr<ProtocolSimpleC12> protocol;
};

// Reading 5000 bytes from offset 0 takes chunks of 2036, 2036 and 928 at offsets 0, 2036 and 4072.
// Writing 5000 from offset 10 takes 2030, 2030 and 940 at 10, 2040 and 4070. The count-0 read
// makes the seventh request.
TEST_F(UsbProtocol, TablesTravelIn2036And2030ByteChunks) {
    std::vector<uint8_t> data(5000);
    protocol->ReadTableAt(2351, 0, 5000, data.data());
    for (uint32_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], TableDevice::ByteAt(2351, i)) << i;
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 31);
    protocol->WriteTableAt(2548, 10, 5000, image.data());
    uint8_t none[1];
    protocol->ReadTableAt(2352, 100, 0, none);  // a count of 0 still asks once

    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 7u);
    const uint32_t counts[] = {2036, 2036, 928, 2030, 2030, 940, 0};
    const uint32_t offsets[] = {0, 2036, 4072, 10, 2040, 4070, 100};
    std::vector<uint8_t> sent;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].count, counts[i]) << i;
        EXPECT_EQ(requests[i].offset, offsets[i]) << i;
        // No request frame may exceed 2048 bytes, whichever direction its chunk travels.
        EXPECT_LE(requests[i].frame.size(), 2048u);
        // Taken in order, the data of the write requests must rebuild the image exactly.
        if (requests[i].service == 0x4E)
            sent.insert(sent.end(), requests[i].data.begin(), requests[i].data.end());
    }
    EXPECT_EQ(sent, image);
}

// The reset is made once, before the next request rather than when the exchange fails. The late
// reply fed in between must be discarded and not returned for table 2.
TEST_F(UsbProtocol, AFailedExchangeResetsAndDrainsBeforeTheNextRequest) {
    uint8_t data[4];
    Usb().responder = [](const c12::Request&) { return Answer{}; };  // silent
    protocol->SetTimeout(20);
    EXPECT_EQ(Catch([&] { protocol->ReadTable(1, 4, data); }).code, 0x80020009u);
    EXPECT_EQ(Usb().resets, 0);
    Usb().Feed(c12::ReadReply({0xEE, 0xEE, 0xEE, 0xEE}));  // the late reply
    Usb().responder = device.AsResponder();
    protocol->ReadTable(2, 4, data);
    EXPECT_EQ(Usb().resets, 1);
    EXPECT_EQ(data[0], TableDevice::ByteAt(2, 0));
    protocol->ReadTable(2, 4, data);
    EXPECT_EQ(Usb().resets, 1);  // nothing failed since
}

// What a reply does to a read of 4 bytes.
struct ReplyCase {
    const char* what;
    Bytes reply;
    uint32_t code;  // 0: the read succeeds
    // The exact message expected when code is nonzero; empty for a success.
    const char* message;
};

// Exchanges a frame's last two bytes, which spoils its CRC without changing its length; the frame
// needs at least two bytes.
Bytes Swapped(Bytes frame) {
    std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
    return frame;
}

// Appends b to a copy of a, for replies made of several frames or led by stray bytes.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Protocol, ReplyFaultsOfATableRead) {
    const Bytes good = c12::ReadReply({1, 2, 3, 4});
    const Bytes header = {0xAB, 0, 0, 0, 0, 0, 7};
    // bigL fills 2048 bytes: a 7-byte header followed by 2041 bytes of 0x55. It is expected to
    // fail the CRC check.
    Bytes bigL = {0xAB, 0, 0, 0, 0, 0x10, 0x00};
    bigL.resize(bigL.size() + 2041, 0x55);
    const ReplyCase cases[] = {
        {"good", good, 0, ""},
        {"garbage first", Cat({0x11, 0x22}, good), 0, ""},
        {"in pieces", good, 0, ""},
        {"silence", {}, 0x80020009, "Interface read timeout: 0 bytes read successfully"},
        {"garbage then silence",
         {0x11, 0x22},
         0x80020010,
         "Not valid start character in the 2 received bytes"},
        {"header cut short", {0xAB, 0, 0}, 0x80020009, "Interface read timeout: 2 bytes read successfully"},
        {"body cut short", Cat(header, {0, 0, 4, 1}), 0x80020009,
         "Interface read timeout: 4 bytes read successfully"},
        {"CRC bytes swapped", Swapped(good), 0x80020013, "Invalid CRC"},
        {"response code", c12::ReadReply({}, 4), 0x80020011, "C12 Response Code Error: 0x04"},
        {"fewer bytes than asked", c12::ReadReply({1, 2}), 0x80020015, "Invalid Length: 5"},
        {"empty payload", c12::Frame({}), 0x80020015, "Invalid Length: 0"},
        {"L of 0xFFFE", {0xAB, 0, 0, 0, 0, 0xFF, 0xFE}, 0x80020015, "Invalid Length: 0"},
        {"longer than the buffer", bigL, 0x80020013, "Invalid CRC"},
    };
    for (const ReplyCase& k : cases) {
        Bench b;
        // The in-pieces case sends the good frame, but the link hands over at most 3 bytes per
        // read, so the reply must be assembled across reads.
        b.link.maxPerRead = std::string(k.what) == "in pieces" ? 3 : 0;
        // The responder captures k by reference; it is only called while this iteration's Bench is
        // alive.
        Attach(b.link, [&](const c12::Request&) { return Answer{k.reply}; });
        uint8_t data[4] = {};
        const Caught c = Catch([&] { b.protocol.ReadTable(9, 4, data); });
        // A success must leave the reply's payload in data, so the fourth byte is 4. The
        // garbage-first case shows that stray leading bytes are skipped.
        if (k.code == 0) {
            EXPECT_FALSE(c.thrown) << k.what << ": " << c;
            EXPECT_EQ(data[3], 4) << k.what;
            continue;
        }
        // Every failure is in category 5, with its own code and exact message.
        EXPECT_EQ(c.category, 5) << k.what;
        EXPECT_EQ(c.code, k.code) << k.what << ": " << c;
        EXPECT_EQ(c.message, k.message) << k.what;
    }
}

// A refusal is a reply: the device is there. Silence, or bytes that never make a frame, are none.
TEST(Protocol, TellsWhetherTheLastRequestGotAReply) {
    const struct {
        const char* what;
        Bytes reply;
        bool answered;
    } cases[] = {
        {"good", c12::ReadReply({1, 2, 3, 4}), true},
        {"response code", c12::ReadReply({}, 4), true},
        {"fewer bytes than asked", c12::ReadReply({1, 2}), true},
        {"silence", {}, false},
        {"garbage then silence", {0x11, 0x22}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Bench b;
        // Before any request, the last request counts as answered.
        EXPECT_TRUE(b.protocol.LastRequestAnswered());  // nothing asked yet
        Attach(b.link, [&](const c12::Request&) { return Answer{k.reply}; });
        uint8_t data[4] = {};
        // The exception is caught and dropped; only the answered flag is compared.
        Catch([&] { b.protocol.ReadTable(9, 4, data); });
        EXPECT_EQ(b.protocol.LastRequestAnswered(), k.answered);
    }
}

// A three-byte write to table 2352 passes on a good reply and fails on a nonzero response code or
// an empty payload.
TEST(Protocol, ReplyFaultsOfATableWrite) {
    const ReplyCase cases[] = {
        {"good", c12::WriteReply(0), 0, ""},
        {"response code", c12::WriteReply(5), 0x80020011, "C12 Response Code Error: 0x05"},
        {"empty payload", c12::Frame({}), 0x80020015, "Invalid Length: 0"},
    };
    for (const ReplyCase& k : cases) {
        Bench b;
        Attach(b.link, [&](const c12::Request&) { return Answer{k.reply}; });
        const Caught c = Catch([&] { b.protocol.WriteTable(2352, 3, "abc"); });
        EXPECT_EQ(c.code, k.code) << k.what << ": " << c;
        if (k.code) {
            EXPECT_EQ(c.message, k.message) << k.what;
        }
    }
}

TEST(Protocol, ProcedureReplies) {
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The case strips the 7-byte header and the 2-byte trailer and frames the rest again. The
    // altered byte 9 then gets a fresh CRC and reaches the length check.
    Bytes shortK = c12::ProcReply(2353, 0, {1, 2});
    shortK[9] = 5;  // k no longer L - 3
    const ReplyCase cases[] = {
        {"result code 2", c12::ProcReply(2353, 2), 0x80020011, "C12 Procedure Response Code Error: 0x02"},
        {"response code 5", c12::ProcReply(2353, 0, {}, 5), 0x80020011, "C12 Response Code Error: 0x05"},
        {"L below 7", c12::Frame({0, 0, 3, 9, 0x31, 0}), 0x80020015, "Invalid Length: 6"},
        {"k not L - 3", c12::Frame(Bytes(shortK.begin() + 7, shortK.end() - 2)), 0x80020015,
         "Invalid Length: 9"},
    };
    for (const ReplyCase& k : cases) {
        Bench b;
        Attach(b.link, [&](const c12::Request&) { return Answer{k.reply}; });
        uint8_t response[16];
        uint32_t capacity = sizeof response;
        // Every case calls procedure 2353 with no parameters and room for 16 response bytes.
        const Caught c = Catch([&] { b.protocol.ExecuteProcedure(2353, nullptr, 0, response, &capacity); });
        EXPECT_EQ(c.code, k.code) << k.what << ": " << c;
        EXPECT_EQ(c.message, k.message) << k.what;
    }

    // Ten response bytes into room for four: four are copied and the capacity says so.
    Bench b;
    Attach(b.link, [&](const c12::Request& r) { return Answer{c12::ProcReply(r.procedure, 0, ten)}; });
    uint8_t response[16] = {};
    // capacity is the room in response on entry and the bytes copied on return. Here 10 arrive but
    // only 4 are copied, so response[4] keeps its zero.
    uint32_t capacity = 4;
    b.protocol.ExecuteProcedure(2353, nullptr, 0, response, &capacity);
    EXPECT_EQ(capacity, 4u);
    EXPECT_EQ(response[3], 4);
    EXPECT_EQ(response[4], 0);
    capacity = 16;
    // With room for 16, all 10 bytes are copied and capacity drops to 10.
    b.protocol.ExecuteProcedure(2353, nullptr, 0, response, &capacity);
    EXPECT_EQ(capacity, 10u);
    EXPECT_EQ(response[9], 10);
    capacity = 7;
    b.protocol.ExecuteProcedure(2353, nullptr, 0, nullptr, &capacity);  // no buffer: left alone
    EXPECT_EQ(capacity, 7u);
}

// Up to 128 parameter bytes and 230 response bytes are accepted. 129 or 231 are refused before
// anything reaches the link, and the message names both lengths.
TEST(Protocol, ProcedureArgumentLimits) {
    Bench b;
    Attach(b.link, [](const c12::Request& r) { return Answer{c12::ProcReply(r.procedure, 0)}; });
    uint8_t request[129] = {};
    uint8_t response[231];
    uint32_t capacity = 0;
    Caught c = Catch([&] { b.protocol.ExecuteProcedure(2353, request, 129, response, &capacity); });
    EXPECT_EQ(c.category, 5);
    EXPECT_EQ(c.code, 0x80020016u);
    EXPECT_EQ(c.message, "Invalid Proc argument size: reqLength=129 respLength=0");
    capacity = 231;
    c = Catch([&] { b.protocol.ExecuteProcedure(2353, request, 0, response, &capacity); });
    EXPECT_EQ(c.message, "Invalid Proc argument size: reqLength=0 respLength=231");
    EXPECT_TRUE(b.link.written.empty());
    capacity = 230;
    b.protocol.ExecuteProcedure(2353, request, 128, response, &capacity);
    // 128 parameter bytes give a Length of 136, plus 8 as five gave 13.
    EXPECT_EQ(c12::Parse(b.link.written).Length(), 136);
}

// After a timed-out read on a serial link, the first time-out of the next request is
// kDrainSilenceMs, which clears the late reply. The read of table 2 therefore gets TableDevice's
// bytes and not 0xEE.
TEST(Protocol, ALateReplyIsDrainedNotTakenForTheNextOne) {
    Bench b(kLinkSerial);
    uint8_t data[4];
    b.protocol.SetTimeout(20);
    Attach(b.link, [](const c12::Request&) { return Answer{}; });
    EXPECT_EQ(Catch([&] { b.protocol.ReadTable(1, 4, data); }).code, 0x80020009u);
    b.link.Feed(c12::ReadReply({0xEE, 0xEE, 0xEE, 0xEE}));  // the reply comes after all
    // Cleared so that front() is the first time-out of the next request.
    b.link.timeouts.clear();
    TableDevice device;
    Attach(b.link, device.AsResponder());
    b.protocol.ReadTable(2, 4, data);
    EXPECT_EQ(data[0], TableDevice::ByteAt(2, 0));
    EXPECT_EQ(b.link.timeouts.front(), ProtocolSimpleC12::kDrainSilenceMs);

    // After a success nothing is drained.
    b.link.timeouts.clear();
    b.protocol.ReadTable(2, 4, data);
    for (int t : b.link.timeouts)
        EXPECT_NE(t, ProtocolSimpleC12::kDrainSilenceMs);
}

// The frame for procedure 2352 names another procedure and is skipped; 2353's response byte 0x07
// is taken.
TEST(Protocol, AStaleProcedureReplyIsPassedOver) {
    Bench b;
    Attach(b.link, [](const c12::Request& r) {
        // First the late answer to an earlier procedure, then this one's.
        return Answer{Cat(c12::ProcReply(2352, 0, {0x99}), c12::ProcReply(r.procedure, 0, {0x07}))};
    });
    uint8_t response[1] = {};
    uint32_t capacity = 1;
    b.protocol.ExecuteProcedure(2353, nullptr, 0, response, &capacity);
    EXPECT_EQ(response[0], 0x07);

    // Only a stale answer: this one's never came.
    Attach(b.link, [](const c12::Request&) { return Answer{c12::ProcReply(2352, 0, {0x99})}; });
    // With only the stale frame, the wait runs out and the call fails with the read time-out code.
    const Caught c = Catch([&] { b.protocol.ExecuteProcedure(2353, nullptr, 0, response, &capacity); });
    EXPECT_EQ(c.code, 0x80020009u) << c;
}

// The test thread holds the protocol's recursive mutex, so the reader blocks before sending. 30 ms
// later it has neither finished nor reached the device, and releasing the lock lets it complete.
TEST(Protocol, ExchangesHoldTheProtocolLock) {
    Bench b;
    TableDevice device;
    Attach(b.link, device.AsResponder());
    std::atomic<bool> done{false};
    std::unique_lock<std::recursive_mutex> lock(b.protocol.Mutex());
    std::thread reader([&] {
        uint8_t data[4];
        b.protocol.ReadTable(1, 4, data);
        done = true;
    });
    os::Sleep(30);
    EXPECT_FALSE(done);
    EXPECT_TRUE(device.Requests().empty());
    lock.unlock();
    reader.join();
    EXPECT_TRUE(done);

    // Two threads sharing the protocol each get their own table's bytes.
    auto work = [&](uint16_t table, bool* ok) {
        *ok = true;
        // Each thread reads 40 bytes at offsets 0 to 199 of its own table and stops at the first
        // byte that differs from ByteAt.
        uint8_t data[40];
        for (int i = 0; i < 200 && *ok; ++i) {
            b.protocol.ReadTableAt(table, uint32_t(i), sizeof data, data);
            for (uint32_t j = 0; j < sizeof data; ++j)
                *ok = *ok && data[j] == TableDevice::ByteAt(table, uint32_t(i) + j);
        }
    };
    bool ok1 = false, ok2 = false;
    std::thread t1(work, 11, &ok1), t2(work, 2350, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

}  // namespace
