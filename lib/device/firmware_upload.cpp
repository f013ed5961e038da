// The upload half of FirmwareImage, apart from the file checks so that those can be built and
// fuzzed without a device link.
#include <algorithm>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "device/protocol.h"
#include "os/time.h"

void FirmwareImage::Upload() {
    if (!m_valid)
        throw KyException(kCategoryFirmware, kErrFirmware, "No valid image loaded to upgrade device");
    if (!m_protocol)
        throw KyEInterfaceNotEstablished();
    Protocol& protocol = *m_protocol;
    const bool wasConnected = protocol.IsConnected();
    const int32_t timeout = protocol.GetTimeout();

    // Puts the link back as it was found: the reply time-out, and closed when this upload opened
    // it. A failure to close never hides the error that brought us here.
    auto cleanUp = [&] {
        protocol.SetTimeout(timeout);
        m_chunkCount = 0;
        ReportProgress(0);
        if (!wasConnected) {
            try {
                if (protocol.IsConnected())
                    protocol.Close();
            } catch (const KyException&) {
            }
        }
    };

    try {
        if (!wasConnected)
            protocol.Open();
        ReportProgress(5);

        protocol.SetTimeout(kBeginTimeoutMs);
        try {
            protocol.ExecuteProcedure(m_beginProcedure, nullptr, 0, nullptr, nullptr);
        } catch (const KyException& e) {
            // The protocol passes its errors on as plain copies: the code and the text tell the
            // refusal of a device that is running a test.
            if (e.Code() == kErrC12Response && e.What() == KyEProtocolC12ProcNOK(kTestRunningResult).What())
                throw KyException(e.Category(), e.Code(),
                                  "%s (the device is running a test: stop the test first)", e.What().c_str());
            throw;
        }
        protocol.SetTimeout(timeout);
        ReportProgress(10);

        const size_t total = m_imageSize;  // L + 16: header, body and IV
        const size_t chunk = protocol.GetMaxWriteChunk();
        if (chunk == 0)
            throw KyCommException(kErrInvalidLength, "Invalid Length: %d", 0);
        m_chunkCount = static_cast<uint32_t>((total + chunk - 1) / chunk);
        size_t offset = 0;
        for (uint32_t i = 1; i <= m_chunkCount; ++i) {
            const size_t length = std::min(chunk, total - offset);
            protocol.WriteTableAt(m_imageTable, static_cast<uint32_t>(offset), static_cast<uint32_t>(length),
                                  m_image.get() + offset);
            offset += length;
            ReportProgress(static_cast<int32_t>(10 + uint64_t(i) * 80 / m_chunkCount));
            if (offset < total)
                os::Sleep(kChunkPauseMs);
        }

        // The status byte starts non-zero, so an answer without it counts as a refusal.
        uint8_t status = 0xFF;
        uint32_t received = sizeof(status);
        protocol.ExecuteProcedure(m_endProcedure, nullptr, 0, &status, &received);
        if (received < 1 || status != 0)
            throw KyException(kCategoryCommunication, kErrFirmware, "Invalid image detected");

        ReportProgress(90);
        m_chunkCount = 0;
        if (!wasConnected)
            protocol.Close();
    } catch (const KyException& e) {
        cleanUp();
        e.Raise();
    } catch (...) {
        cleanUp();
        throw;
    }
}

bool FirmwareImage::RestartEndedLink(const KyException& e) {
    return e.Category() == kCategorySocket;
}
