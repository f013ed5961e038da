// The connection bar of the main window: link type, port or address, Connect/Disconnect and the
// identification of the device that answered.
#include "cal_dialog.h"
#include "control_dlg.h"
#include "device/interface_serial.h"
#include "device/text.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::CalDialog;
using forms11::TestConfigDlg;

void TSDIAppForm::FillConnectionList() {
    ConnectionCB->Items->Clear();
    ConnectionCB->SetEnabled(true);
    const std::string type = Settings->GetConnectionType();
    if (type == "Socket") {
        for (const std::string& address : Settings->GetRecentIps())
            ConnectionCB->Items->Add(ToUnicode(address));
        ConnectionCB->SetItemIndex(0);
    } else if (type == "Serial") {
        const QString last = ToUnicode(Settings->GetLastComPort());
        const std::vector<std::string> ports = InterfaceSerial::ListPorts();
        if (ports.empty()) {
            ConnectionCB->Items->Add(QStringLiteral("COM1"));
            ConnectionCB->SetItemIndex(0);
        } else {
            for (const std::string& port : ports) {
                const int index = ConnectionCB->Items->Add(ToUnicode(port));
                if (ConnectionCB->Items->Strings(index) == last && ConnectionCB->ItemIndex() < 0)
                    ConnectionCB->SetItemIndex(index);
            }
        }
    } else if (type == "USB") {
        ConnectionCB->SetItemIndex(-1);
        ConnectionCB->SetEnabled(false);
    }
    if (ConnectionCB->ItemIndex() < 0 && ConnectionCB->Items->Count() > 0)
        ConnectionCB->SetItemIndex(0);
}

void TSDIAppForm::Connect() {
    if (Connected == 1)
        return;
    try {
        const std::string text = NarrowString(ToUtf16(ConnectionCB->Text()));
        const std::string type = Settings->GetConnectionType();
        if (type == "Serial") {
            Settings->SetLastComPort(text);
            Device->ConnectSerial(SerialPortName(text), kSerialBaud);
        } else if (type == "USB") {
            Device->ConnectUsb();
        } else if (type == "Socket") {
            Settings->PutRecentIpFirst(text);
            Device->ConnectSocket(text, m_socketPort);
        }
        Connected = 1;
        ConnectButton->SetCaption(QStringLiteral("Disconnect"));
        InfoLB->Items->Clear();
        ConnectButton->Repaint();
        Device->GetProtocol()->Open();
        KvanData& data = *Device->GetData();
        data.st001.Read();
        data.mt001.Read();
        ShowVersion(data.st001.Image().major_version, data.st001.Image().minor_version);
        InfoLB->Items->Add(ToUnicode(SerialLine(data.mt001.Image())));
        InfoLB->Items->Add(ToUnicode(FixtureLine(data.mt001.Image())));
        StatusBar->Panels->Items(1)->SetText(QStringLiteral("State: Connected"));
        EnableCommands(true);
        TestConfigDlg->EnableDeviceButtons(true);
        CalDialog->EnableDeviceButtons(true);
    } catch (...) {
        // Whatever failed, the window ends disconnected with one line to say so; no box. A serial
        // port that is gone leaves the list.
        Disconnect();
        InfoLB->Items->Add(QStringLiteral("Failed to Connect"));
        if (Settings->GetConnectionType() == "Serial")
            FillConnectionList();
        return;
    }
    // The Status page shows this device's test, not what the last session left there, named by the
    // device's configuration, which comes with it; one not yet written is replaced only when the
    // user agrees.
    UpdateStatus(true);
}

void TSDIAppForm::ShowVersion(int major, int minor) {
    InfoLB->Items->Delete(0);
    InfoLB->Items->Insert(0, ToUnicode(VersionLine(major, minor)));
}

void TSDIAppForm::Disconnect() {
    try {
        Device->GetProtocol()->Close();
    } catch (...) {
        // The placeholder link refuses to close; a link that cannot be closed counts as closed.
    }
    EnableCommands(false);
    UpdateTimer->SetEnabled(false);
    UpdateButton->SetCaption(QStringLiteral("Update"));
    InfoLB->Items->Clear();
    Connected = 0;
    // What is held stays shown; the next link may reach another device, or a test restarted
    // meanwhile: its status, once read with its configuration, drops the log held.
    m_held.LinkClosed();
    StatusBar->Panels->Items(1)->SetText(QStringLiteral("State: Disconnected"));
    ShowTestRunning(QStringLiteral("Unknown"));
    ConnectButton->SetCaption(QStringLiteral("Connect"));
    TestConfigDlg->EnableDeviceButtons(false);
    // A test control or calibration dialog open now can no longer reach the device.
    if (ControlDlg)
        ControlDlg->LinkClosed();
    CalDialog->EnableDeviceButtons(false);
}

void TSDIAppForm::OnLinkLost() {
    if (Connected != 1)
        return;
    Disconnect();
    if (Settings->GetConnectionType() == "Serial")
        FillConnectionList();
}

void TSDIAppForm::OnDeviceCommandFailed(const KyException& e) {
    if (IsLinkFailure(e))
        OnLinkLost();
}

}  // namespace kestrivane11
