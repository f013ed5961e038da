/*
 * Keeps a per-thread last error as a Windows number, together with the errno it came from, and
 * maps between errno values, getaddrinfo results, Windows error numbers and Winsock numbers.
 * SetLastErrorFromErrno stores both values, while SetLastError stores only the number.
 * LastErrorText can therefore describe the exact errno as long as the number asked for is still
 * the current one. ErrorText and SocketErrorText turn numbers back into text through the errno
 * each one stands for. FailWithErrno and FailWithError set the error and return false for one-line
 * failure paths.
 */
#include "os/error.h"

#include <netdb.h>
#include <string.h>
#include <cerrno>

namespace os {

namespace {

// Per thread, so a failure in one thread never overwrites the error another thread is about to
// read.
thread_local uint32_t g_lastError = 0;
// The errno value the last error was set from, 0 when it was set as a number.
thread_local int g_lastErrno = 0;

// The C library's description of an errno value (not translated), empty when it has none.
std::string ErrnoText(int errnum) {
    // strerrordesc_np is glibc's English description and is null for an unknown number; 0 and
    // negative values are not looked up.
    const char* text = errnum > 0 ? strerrordesc_np(errnum) : nullptr;
    return text ? text : std::string();
}

// The errno value a Windows number of ours stands for; 0 for a number of its own text (*text) or
// for one that is no Windows number of ours (an errno value kept as it is).
int ErrnoOf(uint32_t error, const char** text) {
    *text = nullptr;
    // Where several errno values share one number, the reverse mapping picks one:
    // kErrorAccessDenied comes back as EACCES, though EPERM and EROFS also produce it.
    switch (error) {
        case kErrorFileNotFound:
            return ENOENT;
        case kErrorPathNotFound:
            return ENOTDIR;
        case kErrorTooManyOpenFiles:
            return EMFILE;
        case kErrorAccessDenied:
            return EACCES;
        case kErrorInvalidHandle:
            return EBADF;
        case kErrorNotEnoughMemory:
            return ENOMEM;
        case kErrorWriteFault:
            return ENOSPC;
        case kErrorGenFailure:
            return EIO;
        case kErrorNotSupported:
            return EOPNOTSUPP;
        case kErrorInvalidParameter:
            return EINVAL;
        case kErrorBrokenPipe:
            return EPIPE;
        // ENAMETOOLONG maps to this number, but this fixed text is used instead of that errno's
        // description.
        case kErrorInvalidName:
            *text = "Invalid name";
            return 0;
        case kErrorModNotFound:
            return ELIBACC;
        case kErrorBusy:
        case kErrorPipeBusy:
            return EBUSY;
        case kErrorAlreadyExists:
            return EEXIST;
        case kErrorMoreData:
            return EMSGSIZE;
        case kErrorOperationAborted:
            return ECANCELED;
        case kErrorIoPending:
            return EINPROGRESS;
        case kErrorNoUnicodeTranslation:
            return EILSEQ;
        case kErrorDeviceNotConnected:
            return ENODEV;
        // As with kErrorInvalidName, a fixed text is used instead of the description of ETIMEDOUT,
        // which maps here.
        case kErrorTimeout:
            *text = "Timed out";
            return 0;
        default:
            // Numbers that ErrorFromErrno passed through are errno values and come back as they
            // are, e.g. 71 stays 71. Values above INT32_MAX give 0, and so an empty text.
            return error <= uint32_t(INT32_MAX) ? static_cast<int>(error) : 0;
    }
}

}  // namespace

uint32_t GetLastError() {
    return g_lastError;
}

void SetLastError(uint32_t error) {
    g_lastError = error;
    // A number set directly clears the errno, so LastErrorText never describes a stale errno.
    g_lastErrno = 0;
}

void SetLastErrorFromErrno(int errnum) {
    g_lastError = ErrorFromErrno(errnum);
    // Keeps the exact errno, which the Windows number can no longer tell apart from the other
    // errno values mapped to it.
    g_lastErrno = errnum;
}

int GetLastErrno() {
    return g_lastErrno;
}

std::string LastErrorText(uint32_t error) {
    // After EROFS, for example, LastErrorText(kErrorAccessDenied) describes a read-only file
    // system rather than EACCES. An errno without a description falls back to ErrorText.
    if (error == g_lastError && g_lastErrno != 0) {
        const std::string own = ErrnoText(g_lastErrno);
        if (!own.empty())
            return own;
    }
    return ErrorText(error);
}

std::string ErrorText(uint32_t error) {
    if (error == kErrorSuccess)
        return std::string();
    const char* text;
    const int errnum = ErrnoOf(error, &text);
    // A fixed text from ErrnoOf wins; otherwise the errno's description is used, which is empty
    // when errnum is 0.
    return text ? text : ErrnoText(errnum);
}

std::string SocketErrorText(int32_t error) {
    switch (error) {
        case 0:
            return std::string();
        case kWsaInterrupted:
            return ErrnoText(EINTR);
        case kWsaBadFileDescriptor:
            return ErrnoText(EBADF);
        case kWsaAccessDenied:
            return ErrnoText(EACCES);
        case kWsaInvalidArgument:
            return ErrnoText(EINVAL);
        case kWsaTooManySockets:
            return ErrnoText(EMFILE);
        case kWsaWouldBlock:
            return ErrnoText(EAGAIN);
        case kWsaInProgress:
            return ErrnoText(EINPROGRESS);
        case kWsaNotSocket:
            return ErrnoText(ENOTSOCK);
        case kWsaAddressInUse:
            return ErrnoText(EADDRINUSE);
        case kWsaAddressNotAvailable:
            return ErrnoText(EADDRNOTAVAIL);
        case kWsaNetworkDown:
            return ErrnoText(ENETDOWN);
        case kWsaNetworkUnreachable:
            return ErrnoText(ENETUNREACH);
        case kWsaConnectionAborted:
            return ErrnoText(ECONNABORTED);
        case kWsaConnectionReset:
            return ErrnoText(ECONNRESET);
        case kWsaNoBufferSpace:
            return ErrnoText(ENOBUFS);
        case kWsaNotConnected:
            return ErrnoText(ENOTCONN);
        case kWsaShutdown:
            return ErrnoText(ESHUTDOWN);
        case kWsaTimedOut:
            return ErrnoText(ETIMEDOUT);
        case kWsaConnectionRefused:
            return ErrnoText(ECONNREFUSED);
        case kWsaHostDown:
            return ErrnoText(EHOSTDOWN);
        case kWsaHostUnreachable:
            return ErrnoText(EHOSTUNREACH);
        case kWsaHostNotFound:
            // Name-resolution numbers come from SocketErrorFromGai, not from errno, so
            // getaddrinfo's own texts describe them.
            return gai_strerror(EAI_NONAME);
        case kWsaTryAgain:
            return gai_strerror(EAI_AGAIN);
        case kWsaNoRecovery:
            return gai_strerror(EAI_FAIL);
        case kWsaNoData:
            return "No address found for the name";
        default:
            // Numbers that SocketErrorFromErrno passed through unchanged are errno values.
            return ErrnoText(error);
    }
}

// Several errno values share one number: EACCES, EPERM and EROFS give access denied, EAGAIN gives
// not enough memory, and EINTR gives operation aborted. An errno with no case is returned
// unchanged, and ErrnoOf's default turns it back into itself.
uint32_t ErrorFromErrno(int errnum) {
    switch (errnum) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
        case EAGAIN:
            return kErrorNotEnoughMemory;
        case EIO:
            return kErrorGenFailure;
        case EBUSY:
            return kErrorBusy;
        case EINPROGRESS:
            return kErrorIoPending;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case EPIPE:
            return kErrorBrokenPipe;
        case ENAMETOOLONG:
            return kErrorInvalidName;
        case ENOTTY:
        case ENOTSUP:
            return kErrorNotSupported;
        case ENODEV:
        case ENXIO:
            return kErrorDeviceNotConnected;
        case ETIMEDOUT:
            return kErrorTimeout;
        case EINTR:
            return kErrorOperationAborted;
        case ENOSPC:
            return kErrorWriteFault;
        case EILSEQ:
            return kErrorNoUnicodeTranslation;
        default:
            return static_cast<uint32_t>(errnum);
    }
}

// EPIPE counts as a reset and ENOMEM as no buffer space. Other errno values pass through
// unchanged, and SocketErrorText's default describes them.
int32_t SocketErrorFromErrno(int errnum) {
    switch (errnum) {
        case EINTR:
            return kWsaInterrupted;
        case EBADF:
            return kWsaBadFileDescriptor;
        case EACCES:
        case EPERM:
            return kWsaAccessDenied;
        case EINVAL:
            return kWsaInvalidArgument;
        case EMFILE:
        case ENFILE:
            return kWsaTooManySockets;
        case EAGAIN:
            return kWsaWouldBlock;
        case EINPROGRESS:
            return kWsaInProgress;
        case ENOTSOCK:
            return kWsaNotSocket;
        case EADDRINUSE:
            return kWsaAddressInUse;
        case EADDRNOTAVAIL:
            return kWsaAddressNotAvailable;
        case ENETDOWN:
            return kWsaNetworkDown;
        case ENETUNREACH:
            return kWsaNetworkUnreachable;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return kWsaConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaNoBufferSpace;
        case ENOTCONN:
            return kWsaNotConnected;
        case ESHUTDOWN:
            return kWsaShutdown;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case EHOSTDOWN:
            return kWsaHostDown;
        case EHOSTUNREACH:
            return kWsaHostUnreachable;
        default:
            return errnum;
    }
}

// EAI_SYSTEM means the cause is in errnum, which is mapped like any socket errno. EAI_NODATA is
// guarded because not every C library defines it, and any code without a case reads as kWsaNoData.
int32_t SocketErrorFromGai(int gaiResult, int errnum) {
    switch (gaiResult) {
        case 0:
            return 0;
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return kWsaHostNotFound;
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_FAIL:
            return kWsaNoRecovery;
        case EAI_MEMORY:
            return kWsaNoBufferSpace;
        case EAI_SYSTEM:
            return SocketErrorFromErrno(errnum);
        default:
            return kWsaNoData;
    }
}

// Sets the error and returns false, so a failing path can end with return FailWithErrno(errno).
bool FailWithErrno(int errnum) {
    SetLastErrorFromErrno(errnum);
    return false;
}

bool FailWithError(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace os
