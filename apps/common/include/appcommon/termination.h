// Ending a program on a signal (SIGTERM, SIGINT, SIGHUP: a log-out, a shutdown, `kill`, Ctrl+C)
// as its close does, without questions: nobody may be there to answer.
//
// Each program's main() makes one TerminationWatch once its main window is there and connects
// Requested to the window's own way out, which stops what runs on the device, writes what must
// be written and saves the settings, as its close does. While a program ends so, SetUnattended
// makes every message box and file dialog of the programs answer by itself, as a user who walked
// away would: a question its negative answer, which keeps what the user has; a report is written
// to the standard error instead of being shown.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kyapp {

class TerminationWatch : public QObject {
    Q_OBJECT

public:
    // Catches the three signals from now on; one watch per process.
    explicit TerminationWatch(QObject* parent = nullptr);
    // The signals have their default action again.
    ~TerminationWatch() override;

    // The first signal that arrived, 0 while none did.
    int Signal() const { return m_signal; }

signals:
    // Once, in the event loop of the watch's thread (a modal dialog's too), for the first signal:
    // those after it only ask again for what is under way.
    void Requested(int signal);

private:
    void OnReadable();

    int m_fd = -1;
    int m_signal = 0;
    QSocketNotifier* m_notifier = nullptr;
};

// While set, ShowMessage answers at once without showing a box: No, else Cancel, else OK, else
// the first button; the box's title and text go to the standard error. File dialogs are
// cancelled. Setting it also closes the message boxes and file dialogs open now, with those
// answers.
void SetUnattended(bool unattended);
bool IsUnattended();

}  // namespace kyapp
