// Last system error of the calling thread, as the Windows programs knew it.
//
// Every stand-in call that fails sets it, so messages such as "System Error: %X" show a stable
// number. The values are the Windows error numbers the programs' messages were written for; an
// errno value that has no Windows counterpart below is kept as it is.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Windows error numbers used by the stand-ins.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotReady = 21,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorInsufficientBuffer = 122,
    kErrorInvalidName = 123,
    kErrorModNotFound = 126,
    kErrorBusy = 170,
    kErrorAlreadyExists = 183,
    kErrorPipeBusy = 231,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorOperationAborted = 995,
    kErrorIoPending = 997,
    kErrorNoUnicodeTranslation = 1113,
    kErrorDeviceNotConnected = 1167,
    kErrorTimeout = 1460,
};

// Winsock error numbers used by the socket stand-in.
enum : int32_t {
    kWsaInterrupted = 10004,
    kWsaBadFileDescriptor = 10009,
    kWsaAccessDenied = 10013,
    kWsaInvalidArgument = 10022,
    kWsaTooManySockets = 10024,
    kWsaWouldBlock = 10035,
    kWsaInProgress = 10036,
    kWsaNotSocket = 10038,
    kWsaAddressInUse = 10048,
    kWsaAddressNotAvailable = 10049,
    kWsaNetworkDown = 10050,
    kWsaNetworkUnreachable = 10051,
    kWsaConnectionAborted = 10053,
    kWsaConnectionReset = 10054,
    kWsaNoBufferSpace = 10055,
    kWsaNotConnected = 10057,
    kWsaShutdown = 10058,
    kWsaTimedOut = 10060,
    kWsaConnectionRefused = 10061,
    kWsaHostDown = 10064,
    kWsaHostUnreachable = 10065,
    kWsaHostNotFound = 11001,
    kWsaTryAgain = 11002,
    kWsaNoRecovery = 11003,
    kWsaNoData = 11004,
};

uint32_t GetLastError();
void SetLastError(uint32_t error);
// Sets the last error to the Windows number for an errno value (ErrorFromErrno) and remembers the
// value, so that LastErrorText can tell the failing call's own reason.
void SetLastErrorFromErrno(int errnum);
// The errno value the last error was set from (SetLastErrorFromErrno); 0 when it was set otherwise.
int GetLastErrno();

// The socket stand-in keeps its Winsock numbers in the same per-thread slot, as Winsock does.
inline int32_t GetLastSocketError() {
    return static_cast<int32_t>(GetLastError());
}
inline void SetLastSocketError(int32_t error) {
    SetLastError(static_cast<uint32_t>(error));
}

// The system's text for a last-error number, for messages that show the number: the C library's
// description of the errno value the number stands for ("No such file or directory" for 2), or a
// text of ours for the few numbers that no errno value matches. A number below that is not one of
// the Windows numbers above is an errno value kept as it is and gets that value's text. Empty for
// 0 and for a number the system has no text for.
std::string ErrorText(uint32_t error);
// The text for a number that is the calling thread's last error: when that was set from an errno
// value, the value's own description ("Read-only file system", though the number, 5, also stands
// for "Permission denied"); else ErrorText(error).
std::string LastErrorText(uint32_t error);
// The same for a Winsock number (GetLastSocketError, or a resolver failure).
std::string SocketErrorText(int32_t error);

// The Windows number for an errno value (file and device calls).
uint32_t ErrorFromErrno(int errnum);
// The Winsock number for an errno value (socket calls) or a getaddrinfo() result (gai = true).
int32_t SocketErrorFromErrno(int errnum);
int32_t SocketErrorFromGai(int gaiResult, int errnum);

// Shorthands: set the last error from errno and return false, for stand-in calls that fail.
bool FailWithErrno(int errnum);
bool FailWithError(uint32_t error);

}  // namespace os
