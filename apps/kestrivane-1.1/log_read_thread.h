// The event-log reader: reads the device's event log into an event-log table of its own on a worker
// thread and reports its progress through a plain callback, which posts WM_LOGREAD_PROGRESS to
// the main window. The main window takes the table into the facade once the whole log is in
// (TakeLog): a failed or stopped read leaves the facade's log, and what the pages show of it, as
// they were.
#pragma once

#include <cstdint>

#include "device/event_log.h"
#include "vcl/vcl.h"

class Kvan;

namespace kestrivane11 {

using namespace vcl;

// Progress of an event-log read: lParam 0 to 99 percent, 100 done, -1 failed.
constexpr UINT WM_LOGREAD_PROGRESS = WM_USER + 1;

// Posts WM_LOGREAD_PROGRESS (wParam 0, lParam value) to the window of class "TSDIAppForm"; never
// waits, never raises. Runs on the reader's thread.
void ReadProgressCallback(int value);

class LogReadThread : public TThread {
public:
    using Callback = void (*)(int);

    // Made suspended by the main window; the facade is not owned and must outlive the thread.
    LogReadThread(bool CreateSuspended, Kvan* device, Callback callback);
    // Waits until a started read has run to its end.
    ~LogReadThread() override;

    Kvan* const Device;
    const Callback ProgressCallback;

    // After the report -1: whether the read failed on the link itself (see IsLinkFailure), or was
    // stopped by Terminate.
    bool LinkFailed() const { return m_linkFailed; }
    bool Cancelled() const { return m_cancelled; }
    // After the report 100: waits for the thread's end and puts the log read into the facade's
    // event-log table (GUI thread).
    void TakeLog();

    // Records read per part of a long log (8800 bytes), and the longest log read whole.
    static constexpr uint32_t kPartRecords = 400;
    static constexpr uint32_t kWholeReadRecords = 50;

protected:
    // The device's record count is read once, and the table sized for exactly that many records:
    // a log of up to 50 records is then read whole (count and records, in one read from offset 0),
    // a longer one in parts of 400 records behind the count, with a report after each part.
    // Records the device logs meanwhile are not read, and the count field always says how many
    // records the table holds. A count above the table's capacity (cMT303::kMaxRecords) fails the
    // read. Any failure ends the read with the report -1; 100 comes only once the whole log is in.
    // Terminate (the program ends) stops a read in parts after the part under way, also with -1:
    // the link is then between two exchanges, free for the next.
    void Execute() override;

private:
    cMT303 m_log;  // on the facade's protocol
    // Written before the report -1 is posted.
    bool m_linkFailed = false;
    bool m_cancelled = false;
};

}  // namespace kestrivane11
