// The Events page: the event log, its filters, statistics and summary graph. Until the page itself
// is built it is empty; it already carries what the main window uses of it.
#pragma once

#include <QWidget>

class Kvan;

namespace kestrivane {

class ConfigPage;
class PcTestEngine;

class EventPage : public QWidget {
    Q_OBJECT

public:
    EventPage(Kvan* kvan, ConfigPage* configPage, PcTestEngine* processing, QWidget* parent = nullptr);

    // Rebuilds the sorted log from the facade's event-log table.
    void RefreshEvents();
    // The read control is enabled exactly while a link is open.
    void SetConnected(bool connected);
    void SetProcessingMode(unsigned char mode);

    bool IsConnected() const { return m_connected; }
    unsigned char GetProcessingMode() const { return m_mode; }

public slots:
    // From the PC Processing engine: refreshes in PC Processing mode only.
    void UpdateEvents();

signals:
    // The facade's event log was read from the device (the Read button): the held log is the
    // device's test now, not a loaded file's.
    void LogReadFromDevice();

protected:
    Kvan* m_kvan;
    ConfigPage* m_configPage;
    PcTestEngine* m_processing;
    bool m_connected = false;
    unsigned char m_mode = 0;
};

}  // namespace kestrivane
