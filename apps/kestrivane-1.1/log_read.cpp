// Reading the event log behind the progress window, its completion, and the guard that keeps the
// window's own device work and the event-log table away from a worker that uses them.
#include "kvan/kvan.h"
#include "log_read_thread.h"
#include "main_form.h"
#include "page_texts.h"
#include "progress_dialog.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

void TSDIAppForm::Dispatch(TMessage& Message) {
    if (Message.Msg == WM_LOGREAD_PROGRESS)
        OnLogReadProgress(Message);
    else
        TForm::Dispatch(Message);
}

void TSDIAppForm::ReadEventsButtonClick(TObject*) {
    // The button is disabled while a worker runs; a second read never overlaps the first.
    if (WorkerRunning())
        return;
    // The log goes beside the status and the configuration held: where the status is another
    // test's (a loaded file's, or one read over a link since closed), the device's comes first,
    // with its configuration where that is to be read, and the log held goes; a read that fails,
    // or a Cancel, leaves everything as it was and reads no log.
    if (!ReadDevicesTest(DeviceRead::Events))
        return;
    try {
        ReadEventsButton->SetCaption(QStringLiteral("Reading. . ."));
        ReadEventsButton->Repaint();
        EndLogRead();
        LogThread = new LogReadThread(true, Device, ReadProgressCallback);
        SetWorkerRunning(kLogReadWorker, true);
        ProgressDialog->SetProgress(0);
        ProgressDialog->Show();
        LogThread->Start();
    } catch (...) {
        EndLogRead();
        ReadEventsButton->SetCaption(QStringLiteral("Read"));
        ShowMessage(QStringLiteral("Log read failure"));
        ProgressDialog->Hide();
    }
}

void TSDIAppForm::OnLogReadProgress(TMessage& Message) {
    if (Message.Msg != WM_LOGREAD_PROGRESS || !Device)
        return;
    const int32_t value = int32_t(Message.LParam);
    if (value >= 0 && value <= 99) {
        ProgressDialog->SetProgress(value);
        return;
    }
    // The final report: the progress window goes and the reader with it, also when a completion
    // step raises (its report follows).
    struct Finish {
        TSDIAppForm* form;
        ~Finish() {
            ProgressDialog->SetProgress(100);
            ProgressDialog->Hide();
            form->EndLogRead();
        }
    } finish{this};
    if (value < 0) {
        const bool linkLost = LogThread && LogThread->LinkFailed();
        ReadEventsButton->SetCaption(QStringLiteral("Read"));
        // Stopped because the program ends: nothing failed.
        if (LogThread && LogThread->Cancelled())
            return;
        if (linkLost) {
            EndLogRead();  // the reader has ended; the link is free to close
            OnLinkLost();
        }
        ShowMessage(QStringLiteral("Log read failure"));
        return;
    }
    ProgressDialog->SetProgress(100);
    ReadEventsButton->SetCaption(QStringLiteral("Read"));
    ReadEventsButton->Repaint();
    // The whole log is in: it replaces the one held (a read that failed left that as it was).
    if (LogThread)
        LogThread->TakeLog();
    m_held.LogRead();
    OnLogReadComplete();
}

void TSDIAppForm::OnLogReadComplete() {
    const uint32_t count = Device->GetData()->mt303.GetCount();
    NumEntriesLabel->SetCaption(QString::fromStdString(FormatText("%i", int(count))));
    Device->BuildLogData();
    if (count != 0)
        EventFilterCBChange(this);
    UpdateSummary();
    EventFilterCB->SetEnabled(!WorkerRunning());
}

void TSDIAppForm::EndLogRead() {
    if (!LogThread)
        return;
    delete LogThread;  // waits until the read has run to its end
    LogThread = nullptr;
    SetWorkerRunning(kLogReadWorker, false);
}

void TSDIAppForm::SetWorkerRunning(Worker worker, bool running) {
    const unsigned before = m_workers;
    if (running)
        m_workers |= worker;
    else
        m_workers &= ~unsigned(worker);
    if (before == 0 && m_workers != 0)
        m_connectionCBEnabled = ConnectionCB->Enabled();
    if ((before == 0) != (m_workers == 0))
        ApplyWorkerState();
}

// Runs when the first worker begins and when the last one ends.
void TSDIAppForm::ApplyWorkerState() {
    const bool free = !WorkerRunning();
    EnableCommands(Connected == 1);
    if (TestConfigDlg)
        TestConfigDlg->EnableDeviceButtons(free && Connected == 1);
    ConnectionTypeCB->SetEnabled(free);
    ConnectionCB->SetEnabled(free && m_connectionCBEnabled);
    ConnectButton->SetEnabled(free);
    LoadData1->SetEnabled(free);
    SaveData1->SetEnabled(free);
    ExportToCSV1->SetEnabled(free);
    EventFilterCB->SetEnabled(free && m_held.HoldsLog());
    EventRangeSelectCB->SetEnabled(free);
}

void TSDIAppForm::DropHeldLog() {
    m_held.LogCleared();
    Device->GetData()->mt303.Resize(0);
    Device->BuildLogData();
    NumEntriesLabel->SetCaption(QStringLiteral("0"));
    EventFilterCBChange(this);
    UpdateSummary();
    // No log to filter until the next Read.
    EventFilterCB->SetEnabled(false);
}

}  // namespace kestrivane11
