/*
 * Reads the device's event log on a worker thread into a table of its own, posting each progress
 * step to the main window. After -1 the window asks LinkFailed and Cancelled; after 100 it calls
 * TakeLog, which waits for the thread and swaps the table into the facade. The destructor waits
 * too, so deleting the reader never leaves Execute running.
 */
#include "log_read_thread.h"

#include <cstring>

#include "device/errors.h"
#include "device/protocol.h"
#include "identification.h"
#include "kvan/kvan.h"

namespace kestrivane11 {

void ReadProgressCallback(int value) {
    PostMessageA(FindWindowA("TSDIAppForm", nullptr), WM_LOGREAD_PROGRESS, 0, LPARAM(value));
}

LogReadThread::LogReadThread(bool CreateSuspended, Kvan* device, Callback callback)
    : TThread(CreateSuspended),
      Device(device),
      ProgressCallback(callback),
      m_log(device->GetData()->mt303.GetProtocol()) {}

LogReadThread::~LogReadThread() {
    WaitFor();
}

void LogReadThread::TakeLog() {
    WaitFor();
    Device->GetData()->mt303.Swap(m_log);
}

void LogReadThread::Execute() {
    NameThreadForDebugging("LogReadThread");
    try {
        cMT303& log = m_log;
        Protocol& protocol = *log.GetProtocol();

        uint8_t countBytes[cMT303::kHeaderSize];
        protocol.ReadTableAt(cMT303::kTableNumber, 0, cMT303::kHeaderSize, countBytes);
        uint32_t count;
        std::memcpy(&count, countBytes, sizeof count);
        // Checked before the table is sized, so a count out of range never resizes it.
        if (count > cMT303::kMaxRecords)
            throw KyCommException(kErrInvalidLength, "Invalid Length: %u", count);
        // A table that holds another count, or none, is made anew for this one.
        if (!log.GetBuffer() || log.GetCount() != count)
            log.Resize(count);

        if (count <= kWholeReadRecords) {
            auto* buffer = static_cast<uint8_t*>(log.GetData());
            protocol.ReadTableAt(cMT303::kTableNumber, 0, uint32_t(cMT303::BufferSize(count)), buffer);
            // The device sent its count of now, which may be higher than the records read.
            std::memcpy(buffer, &count, sizeof count);
            ProgressCallback(100);
            return;
        }
        uint32_t done = 0;
        uint32_t offset = cMT303::kHeaderSize;
        while (done < count) {
            if (Terminated()) {
                m_cancelled = true;
                ProgressCallback(-1);
                return;
            }
            // Parts of 400: a log of 1000 records is read as 400, 400 and 200 records, reporting
            // 40, 80 and 100; the last part's report is the 100.
            const uint32_t n = count - done < kPartRecords ? count - done : kPartRecords;
            log.ReadNew(offset, uint16_t(n * cMT303::kRecordSize));
            done += n;
            offset += n * uint32_t(cMT303::kRecordSize);
            // Widened so that done times 100 cannot overflow 32 bits.
            ProgressCallback(int(uint64_t(done) * 100 / count));
        }
    } catch (const KyException& e) {
        m_linkFailed = IsLinkFailure(e);
        ProgressCallback(-1);
    } catch (...) {
        ProgressCallback(-1);
    }
}

}  // namespace kestrivane11
