/*
 * Fills the shared EventLogRead on the worker's thread: three configuration and status tables,
 * then the log's count and records. The dialog starts the worker at once and keeps its own pointer
 * to the same tables. Commit moves the results into the facade's data, so the facade changes only
 * when Commit is called.
 */
#include "events_read_dialog.h"

#include <algorithm>

#include "kvan/kvan.h"

namespace kestrivane {

const char ReadLogWorker::kErrorText[] = "Error reading events";

ReadLogWorker::ReadLogWorker(Kvan* kvan, std::shared_ptr<EventLogRead> read)
    : CancellableProgressReportingWorker(nullptr), m_kvan(kvan), m_read(std::move(read)) {}

void ReadLogWorker::DoWork() {
    try {
        Read();
    } catch (...) {
        Report(kyapp::kProgressFailed, QString::fromLatin1(kErrorText));
    }
    // Emitted on every path, after a completed, cancelled or failed read, so the dialog always
    // learns the worker has stopped.
    emit finished();
}

void ReadLogWorker::Read() {
    EventLogRead& read = *m_read;
    read.config.Read();
    read.descriptions.Read();
    read.status.Read();
    // The count, which also sizes the buffer; a count above the log's cap is refused here.
    read.log.ReadNew(0, uint16_t(cMT303::kHeaderSize));
    const uint32_t count = read.log.GetCount();
    if (count <= kWholeLogRecords) {
        read.log.Read();
        Report(kyapp::kProgressComplete);
        return;
    }
    // Records start after the header, and each chunk advances by its own size. For example, 1000
    // records are read as chunks of 400, 400 and 200, at the header size, then the header plus 400
    // records, then the header plus 800, reporting after 400, 800 and 1000.
    uint64_t offset = cMT303::kHeaderSize;
    uint32_t remaining = count;
    uint32_t done = 0;
    while (done < count) {
        if (IsInterruptionRequested()) {
            Report(kyapp::kProgressCancelled, QString::fromLatin1(kyapp::kOperationCanceledText));
            return;
        }
        const uint32_t n = std::min(remaining, kChunkRecords);
        read.log.ReadNew(uint32_t(offset), uint16_t(n * cMT303::kRecordSize));
        remaining -= n;
        offset += uint64_t(n) * cMT303::kRecordSize;
        done += n;
        Report(Percent(done, count));
    }
}

EventsReadDialog::EventsReadDialog(Kvan* kvan, QWidget* parent)
    : ProgressDialog(parent, "EventsReadDialog", "Reading Events"),
      m_kvan(kvan),
      m_read(std::make_shared<EventLogRead>(kvan->GetData()->mt303.GetProtocol())) {
    StartWorker(new ReadLogWorker(kvan, m_read));
}

EventsReadDialog::~EventsReadDialog() = default;

void EventsReadDialog::Commit() {
    KvanData& data = *m_kvan->GetData();
    data.mt304.Image() = m_read->config.Image();
    data.mt305.Image() = m_read->descriptions.Image();
    data.mt302.Image() = m_read->status.Image();
    // The log is swapped in rather than assigned, unlike the three images above.
    data.mt303.Swap(m_read->log);
}

}  // namespace kestrivane
