// The error family of the device and test library.
//
// Low-level code throws; the window or worker that issued a command catches a reference to
// KyException and shows What(). Each subclass fixes the category, the code and the message of one
// kind of failure and keeps one number of its own.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>

#include "device/printf_format.h"

// Categories.
enum KyCategory : int32_t {
    kCategoryGeneral = 1,
    kCategorySystem = 3,
    kCategoryRegistry = 4,
    kCategoryCommunication = 5,
    kCategorySocket = 6,
    kCategoryFirmware = 7,
};

// Error codes.
enum KyErrorCode : uint32_t {
    kErrGeneral = 0x80020001,
    kErrSystem =
        0x80020002,  // also "Max threads reached", "Registry not open", "Registry object is readonly"
    kErrRegistryIntegerSize = 0x80020003,
    kErrRegistryUnknownKey = 0x80020004,
    kErrSocketConnect = 0x80020005,
    kErrAlreadyConnected = 0x80020006,
    kErrNotEstablished = 0x80020007,  // also "Error Creating Socket"
    kErrSocketClosed = 0x80020008,
    kErrReadTimeout = 0x80020009,
    kErrSocket = 0x8002000b,
    kErrSocketReadTimeout = 0x8002000e,
    kErrStartCharacter = 0x80020010,
    kErrC12Response = 0x80020011,
    kErrInvalidCrc = 0x80020013,
    kErrBulkChecksum = 0x80020014,
    kErrInvalidLength = 0x80020015,
    kErrProcArgumentSize = 0x80020016,
    kErrFirmware = 0x80020017,
};

class KyException : public std::exception {
public:
    KyException();
    explicit KyException(const char* format, ...) KY_PRINTF(2, 3);
    KyException(int32_t category, uint32_t code, const char* format, ...) KY_PRINTF(4, 5);
    KyException(const KyException&) = default;
    KyException& operator=(const KyException&) = default;
    ~KyException() override;

    // Throws a plain KyException with the same category, code and message.
    [[noreturn]] virtual void Raise() const;
    virtual std::string What() const;

    void Format(int32_t category, uint32_t code, const char* format, va_list args) KY_PRINTF(4, 0);
    void SetCode(uint32_t code) { m_code = code; }
    void SetMessage(const std::string& message) { m_message = message; }

    int32_t Category() const { return m_category; }
    uint32_t Code() const { return m_code; }
    const std::string& Message() const { return m_message; }

    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    // For subclasses that format their message themselves.
    KyException(int32_t category, uint32_t code, std::string message);

private:
    int32_t m_category;
    uint32_t m_code;
    std::string m_message;
};

class KyCommException : public KyException {
public:
    KyCommException(uint32_t code, const char* format, ...) KY_PRINTF(3, 4);

protected:
    KyCommException(uint32_t code, std::string message);
};

class KyEInterfaceReadTimeout : public KyCommException {
public:
    explicit KyEInterfaceReadTimeout(uint32_t bytesRead);
    uint32_t BytesRead() const { return m_bytesRead; }

private:
    uint32_t m_bytesRead;
};

class KyEInterfaceNotEstablished : public KyCommException {
public:
    KyEInterfaceNotEstablished();
};

class KyEProtocolC12NOK : public KyCommException {
public:
    explicit KyEProtocolC12NOK(uint8_t responseCode);
    uint8_t ResponseCode() const { return m_responseCode; }

private:
    uint8_t m_responseCode;
};

class KyEProtocolC12ProcNOK : public KyCommException {
public:
    explicit KyEProtocolC12ProcNOK(uint8_t resultCode);
    uint8_t ResultCode() const { return m_resultCode; }

private:
    uint8_t m_resultCode;
};

class KyEProtocolC12InvalidLength : public KyCommException {
public:
    explicit KyEProtocolC12InvalidLength(uint16_t length);
    uint16_t Length() const { return m_length; }

private:
    uint16_t m_length;
};

// The device answered a request and refused it (a negative response code, or a procedure result
// other than success): it carried nothing of it out. Any other failure (a time-out, a damaged or
// cut reply, a link that failed) does not tell whether the device took the request.
bool IsDeviceRefusal(const std::exception& e);

// "System Error: %X", then the system's text for the number in parentheses when it has one:
// "System Error: 2 (No such file or directory)". When the number is the thread's last error, set
// from a failing call's errno, the text is that call's own: "System Error: 5 (Read-only file
// system)".
class KyESystemException : public KyException {
public:
    explicit KyESystemException(int32_t systemError);
    int32_t SystemError() const { return m_systemError; }

private:
    int32_t m_systemError;
};

// The failure of a save that renamed its new file over the target but could not flush the
// target's folder after it: the target holds the whole new file, but the system could not confirm
// that it is stored, so a power cut may take it (the old contents, or none, may come back). Every
// save of a file words it alike, naming the kind of file (`what`, "test data file") and the path
// as the user gave it, then the flush's error: "Could not confirm that test data file
// '/data/t.tst' is stored. System Error: 1F (Input/output error)".
class KyEFolderNotFlushed : public KyESystemException {
public:
    KyEFolderNotFlushed(const char* what, const std::string& path, int32_t systemError);
};

// "Socket Error: %d", then the system's text for the number in parentheses when it has one:
// "Socket Error: 10061 (Connection refused)".
class KyESocketException : public KyException {
public:
    // Category 6 and error 0; the thrower sets the code and the message.
    KyESocketException();
    explicit KyESocketException(int32_t socketError);
    int32_t SocketError() const { return m_socketError; }
    void SetSocketError(int32_t socketError) { m_socketError = socketError; }

private:
    int32_t m_socketError;
};

// Throw helpers. Texts are used as they are, never as formats: callers that need a name in the
// text format it first (FormatString("Could not open serial port '%s'", port)).
[[noreturn]] void ThrowSystemError();
[[noreturn]] void ThrowSystemError(const std::string& text);
[[noreturn]] void ThrowSocketError();
[[noreturn]] void ThrowSocketError(const std::string& text);
[[noreturn]] void ThrowSocketError(uint32_t code, const std::string& text);
[[noreturn]] void ThrowSocketErrorWithText(int32_t socketError, uint32_t code, const std::string& text);
[[noreturn]] void ThrowSocketReadTimeout();
