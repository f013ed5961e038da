#include "os/error.h"

#include <netdb.h>
#include <cerrno>

namespace os {

namespace {
thread_local uint32_t g_lastError = 0;
}

uint32_t GetLastError() {
    return g_lastError;
}

void SetLastError(uint32_t error) {
    g_lastError = error;
}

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

bool FailWithErrno(int errnum) {
    SetLastError(ErrorFromErrno(errnum));
    return false;
}

bool FailWithError(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace os
