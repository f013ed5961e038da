#include <gtest/gtest.h>

#include <functional>

#include "device/errors.h"
#include "os/error.h"
#include "support/caught.h"

namespace {

struct Expected {
    int32_t category;
    uint32_t code;
    std::string message;
};

void ExpectEq(const Caught& got, const Expected& want) {
    EXPECT_EQ(got.category, want.category) << want.message;
    EXPECT_EQ(got.code, want.code) << want.message;
    EXPECT_EQ(got.message, want.message);
}

TEST(KyException, DefaultIsGeneralWithEmptyMessage) {
    KyException e;
    EXPECT_EQ(e.Category(), 1);
    EXPECT_EQ(e.Code(), 0x80020001u);
    EXPECT_EQ(e.What(), "");
}

TEST(KyException, EveryClassFormatsItsMessage) {
    struct Case {
        std::function<void()> thrower;
        Expected want;
    } cases[] = {
        {[] { throw KyException("Invalid Length: %d", 7); }, {1, 0x80020001, "Invalid Length: 7"}},
        {[] { throw KyException(4, 0x80020004, "Unknown key: %s", "Port"); },
         {4, 0x80020004, "Unknown key: Port"}},
        {[] { throw KyCommException(0x80020013, "Invalid CRC"); }, {5, 0x80020013, "Invalid CRC"}},
        {[] { throw KyEInterfaceReadTimeout(12); },
         {5, 0x80020009, "Interface read timeout: 12 bytes read successfully"}},
        {[] { throw KyEInterfaceNotEstablished(); }, {5, 0x80020007, "Connection not established"}},
        {[] { throw KyEProtocolC12NOK(11); }, {5, 0x80020011, "C12 Response Code Error: 0x0B"}},
        {[] { throw KyEProtocolC12ProcNOK(2); }, {5, 0x80020011, "C12 Procedure Response Code Error: 0x02"}},
        {[] { throw KyEProtocolC12InvalidLength(65535); }, {5, 0x80020015, "Invalid Length: 65535"}},
        {[] { throw KyESystemException(126); }, {3, 0x80020002, "System Error: 7E"}},
        {[] { throw KyESocketException(10061); }, {6, 0x8002000b, "Socket Error: 10061"}},
    };
    for (const auto& c : cases)
        ExpectEq(Catch(c.thrower), c.want);
}

TEST(KyException, MessagesOfAnyLength) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(KyException("%s!", longText.c_str()).What(), longText + "!");
}

TEST(KyException, RaiseThrowsAPlainCopy) {
    const KyEInterfaceReadTimeout original(3);
    const Caught c = Catch([&] {
        try {
            original.Raise();
        } catch (const KyEInterfaceReadTimeout&) {
            ADD_FAILURE() << "the copy must be a plain KyException";
        }
    });
    ExpectEq(c, {original.Category(), original.Code(), original.What()});
}

TEST(ThrowHelpers, JoinTheCallersTextToTheSystemOrSocketMessage) {
    struct Case {
        std::function<void()> thrower;
        Expected want;
    } cases[] = {
        {[] {
             os::SetLastError(126);
             ThrowSystemError();
         },
         {3, 0x80020002, "System Error: 7E"}},
        {[] {
             os::SetLastError(2);
             ThrowSystemError("Could not open serial port 'COM7'");
         },
         {3, 0x80020002, "Could not open serial port 'COM7'. System Error: 2"}},
        // A caller's text is never a format: a port name with % comes out as it is.
        {[] {
             os::SetLastError(5);
             ThrowSystemError("Could not open serial port '%s%n'");
         },
         {3, 0x80020002, "Could not open serial port '%s%n'. System Error: 5"}},
        {[] {
             os::SetLastSocketError(10061);
             ThrowSocketError(0x80020005, "Error Connecting");
         },
         {6, 0x80020005, "Error Connecting. Socket Error: 10061"}},
        {[] {
             os::SetLastSocketError(10054);
             ThrowSocketError("Received failed");
         },
         {6, 0x8002000b, "Received failed. Socket Error: 10054"}},
        {[] { ThrowSocketErrorWithText(11001, 0x8002000b, "Error getting socket address info"); },
         {6, 0x8002000b, "Error getting socket address info"}},
        {[] { ThrowSocketReadTimeout(); }, {6, 0x8002000e, "Socket Read Timeout"}},
    };
    for (const auto& c : cases)
        ExpectEq(Catch(c.thrower), c.want);
    int32_t socketError = 0;
    try {
        ThrowSocketReadTimeout();
    } catch (const KyESocketException& e) {
        socketError = e.SocketError();
    }
    EXPECT_EQ(socketError, 10060);
}

}  // namespace
