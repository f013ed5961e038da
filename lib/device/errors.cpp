/*
 * Builds the messages of the library's error family and the helpers that throw them. Each
 * constructor sets a category and a code and formats the message once; subclasses hand a finished
 * string to the protected constructor, and wrappers put the caller's text in front of the base
 * message through SetMessage after construction. The throw helpers read the thread's last system
 * or socket error when they are called, so they belong directly after the failing call.
 * IsDeviceRefusal separates the two C12 refusal types from every other failure by their dynamic
 * type.
 */
#include "device/errors.h"

#include "device/text.h"
#include "os/error.h"

KyException::KyException() : m_category(kCategoryGeneral), m_code(kErrGeneral) {}

// The variadic arguments are consumed once by FormatStringV, between va_start and va_end.
KyException::KyException(const char* format, ...) : m_category(kCategoryGeneral), m_code(kErrGeneral) {
    va_list args;
    va_start(args, format);
    m_message = FormatStringV(format, args);
    va_end(args);
}

KyException::KyException(int32_t category, uint32_t code, const char* format, ...)
    : m_category(category), m_code(code) {
    va_list args;
    va_start(args, format);
    m_message = FormatStringV(format, args);
    va_end(args);
}

KyException::KyException(int32_t category, uint32_t code, std::string message)
    : m_category(category), m_code(code), m_message(std::move(message)) {}

KyException::~KyException() = default;

// The thrown object is a new plain KyException, so a catch of a subclass such as
// KyESystemException does not catch it, and subclass numbers like the bytes read are not carried
// over.
void KyException::Raise() const {
    throw KyException(m_category, m_code, m_message);
}

std::string KyException::What() const {
    return m_message;
}

// The caller owns args: it must have started them with va_start and ends them itself after this
// call.
void KyException::Format(int32_t category, uint32_t code, const char* format, va_list args) {
    m_category = category;
    m_code = code;
    m_message = FormatStringV(format, args);
}

// Variadic arguments cannot be passed on to the base's variadic constructor, so the base gets an
// empty message and the text is formatted here.
KyCommException::KyCommException(uint32_t code, const char* format, ...)
    : KyException(kCategoryCommunication, code, std::string()) {
    va_list args;
    va_start(args, format);
    SetMessage(FormatStringV(format, args));
    va_end(args);
}

KyCommException::KyCommException(uint32_t code, std::string message)
    : KyException(kCategoryCommunication, code, std::move(message)) {}

KyEInterfaceReadTimeout::KyEInterfaceReadTimeout(uint32_t bytesRead)
    : KyCommException(kErrReadTimeout,
                      FormatString("Interface read timeout: %u bytes read successfully", bytesRead)),
      m_bytesRead(bytesRead) {}

KyEInterfaceNotEstablished::KyEInterfaceNotEstablished()
    : KyCommException(kErrNotEstablished, std::string("Connection not established")) {}

// The code is printed as two hex digits: 3 gives "0x03". Both C12 refusal types share
// kErrC12Response, so only their types tell them apart.
KyEProtocolC12NOK::KyEProtocolC12NOK(uint8_t responseCode)
    : KyCommException(kErrC12Response, FormatString("C12 Response Code Error: 0x%02X", responseCode)),
      m_responseCode(responseCode) {}

KyEProtocolC12ProcNOK::KyEProtocolC12ProcNOK(uint8_t resultCode)
    : KyCommException(kErrC12Response, FormatString("C12 Procedure Response Code Error: 0x%02X", resultCode)),
      m_resultCode(resultCode) {}

KyEProtocolC12InvalidLength::KyEProtocolC12InvalidLength(uint16_t length)
    : KyCommException(kErrInvalidLength, FormatString("Invalid Length: %d", length)), m_length(length) {}

namespace {

// " (text)" after an error number, so that the user reads what the number means; nothing when
// the system has no text for it.
std::string Reason(const std::string& text) {
    // An empty text gives an empty string, so the message ends right after the number: "System
    // Error: 2".
    return text.empty() ? text : " (" + text + ")";
}

}  // namespace

// The number is printed as unsigned hex, so -1 shows as FFFFFFFF; the text is looked up with the
// same bits.
KyESystemException::KyESystemException(int32_t systemError)
    : KyException(kCategorySystem, kErrSystem,
                  FormatString("System Error: %X", static_cast<unsigned>(systemError)) +
                      Reason(os::LastErrorText(static_cast<uint32_t>(systemError)))),
      m_systemError(systemError) {}

KyEFolderNotFlushed::KyEFolderNotFlushed(const char* what, const std::string& path, int32_t systemError)
    : KyESystemException(systemError) {
    // What() still returns the base's "System Error" message here, so the system part ends up
    // last.
    SetMessage(FormatString("Could not confirm that %s '%s' is stored. ", what, path.c_str()) + What());
}

KyESocketException::KyESocketException()
    : KyException(kCategorySocket, kErrSocket, std::string()), m_socketError(0) {}

// The number is printed signed in decimal, unlike the system error's hex.
KyESocketException::KyESocketException(int32_t socketError)
    : KyException(kCategorySocket, kErrSocket,
                  FormatString("Socket Error: %d", socketError) + Reason(os::SocketErrorText(socketError))),
      m_socketError(socketError) {}

void ThrowSystemError() {
    throw KyESystemException(static_cast<int32_t>(os::GetLastError()));
}

// The caller's text comes first: "Could not open" gives "Could not open. System Error: 5 (...)".
void ThrowSystemError(const std::string& text) {
    KyESystemException e(static_cast<int32_t>(os::GetLastError()));
    e.SetMessage(text + ". " + e.What());
    throw e;
}

void ThrowSocketError() {
    throw KyESocketException(os::GetLastSocketError());
}

void ThrowSocketError(const std::string& text) {
    KyESocketException e(os::GetLastSocketError());
    e.SetMessage(text + ". " + e.What());
    throw e;
}

void ThrowSocketError(uint32_t code, const std::string& text) {
    KyESocketException e(os::GetLastSocketError());
    e.SetMessage(text + ". " + e.What());
    // Only the code changes; the category stays that of a socket error.
    e.SetCode(code);
    throw e;
}

// No last socket error is read and no system text is added: the message is the given text alone.
void ThrowSocketErrorWithText(int32_t socketError, uint32_t code, const std::string& text) {
    KyESocketException e;
    e.SetSocketError(socketError);
    e.SetCode(code);
    e.SetMessage(text);
    throw e;
}

void ThrowSocketReadTimeout() {
    // The socket error is always the time-out number, whatever the last socket error holds.
    ThrowSocketErrorWithText(os::kWsaTimedOut, kErrSocketReadTimeout, "Socket Read Timeout");
}

bool IsDeviceRefusal(const std::exception& e) {
    // A pointer dynamic_cast yields null for any other type, so a refusal rethrown through Raise,
    // being a plain KyException, gives false.
    return dynamic_cast<const KyEProtocolC12NOK*>(&e) || dynamic_cast<const KyEProtocolC12ProcNOK*>(&e);
}
