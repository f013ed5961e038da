/*
 * Exercises the main window's connection bar against a simulated device reached over USB, TCP or a
 * pseudo-terminal serial port. Each test builds a fresh window beside a SimHarness. ConnectWith
 * picks the link by the type combo's index (0 USB, 1 Serial, 2 Socket), with an optional address
 * and port. The tests then check the bar's label, colour and button text, the pages' connected
 * state, the settings the bar records and the requests the simulator traced. Failure cases pair a
 * fault or a vanished device with exactly one error box, and check whether the link ends shown as
 * lost or still connected.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "device_page.h"
#include "event_page.h"
#include "status.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using apptest::SimHarness;
using kestrivane::Connection;

// Collects every entry's text in order, so a whole list compares in one assertion; an empty combo
// gives an empty list.
QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class ConnectionTest : public AppTest {
protected:
    Connection* Bar() const { return window->GetConnection(); }
    // Checks the whole connected look: the green label, Disconnect offered, the device page
    // connected and no message box. The trace comparison lists every read in order, so it holds
    // only when nothing was asked of the device before this connect.
    void ExpectConnected() {
        // An ASSERT in a void helper returns only from the helper, not from the test; the streamed
        // dialog text explains a failed connect.
        ASSERT_TRUE(Bar()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(Bar()->StatusLabel()->text(), "<b>Connected</b>");
        EXPECT_EQ(Bar()->StatusLabel()->styleSheet(), "background-color: #3ea51f;");
        EXPECT_EQ(Bar()->ConnectButton()->text(), "Disconnect");
        EXPECT_TRUE(window->GetDevicePage()->IsConnected());
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
        // Connecting in Remote mode reads the Device page's tables, then the configuration and the
        // status at once.
        EXPECT_EQ(sim.Requests(),
                  (std::vector<std::string>{"read 1", "read 2049", "read 2149", "read 2150", "read 2158",
                                            "read 2349", "read 2352", "read 2353", "read 2350"}));
    }
    // The disconnected look: yellow label, Connect offered, the device page disconnected and the
    // PC action enabled again.
    void ExpectDisconnected() {
        EXPECT_FALSE(Bar()->IsConnected());
        EXPECT_EQ(Bar()->StatusLabel()->text(), "<b>Disconnected</b>");
        EXPECT_EQ(Bar()->StatusLabel()->styleSheet(), "background-color: #f4c242;");
        EXPECT_EQ(Bar()->ConnectButton()->text(), "Connect");
        EXPECT_FALSE(window->GetDevicePage()->IsConnected());
        EXPECT_TRUE(window->GetPcAction()->isEnabled());
    }

    // Members are built in declaration order, so the harness exists before MakeWindow runs.
    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
};

// On a first run the bar offers USB at index 0, its address box is empty and disabled, and its
// minimum size hint is 240 wide and 0 high.
TEST_F(ConnectionTest, FirstRunSelectsUsbWithAnEmptyDisabledAddress) {
    EXPECT_EQ(Bar()->TypeCombo()->currentIndex(), 0);
    EXPECT_EQ(Items(Bar()->TypeCombo()), (QStringList{"USB", "Serial", "Socket"}));
    EXPECT_FALSE(Bar()->AddressCombo()->isEnabled());
    EXPECT_EQ(Bar()->AddressCombo()->count(), 0);
    EXPECT_EQ(Bar()->minimumSizeHint(), QSize(240, 0));
}

TEST_F(ConnectionTest, ConnectsOverUsb) {
    // Text in the address box has no bearing on a USB connect; the link is still USB.
    Bar()->AddressCombo()->setEditText("ignored");
    ConnectWith(*window, 0);
    ExpectConnected();
    EXPECT_EQ(window->GetKvan()->GetLink()->GetLinkType(), kLinkUsb);
    EXPECT_EQ(window->GetSettings()->GetConnectionType(), "USB");
    // A second click of the same button disconnects, and the simulated device sees its link
    // closed.
    Bar()->ConnectButton()->click();
    ExpectDisconnected();
    EXPECT_FALSE(sim.device->IsLinkOpen());
}

TEST_F(ConnectionTest, ConnectsOverTcpAndRemembersTheAddress) {
    const uint16_t port = sim.ServeTcp();
    ConnectWith(*window, 2, "127.0.0.1", port);
    ExpectConnected();
    EXPECT_EQ(window->GetKvan()->GetLink()->GetLinkType(), kLinkTcp);
    EXPECT_EQ(window->GetSettings()->GetRecentIps(), (std::vector<std::string>{"127.0.0.1"}));
    Bar()->Disconnect();
    ExpectDisconnected();
}

TEST_F(ConnectionTest, ConnectsOverSerialAndSelectsThatPortNextTime) {
    // ServePty returns the entry the serial list shows for the pseudo-terminal, which is also the
    // text kept as the last COM port.
    const std::string entry = sim.ServePty();
    Bar()->TypeCombo()->setCurrentIndex(1);
    ASSERT_EQ(Items(Bar()->AddressCombo()), QStringList{QString::fromStdString(entry)});
    ConnectWith(*window, 1);
    ExpectConnected();
    EXPECT_EQ(window->GetKvan()->GetLink()->GetLinkType(), kLinkSerial);
    EXPECT_EQ(window->GetKvan()->GetLink()->GetName(), sim.pty->SlavePath());  // cut at the first blank
    EXPECT_EQ(window->GetSettings()->GetLastComPort(), entry);
    Bar()->Disconnect();

    // Switching away and back refills the list, which must then select the port remembered by the
    // connect above.
    Bar()->TypeCombo()->setCurrentIndex(0);
    Bar()->TypeCombo()->setCurrentIndex(1);
    EXPECT_EQ(Bar()->AddressCombo()->currentText().toStdString(), entry);
}

TEST_F(ConnectionTest, WithoutSerialPortsTheListOffersCom1) {
    // A registry tree with no serial map leaves no ports, so the list falls back to COM1 and stays
    // editable.
    ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
    Bar()->TypeCombo()->setCurrentIndex(1);
    EXPECT_EQ(Items(Bar()->AddressCombo()), QStringList{"COM1"});
    EXPECT_TRUE(Bar()->AddressCombo()->isEnabled());
}

// A port with a long name is listed whole in the drop-down, whatever the bar's width.
TEST_F(ConnectionTest, TheDropDownShowsTheLongestPortWhole) {
    // Each registry value maps a driver name to a device path; the list shows them as "path
    // <name>", ttyS0 before ttyUSB0.
    ASSERT_TRUE(os::reg::LoadMachineTree(
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
        "\"\\\\Device\\\\UsbSerialAdapterWithAVeryLongDriverName0\"=\"/dev/ttyUSB0\"\n"
        "\"\\\\Device\\\\Serial0\"=\"/dev/ttyS0\"\n"));
    // The window is shown so the popup can really be exposed; the wait below gives it up to 30000
    // ms.
    window->show();
    Bar()->TypeCombo()->setCurrentIndex(1);
    QComboBox* combo = Bar()->AddressCombo();
    ASSERT_EQ(Items(combo),
              (QStringList{"/dev/ttyS0 <\\Device\\Serial0>",
                           "/dev/ttyUSB0 <\\Device\\UsbSerialAdapterWithAVeryLongDriverName0>"}));
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), 30000));
    for (int row = 0; row < combo->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // Each row must fit the viewport's width, and its rectangle, trimmed by one pixel at right
        // and bottom, must lie inside the viewport.
        EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width()) << row;
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(index).adjusted(0, 0, -1, -1))) << row;
    }
    combo->hidePopup();
}

TEST_F(ConnectionTest, FailuresEndDisconnectedWithOneMessage) {
    struct Case {
        const char* name;
        int type;
        QString address;
    };
    // Nothing listens on the TCP port of a server that was stopped; no USB device is listed; no
    // such serial device exists.
    sim::TcpServer closed(*sim.device, 0);
    std::string error;
    ASSERT_TRUE(closed.Start(&error));
    const int deadPort = closed.Port();
    closed.Stop();
    // Removing every simulated USB device makes the USB case fail.
    simusb::DetachAll();
    const Case cases[] = {
        {"tcp", 2, "127.0.0.1"},
        {"usb", 0, QString()},
        {"serial", 1, "/dev/kestrivane-missing <nothing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Clear();
        // Every case gets the same port; each must raise one critical Connection Error box and end
        // disconnected.
        ConnectWith(*window, c.type, c.address, deadPort);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Connection Error");
        EXPECT_EQ(dialogs.messages[0].text, "Could not connect.");
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        ExpectDisconnected();
    }
    // The address that did not answer is remembered all the same.
    EXPECT_EQ(window->GetSettings()->GetRecentIps(), (std::vector<std::string>{"127.0.0.1"}));
}

// A device that is gone shows as a lost link after the failure that found it: "Disconnected",
// Connect offered, the pages disconnected; a device that refuses a request is still there.
TEST_F(ConnectionTest, AFailureWithTheDeviceGoneShowsTheLinkAsLost) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString message;
        bool lost;
    };
    // Each case fails one request; lost says whether the USB device is gone while it runs.
    const auto& status = window->GetStatusPage()->GetForm();
    QPushButton* read = window->GetEventPage()->GetForm().readEventsPushButton;
    const Case cases[] = {
        {"status read", [&] { status.updatePushButton->click(); }, "Status Read Failed", true},
        {"event read", [&] { read->click(); }, "Errors reading events", true},
        {"device page refresh", [&] { window->GetDevicePage()->GetForm().refreshButton->click(); },
         "Error reading status", true},
        {"transfer in PC Processing",
         [&] {
             // Starting PC Processing needs a test directory and a loaded configuration before the
             // control button starts the engine.
             window->GetKvan()->SetTestDirectory(m_dir.Path());
             window->GetKvan()->SetConfigLoaded(true);
             status.controlPushButton->click();
             ASSERT_TRUE(engine_->IsTestRunning());
             // While busy, the engine's failure must not drop the bar or send any request; the
             // lost link shows only after TestFinished.
             engine_->busy = true;  // still stopping the transfer: the link is the engine's
             engine_->Fail("Error In Transfer");
             EXPECT_TRUE(Bar()->IsConnected());
             EXPECT_TRUE(sim.Requests().empty());
             engine_->busy = false;
             emit engine_->TestFinished();
         },
         "Error In Transfer", true},
        {"status read refused by the device",
         [&] {
             // A response-code fault matched to reads of table 2350, so the status read is refused
             // while the USB device stays present.
             sim.device->InjectFault(
                 sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
             status.updatePushButton->click();
         },
         "Status Read Failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a case whose name contains "PC" runs in processing mode 1; the rest use mode 0,
        // which reads status on connect.
        const bool pc = std::string(c.name).find("PC") != std::string::npos;
        window->SetProcessingMode(pc ? 1 : 0);
        ConnectWith(*window, 0);
        ASSERT_TRUE(Bar()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        dialogs.Clear();
        sim.device->ClearTrace();
        // Removal is set only for the failing call and cleared right after, so the next case's
        // connect reaches the device.
        sim.device->SetUsbRemoved(c.lost);
        c.fail();
        sim.device->SetUsbRemoved(false);
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{c.message});
        if (c.lost) {
            ExpectDisconnected();
            EXPECT_TRUE(Bar()->ConnectButton()->isEnabled());
            EXPECT_FALSE(window->GetEventPage()->IsConnected());
            EXPECT_FALSE(status.updatePushButton->isEnabled());
        } else {
            EXPECT_TRUE(Bar()->IsConnected());
            EXPECT_EQ(Bar()->StatusLabel()->text(), "<b>Connected</b>");
            // After the refusal the bar asks nothing more: the trace, cleared before the click,
            // holds only the one status read.
            EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});  // nothing more asked
            Bar()->Disconnect();
        }
    }
}

// The Config page's transfers join the same check, over each link: "Read from Device" or "Write
// to Device" that finds the device gone (unplugged, its connection closed, its port removed) shows
// the link as lost after its error box; a device that refuses the transfer is still there and is
// asked nothing more.
TEST_F(ConnectionTest, AConfigTransferWithTheDeviceGoneShowsTheLinkAsLost) {
    // One TCP server serves every Config transfer case on this link.
    const uint16_t tcpPort = sim.ServeTcp();
    const kyapp::ConfigEditor::Form& config = window->GetConfigPage()->Editor()->GetForm();
    struct Link {
        const char* name;
        std::function<void()> connect;
        std::function<void()> gone;
        bool requestArrives;  // the device saw the request before it went
    };
    const Link links[] = {
        {"USB device removed", [&] { ConnectWith(*window, 0); }, [&] { sim.device->SetUsbRemoved(true); },
         false},
        {"connection closed by the device",
         [&] {
             ASSERT_TRUE(WaitFor([&] { return !sim.tcp->HasClient(); }));  // listening again
             ConnectWith(*window, 2, "127.0.0.1", tcpPort);
         },
         [&] { sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::TcpClose}); }, true},
        {"serial port removed", [&] { ConnectWith(*window, 1, QString::fromStdString(sim.ServePty())); },
         [&] {
             // Stopping the pseudo-terminal and emptying the registry's serial map removes the
             // port both as a device and from the list.
             sim.pty->Stop();
             ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
         },
         false},
        {"present device refusing", [&] { ConnectWith(*window, 0); },
         [&] {
             // A response-code fault with no match filter: the device answers the transfer with a
             // refusal and stays connected.
             sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4});
         },
         true},
    };
    struct Command {
        const char* name;
        QPushButton* button;
        const char* request;
    };
    const Command commands[] = {
        {"Read from Device", config.readPushButton, "read 2352"},
        {"Write to Device", config.writePushButton, "write 2352"},
    };
    for (const Link& link : links) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(link.name) + ", " + command.name);
            // Only the "refusing" link keeps the connection; every other link counts as lost.
            const bool lost = std::string(link.name).find("refusing") == std::string::npos;
            // An earlier USB case leaves removal set, so it is cleared before connecting.
            sim.device->SetUsbRemoved(false);
            link.connect();
            ASSERT_TRUE(Bar()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
            ASSERT_TRUE(command.button->isEnabled());
            dialogs.Clear();
            sim.device->ClearTrace();
            link.gone();
            command.button->click();
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].title, "Error");
            // Over a closed TCP connection or a refusing device the table 2352 request is traced;
            // a removed USB device or port sees none.
            EXPECT_EQ(sim.Requests(), link.requestArrives ? std::vector<std::string>{command.request}
                                                          : std::vector<std::string>{});
            if (lost) {
                ExpectDisconnected();
                EXPECT_FALSE(command.button->isEnabled());
                // Polls until the simulated device reports its side of the link closed.
                EXPECT_TRUE(WaitFor([&] { return !sim.device->IsLinkOpen(); }));
            } else {
                EXPECT_TRUE(Bar()->IsConnected());
                EXPECT_EQ(Bar()->StatusLabel()->text(), "<b>Connected</b>");
                EXPECT_TRUE(command.button->isEnabled());
                // Disconnecting here lets the next iteration connect afresh.
                Bar()->Disconnect();
            }
        }
    }
}

TEST_F(ConnectionTest, RecentAddressesAreListedOnceNewestFirst) {
    window->GetSettings()->AddRecentIp("10.0.0.1");
    window->GetSettings()->AddRecentIp("10.0.0.2");
    window->GetSettings()->AddRecentIp("10.0.0.1");
    Bar()->TypeCombo()->setCurrentIndex(2);
    EXPECT_EQ(Items(Bar()->AddressCombo()), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(Bar()->AddressCombo()->currentIndex(), 0);
}

// Connecting again to an address already listed moves it to the top: five connects to one
// address push no other address out.
TEST_F(ConnectionTest, AnAddressConnectedToAgainMovesToTheTop) {
    window->GetSettings()->AddRecentIp("10.0.0.1");
    window->GetSettings()->AddRecentIp("10.0.0.2");
    window->GetSettings()->AddRecentIp("127.0.0.1");
    window->GetSettings()->AddRecentIp("10.0.0.3");
    const uint16_t port = sim.ServeTcp();
    for (int i = 0; i < 5; ++i) {
        ConnectWith(*window, 2, "127.0.0.1", port);
        ASSERT_TRUE(Bar()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        Bar()->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return !sim.tcp->HasClient(); }));  // listening again
    }
    EXPECT_EQ(window->GetSettings()->GetRecentIps(),
              (std::vector<std::string>{"127.0.0.1", "10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    // Refills the address combo from the settings so it shows the same order.
    Bar()->FillConnectionList();
    EXPECT_EQ(Items(Bar()->AddressCombo()), (QStringList{"127.0.0.1", "10.0.0.3", "10.0.0.2", "10.0.0.1"}));
}

TEST_F(ConnectionTest, PcModeAllowsOnlyUsb) {
    // Triggering the PC action switches the window to PC Processing mode, where only USB may
    // connect.
    window->GetPcAction()->trigger();
    Bar()->TypeCombo()->setCurrentIndex(2);
    const auto recentBefore = window->GetSettings()->GetRecentIps();
    ConnectWith(*window, 2, "127.0.0.1");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Only USB Connection can be used in PC Processing Mode");
    EXPECT_EQ(dialogs.messages[0].title, "Connection Error");
    EXPECT_FALSE(Bar()->IsConnected());
    // The refused Socket connect records no address and sends nothing to the device.
    EXPECT_EQ(window->GetSettings()->GetRecentIps(), recentBefore);
    EXPECT_TRUE(sim.Requests().empty());

    dialogs.Clear();
    ConnectWith(*window, 0);
    EXPECT_TRUE(Bar()->IsConnected());
    EXPECT_TRUE(dialogs.messages.empty());
    // In PC mode connecting reads the Device page's tables only (the page is hidden; the Status
    // page and the configuration leave the link to the engine).
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 1", "read 2049", "read 2149", "read 2150",
                                                        "read 2158", "read 2349"}));
}

// The bar alone, without the window: it reports an opened and a closed link by signal.
TEST_F(AppTest, TheConnectionBarReportsTheLinkBySignal) {
    // The bar runs without a window, with its own settings and Kvan facade; a click connects over
    // the default USB type.
    SimHarness sim;
    kestrivane::AppSettings settings;
    Kvan kvan;
    Connection bar(&settings);
    bar.SetKvan(&kvan);
    QSignalSpy connected(&bar, &Connection::Connected);
    QSignalSpy disconnected(&bar, &Connection::Disconnected);
    bar.ConnectButton()->click();
    ASSERT_TRUE(bar.IsConnected());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
    bar.ConnectButton()->click();
    EXPECT_EQ(disconnected.count(), 1);

    // A failed connect ends with the closed link reported, never an opened one.
    simusb::DetachAll();
    // With every USB device detached the click fails: Disconnected is emitted a second time,
    // Connected is not, and one message appears.
    bar.ConnectButton()->click();
    EXPECT_FALSE(bar.IsConnected());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 2);
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Could not connect."});
}

}  // namespace
