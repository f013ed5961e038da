// The connection bar at the foot of the side bar: link type, port or address, Connect/Disconnect,
// the link state and the processing mode. It reports an opened and a closed link by signal; the
// main window passes them on to the pages.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class Kvan;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kywidgets {
class CommandPresses;
}

namespace kestrivane {

class AppSettings;

class Connection : public QWidget {
    Q_OBJECT

public:
    // The device's TCP port.
    static constexpr int kSocketPort = 8080;

    explicit Connection(AppSettings* settings, QWidget* parent = nullptr);

    void SetKvan(Kvan* kvan) { m_kvan = kvan; }
    void Connect();
    void Disconnect();
    // How CheckLink learns whether the device is still there: from the last request (a device that
    // answered it, if only to refuse, is there; one that did not gets one more chance), or, after a
    // failure that no request tells of (a sample stream), by reading its identification.
    enum class LinkCheck { LastRequest, Identification };
    // After a device command failed: when the open link no longer reaches the device (it was
    // closed under the program, or the device's identification cannot be read over it), the link
    // is shown as lost: closed, "Disconnected", Connect offered, Disconnected() sent. Returns true
    // when the link was lost.
    bool CheckLink(LinkCheck how = LinkCheck::LastRequest);
    void SetProcessingMode(unsigned char mode);
    void FillConnectionList();
    // While a PC Processing test streams over the link, the link is neither closed nor replaced.
    void SetTestRunning(bool running);
    // Asked before Connect opens a link; false: nothing is opened (the guard has asked or said why).
    void SetConnectGuard(std::function<bool()> guard) { m_connectGuard = std::move(guard); }

    // PC Processing streams over USB only: the box that refuses another link, at a Connect in that
    // mode and at the start of a PC test (a loaded PC test's file sets the mode over any link).
    static void ShowUsbOnlyError();

    // Combo index <-> type name: 1 "Serial", 2 "Socket", anything else "USB".
    static std::string ConnectionTypeName(int index);
    static int ConnectionTypeIndex(const std::string& name);

    bool IsConnected() const { return m_connected; }
    // The TCP port Connect uses; the device's port unless a test serves it elsewhere.
    void SetSocketPort(int port) { m_socketPort = port; }

    QPushButton* ConnectButton() const { return m_connectButton; }
    QComboBox* TypeCombo() const { return m_typeCombo; }
    QComboBox* AddressCombo() const { return m_addressCombo; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    QLabel* ModeLabel() const { return m_modeLabel; }

    QSize minimumSizeHint() const override;

public slots:
    void OnSetConnectionType(int index);
    void OnConnectButtonClicked();

signals:
    // The link was opened (after Connect succeeded).
    void Connected();
    // The link was closed: after Disconnect, also the one that follows a failed Connect.
    void Disconnected();

private:
    void ShowModeLabel();

    AppSettings* m_settings;
    QPushButton* m_connectButton;
    kywidgets::CommandPresses* m_connectPresses = nullptr;  // its presses; it shows the caption
    QComboBox* m_typeCombo;
    QComboBox* m_addressCombo;
    QVBoxLayout* m_outerLayout;
    QLabel* m_statusLabel;
    QLabel* m_modeLabel;
    QWidget* m_panel;
    Kvan* m_kvan = nullptr;
    bool m_connected = false;
    unsigned char m_mode = 0;
    int m_socketPort = kSocketPort;
    std::function<bool()> m_connectGuard;
};

}  // namespace kestrivane
