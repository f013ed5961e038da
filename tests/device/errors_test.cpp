/*
 * Checks the exception classes and throw helpers. Each thrown value is read back through Catch as
 * a Caught and compared field by field with ExpectEq against the expected category, code and
 * message. Raise rethrows a plain KyException, and IsDeviceRefusal accepts only the two C12
 * refusal types. ThrowSystemError and ThrowSocketError join a caller's text to the number last set
 * by os::SetLastError or os::SetLastSocketError and to the system's text for it. Because the
 * helpers read that last-error state, each case sets it and throws it within the same step.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

#include "device/errors.h"
#include "os/error.h"
#include "support/caught.h"

namespace {

struct Expected {
    int32_t category;
    uint32_t code;
    std::string message;
};

// The message is streamed after the category and code checks so that a failure there names the
// case.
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

// Each case pairs a throwing lambda with the expected triple. The message formatting is
// printf-like, so "Invalid Length: %d" with 7 reads "Invalid Length: 7". System errors print in
// hex (126 as 7E), socket errors in decimal (10061).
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
        {[] { throw KyESystemException(126); },
         {3, 0x80020002, "System Error: 7E (Can not access a needed shared library)"}},
        {[] { throw KyESocketException(10061); },
         {6, 0x8002000b, "Socket Error: 10061 (Connection refused)"}},
    };
    for (const auto& c : cases)
        ExpectEq(Catch(c.thrower), c.want);
}

// A 5000-character argument comes back whole, so formatting does not cut the message to a fixed
// length.
TEST(KyException, MessagesOfAnyLength) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(KyException("%s!", longText.c_str()).What(), longText + "!");
}

// Raise is called on a KyEInterfaceReadTimeout. The inner handler for that type must not fire, yet
// the outer Catch still gets a KyException with the same category, code and message.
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

// Only the device's own refusal says that it carried nothing out; a plain copy (Raise) keeps no
// kind, so it tells nothing either.
TEST(KyException, OnlyTheDevicesRefusalIsARefusal) {
    // Only the two C12 refusal types count. A plain KyException with the same category, code and
    // text as a refusal does not, so the test is on the type and not on the fields.
    EXPECT_TRUE(IsDeviceRefusal(KyEProtocolC12NOK(4)));
    EXPECT_TRUE(IsDeviceRefusal(KyEProtocolC12ProcNOK(3)));
    EXPECT_FALSE(IsDeviceRefusal(KyEInterfaceReadTimeout(0)));
    EXPECT_FALSE(IsDeviceRefusal(KyEProtocolC12InvalidLength(6)));
    EXPECT_FALSE(IsDeviceRefusal(KyCommException(0x80020013, "Invalid CRC")));
    EXPECT_FALSE(IsDeviceRefusal(KyESocketException(10054)));
    EXPECT_FALSE(IsDeviceRefusal(KyException(5, 0x80020011, "C12 Response Code Error: 0x04")));
    EXPECT_FALSE(IsDeviceRefusal(std::runtime_error("other")));
}

// Without a caller's text the plain system message is used. With one, the text comes first, then
// ". System Error: ..." or ". Socket Error: ...". ThrowSocketErrorWithText uses the given text
// alone and adds no number.
TEST(ThrowHelpers, JoinTheCallersTextToTheSystemOrSocketMessage) {
    struct Case {
        std::function<void()> thrower;
        Expected want;
    } cases[] = {
        {[] {
             os::SetLastError(126);
             ThrowSystemError();
         },
         {3, 0x80020002, "System Error: 7E (Can not access a needed shared library)"}},
        {[] {
             os::SetLastError(2);
             ThrowSystemError("Could not open serial port 'COM7'");
         },
         {3, 0x80020002, "Could not open serial port 'COM7'. System Error: 2 (No such file or directory)"}},
        // A caller's text is never a format: a port name with % comes out as it is.
        {[] {
             os::SetLastError(5);
             ThrowSystemError("Could not open serial port '%s%n'");
         },
         {3, 0x80020002, "Could not open serial port '%s%n'. System Error: 5 (Permission denied)"}},
        {[] {
             os::SetLastSocketError(10061);
             ThrowSocketError(0x80020005, "Error Connecting");
         },
         {6, 0x80020005, "Error Connecting. Socket Error: 10061 (Connection refused)"}},
        {[] {
             os::SetLastSocketError(10054);
             ThrowSocketError("Received failed");
         },
         {6, 0x8002000b, "Received failed. Socket Error: 10054 (Connection reset by peer)"}},
        {[] { ThrowSocketErrorWithText(11001, 0x8002000b, "Error getting socket address info"); },
         {6, 0x8002000b, "Error getting socket address info"}},
        {[] { ThrowSocketReadTimeout(); }, {6, 0x8002000e, "Socket Read Timeout"}},
    };
    for (const auto& c : cases)
        ExpectEq(Catch(c.thrower), c.want);
    // ThrowSocketReadTimeout's message carries no number, yet the KyESocketException it throws
    // holds socket error 10060.
    int32_t socketError = 0;
    try {
        ThrowSocketReadTimeout();
    } catch (const KyESocketException& e) {
        socketError = e.SocketError();
    }
    EXPECT_EQ(socketError, 10060);
}

// The number alone tells the user nothing: the system's text for it follows in parentheses. A
// failure of a file or device call reads as the errno value behind it does; a number the system
// has no text for, and 0, stay as they are.
TEST(ThrowHelpers, NameWhatTheSystemOrSocketErrorNumberMeans) {
    // name only labels a failing case.
    struct Case {
        const char* name;
        std::function<void()> setError;
        std::string message;
    } cases[] = {
        {"missing folder", [] { os::SetLastError(os::ErrorFromErrno(ENOENT)); },
         "Could not create it. System Error: 2 (No such file or directory)"},
        {"a file in the path", [] { os::SetLastError(os::ErrorFromErrno(ENOTDIR)); },
         "Could not create it. System Error: 3 (Not a directory)"},
        {"folder without write permission", [] { os::SetLastError(os::ErrorFromErrno(EACCES)); },
         "Could not create it. System Error: 5 (Permission denied)"},
        // The number stands for several errno values: the failing call's own tells the reason.
        {"read-only file system", [] { os::SetLastErrorFromErrno(EROFS); },
         "Could not create it. System Error: 5 (Read-only file system)"},
        {"not permitted", [] { os::SetLastErrorFromErrno(EPERM); },
         "Could not create it. System Error: 5 (Operation not permitted)"},
        {"too many open files", [] { os::SetLastErrorFromErrno(ENFILE); },
         "Could not create it. System Error: 4 (Too many open files in system)"},
        {"set as a number after an errno",
         [] {
             // A plain SetLastError after SetLastErrorFromErrno wins: the message shows the
             // general text for 5 and not the read-only text, so the later call drops the errno
             // kept by the earlier one.
             os::SetLastErrorFromErrno(EROFS);
             os::SetLastError(os::kErrorAccessDenied);
         },
         "Could not create it. System Error: 5 (Permission denied)"},
        {"disk full", [] { os::SetLastError(os::ErrorFromErrno(ENOSPC)); },
         "Could not create it. System Error: 1D (No space left on device)"},
        {"name exists", [] { os::SetLastError(os::ErrorFromErrno(EEXIST)); },
         "Could not create it. System Error: B7 (File exists)"},
        {"an errno without a Windows number", [] { os::SetLastError(os::ErrorFromErrno(EISDIR)); },
         "Could not create it. System Error: 15 (Is a directory)"},
        {"quota", [] { os::SetLastError(os::ErrorFromErrno(EDQUOT)); },
         "Could not create it. System Error: 7A (Disk quota exceeded)"},
        {"device gone", [] { os::SetLastError(os::ErrorFromErrno(ENODEV)); },
         "Could not create it. System Error: 48F (No such device)"},
        {"time-out", [] { os::SetLastError(os::kErrorTimeout); },
         "Could not create it. System Error: 5B4 (Timed out)"},
        {"bad name", [] { os::SetLastError(os::kErrorInvalidName); },
         "Could not create it. System Error: 7B (Invalid name)"},
        {"no error number", [] { os::SetLastError(0); }, "Could not create it. System Error: 0"},
        {"unknown number", [] { os::SetLastError(0xE0001234); },
         "Could not create it. System Error: E0001234"},
    };
    // setError runs before the throw because ThrowSystemError reads the last error when it throws.
    // Numbers print in hex (ENOSPC gives 1D). A number with no text, such as 0xE0001234, and 0 get
    // no parentheses.
    for (const auto& c : cases) {
        c.setError();
        EXPECT_EQ(Catch([] { ThrowSystemError("Could not create it"); }).message, c.message) << c.name;
    }

    // Socket numbers print in decimal, and EPIPE maps to 10054. 0 and 99999 have no text and stay
    // bare.
    struct SocketCase {
        int32_t error;
        std::string message;
    } socketCases[] = {
        {os::kWsaTimedOut, "Error writing to socket. Socket Error: 10060 (Connection timed out)"},
        {os::SocketErrorFromErrno(EPIPE),
         "Error writing to socket. Socket Error: 10054 (Connection reset by peer)"},
        {os::kWsaHostUnreachable, "Error writing to socket. Socket Error: 10065 (No route to host)"},
        {0, "Error writing to socket. Socket Error: 0"},
        {99999, "Error writing to socket. Socket Error: 99999"},
    };
    for (const auto& c : socketCases) {
        os::SetLastSocketError(c.error);
        EXPECT_EQ(Catch([] { ThrowSocketError("Error writing to socket"); }).message, c.message);
    }
}

}  // namespace
