// The Device page: identification, network settings, calibration and firmware upgrade. Until the
// page itself is built it is empty; it already carries what the main window uses of it.
#pragma once

#include <QWidget>

class Kvan;

namespace kestrivane {

class DevicePage : public QWidget {
    Q_OBJECT

public:
    DevicePage(Kvan* kvan, QWidget* parent = nullptr);

    void SetConnected(bool connected) { m_connected = connected; }
    bool IsConnected() const { return m_connected; }

protected:
    Kvan* m_kvan;
    bool m_connected = false;
};

}  // namespace kestrivane
