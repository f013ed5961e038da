// Reading a device's event log behind a modal progress dialog ("Reading Events": a progress bar and
// Cancel).
//
// ReadLogWorker reads, on a thread of its own, the general test configuration (MT304), the
// category names (MT305) and the test's status (MT302), so that the log is shown and saved with its
// own test's, then the log's record count and its records: all at once up to 50
// records, else in chunks of 400 with a progress report after each (done x 100 / count in 64 bits,
// so the last chunk reports exactly 100) and a look at the interruption request before each. A
// count above the log's cap, or any failure of a read, reports -1 "Error reading events"; an
// interruption reports -2 "Operation Canceled". The configuration reads, the count read and a
// whole-log read cannot be interrupted.
//
// Everything is read into tables of the dialog's own; the facade's log, configuration and status
// images change only when the page commits a read that ended accepted (Commit), so a failed or cancelled
// read leaves them as they were and the page's tables never see a log being replaced.
#pragma once

#include <memory>

#include "appcommon/progress_worker.h"
#include "device/event_log.h"
#include "device/kvan_data.h"

class Kvan;

namespace kestrivane {

// What a read fills: the four tables, on the facade's protocol.
struct EventLogRead {
    explicit EventLogRead(const std::shared_ptr<Protocol>& protocol)
        : config(protocol), descriptions(protocol), status(protocol), log(protocol) {}
    cMT304 config;
    cMT305 descriptions;
    cMT302 status;
    cMT303 log;
};

class ReadLogWorker : public kyapp::CancellableProgressReportingWorker {
    Q_OBJECT

public:
    static constexpr uint32_t kWholeLogRecords = 50;  // read in one piece up to this count
    static constexpr uint32_t kChunkRecords = 400;
    static const char kErrorText[];  // "Error reading events"

    ReadLogWorker(Kvan* kvan, std::shared_ptr<EventLogRead> read);

public slots:
    void DoWork() override;

private:
    void Read();

    Kvan* m_kvan;
    std::shared_ptr<EventLogRead> m_read;  // shared with the dialog, which may be gone first
};

class EventsReadDialog : public kyapp::ProgressDialog {
    Q_OBJECT

public:
    // Starts the worker at once.
    EventsReadDialog(Kvan* kvan, QWidget* parent);
    ~EventsReadDialog() override;

    // After an accepted read: puts the log, the configuration and the status read into the facade.
    void Commit();

private:
    Kvan* m_kvan;
    std::shared_ptr<EventLogRead> m_read;
};

}  // namespace kestrivane
