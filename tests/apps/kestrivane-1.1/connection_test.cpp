// The connection bar against the simulated device: each link, the failures, the lists it offers
// and what the settings keep.
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>

#include <fstream>
#include <optional>

#include "device/registry_key.h"
#include "kvan/kvan.h"
#include "main11_test_support.h"
#include "support/firmware_image_builder.h"

namespace {

using namespace main11test;

// The identification, then the configuration and the status: the Status page shows this device's
// test.
const std::vector<std::string> kConnectReads = {"read 1", "read 2049", "read 2352", "read 2353", "read 2350"};

class ConnectionTest : public Main11Test {
protected:
    ConnectionTest() = default;
    explicit ConnectionTest(std::shared_ptr<sim::SimDevice> device) : Main11Test(std::move(device)) {}

    void ExpectConnected() {
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        EXPECT_EQ(w->ConnectButton->Caption(), "Disconnect");
        EXPECT_EQ(Info(), (QStringList{"Version: 2.7", "Serial #: KV2-000123", "Fixture Name: Bench A"}));
        EXPECT_EQ(Panel(1), "State: Connected");
        EXPECT_TRUE(w->Network1->Enabled());
        EXPECT_TRUE(w->UpdateButton->Enabled());
        EXPECT_TRUE(w->ReadEventsButton->Enabled());
        EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());
        EXPECT_TRUE(sim.device->IsLinkOpen());
        EXPECT_EQ(sim.Requests(), kConnectReads);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    }
    void ExpectDisconnected() {
        EXPECT_EQ(w->Connected, 0);
        EXPECT_TRUE(w->Held().ConfigToBeRead());
        EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
        EXPECT_EQ(Panel(1), "State: Disconnected");
        EXPECT_EQ(Panel(2), "Test Running: Unknown");
        EXPECT_FALSE(w->Network1->Enabled());
        EXPECT_FALSE(w->ReadEventsButton->Enabled());
        EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
        // The device learns of a closed TCP connection or pty on its own threads.
        EXPECT_TRUE(WaitUntil([&] { return !sim.device->IsLinkOpen(); }, 30000));
    }
    // What the device saw: its link opened and closed, and the requests ("read 2350").
    std::vector<std::string> Saw() const {
        std::vector<std::string> out;
        for (const sim::TraceEntry& e : sim.device->Trace()) {
            const bool link = e.kind == sim::TraceKind::LinkOpened || e.kind == sim::TraceKind::LinkClosed;
            out.push_back(sim::TraceKindName(e.kind) +
                          (link ? std::string() : " " + std::to_string(e.number)));
        }
        return out;
    }
    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < w->ConnectionCB->Items->Count(); ++i)
            items << w->ConnectionCB->Items->Strings(i);
        return items;
    }
};

TEST_F(ConnectionTest, FirstRunConnectsOverUsbAndKeepsUsb) {
    MakeAndShow();
    EXPECT_FALSE(w->ConnectionCB->Enabled());
    ConnectWith(0);
    ExpectConnected();
    EXPECT_EQ(w->Device->GetLink()->GetLinkType(), kLinkUsb);
    Click(w->ConnectButton);
    ExpectDisconnected();
    EXPECT_TRUE(Info().isEmpty());
    CloseBox(w);
    // The file lacked a type: the one shown is written, so the next start shows USB again.
    RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Kestrivane\\Connections", true);
    EXPECT_EQ(key.GetString("Connection Type", "<none>"), "USB");
}

// A press acts on the caption the user saw. Quick clicks are one gesture: on Connect they connect
// once and the window stays connected, on Disconnect they disconnect once. A press on Disconnect
// held while a refresh finds the device gone runs nothing at its release on Connect; nor does a
// press on Connect made while a log read greys it, handed over once the read has ended. (A press on
// Disconnect made while the connect's reads go on: SlowSocketTest below.)
TEST_F(ConnectionTest, GesturesOnConnectAndDisconnect) {
    MakeAndShow();
    // The pointer comes over the window: the window system's input tells its clock.
    kytest::MoveInWindow(w->Peer(), QPoint(0, 0));
    ASSERT_TRUE(Click(w->RefreshCB));
    auto connected = [&] {
        if (w->Connected != 1)
            ConnectWith(0);
        ASSERT_EQ(w->Connected, 1);
    };
    auto disconnected = [&] {
        if (w->Connected == 1)
            Click(w->ConnectButton);
        ASSERT_EQ(w->Connected, 0);
    };
    struct Row : GestureRow {
        bool connected;
        std::vector<std::string> saw;  // the device, from the last step of the gesture on
    };
    std::vector<std::string> connects = {"link-opened"};
    connects.insert(connects.end(), kConnectReads.begin(), kConnectReads.end());
    std::vector<Row> rows;
    for (const QuickClicks& g : QuickGestures()) {
        rows.push_back({std::string(g.name) + " on Connect", disconnected,
                        [&, g] { Gesture(w->ConnectButton, g); }, true, connects});
        rows.push_back({std::string(g.name) + " on Disconnect",
                        connected,
                        [&, g] { Gesture(w->ConnectButton, g); },
                        false,
                        {"link-closed"}});
    }
    int pressed = 0;
    rows.push_back({"a press on Disconnect held while a refresh finds the device gone",
                    [&] {
                        connected();
                        ASSERT_TRUE(Click(w->UpdateButton));
                        ASSERT_TRUE(w->UpdateTimer->Enabled());
                        pressed = kytest::NewClickStamp(w->ConnectButton->Peer());
                        Press(w->ConnectButton, pressed);
                        sim.device->SetUsbRemoved(true);
                        ASSERT_TRUE(Tick(w->UpdateTimer));
                        ASSERT_EQ(w->ConnectButton->Caption(), "Connect");
                        // The device is back: a connect would find it.
                        sim.device->SetUsbRemoved(false);
                        QCoreApplication::processEvents();
                    },
                    [&] { Release(w->ConnectButton, kytest::WindowSystemStamp()); },
                    false,
                    {}});
    rows.push_back({"a press on Connect made while a log read greyed it",
                    [&] {
                        connected();
                        pressed = PressedWhileAReadGreys(w->ConnectButton);
                    },
                    [&] { WindowClick(w->ConnectButton, pressed); },
                    true,
                    {}});
    RunGestures(
        rows, [&] { Forget(); },
        [&](const Row& r) {
            EXPECT_EQ(Saw(), r.saw);
            EXPECT_EQ(w->Connected, r.connected ? 1 : 0);
            EXPECT_EQ(w->ConnectButton->Caption(), r.connected ? "Disconnect" : "Connect");
            EXPECT_EQ(Panel(1), r.connected ? "State: Connected" : "State: Disconnected");
            EXPECT_EQ(sim.device->IsLinkOpen(), r.connected);
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        });
}

// The paints of a button: what it showed, when on the window system's clock, and how many
// requests the device had seen by then.
class PaintsOf : public QObject {
public:
    struct Paint {
        QString caption;
        int stamp;
        size_t requests;
    };
    PaintsOf(TButton* button, const apptest::SimDeviceHarness& sim) : m_button(button), m_sim(sim) {
        button->Peer()->installEventFilter(this);
    }
    // The first paint that showed `caption`.
    std::optional<Paint> First(const QString& caption) const {
        for (const Paint& p : m_paints)
            if (p.caption == caption)
                return p;
        return std::nullopt;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_paints.push_back({m_button->Caption(), kytest::WindowSystemStamp(), m_sim.Requests().size()});
        return QObject::eventFilter(watched, event);
    }

private:
    TButton* m_button;
    const apptest::SimDeviceHarness& m_sim;
    std::vector<Paint> m_paints;
};

class SlowSocketTest : public ConnectionTest {
protected:
    SlowSocketTest() : ConnectionTest(SlowDevice(sim::LinkKind::Tcp)) {}
};

// Over the network, answers taking half a second each: Connect paints "Disconnect" before the
// connect's reads, and a press on it made while they go on disconnects once they have ended. A
// press made before "Disconnect" was shown (Connect was pressed while the window was busy, and
// again before the window had taken the first) runs nothing.
TEST_F(SlowSocketTest, APressOnDisconnectMadeWhileTheConnectsReadsGoOnDisconnects) {
    const uint16_t port = sim.ServeTcp();
    MakeAndShow();
    w->SetSocketPort(port);
    Select(w->ConnectionTypeCB, 2);
    w->ConnectionCB->SetText(QStringLiteral("127.0.0.1"));
    const PaintsOf paints(w->ConnectButton, sim);
    // The window is on the screen, as it is for a user who clicks in it: a paint is drawn at once.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Peer()));
    sim.device->ClearTrace();
    const int first = kytest::NewClickStamp(w->ConnectButton->Peer());
    // The pointer comes over the window: the window system's input tells its clock.
    kytest::MoveInWindow(w->Peer(), QPoint(0, 0));
    // The window takes the press 600 ms late, and the connect's reads then hold it.
    ASSERT_TRUE(kytest::WaitForClockPast(first + 600));
    QElapsedTimer took;
    took.start();
    WindowClick(w->ConnectButton, first);
    const int end = first + 600 + int(took.elapsed());
    ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
    const std::optional<PaintsOf::Paint> shown = paints.First(QStringLiteral("Disconnect"));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->requests, 0u) << "painted after the connect's reads began";
    ASSERT_GT(end - shown->stamp, 1500) << "the connect's reads took less than a press into them";
    std::vector<std::string> saw = {"link-opened"};
    saw.insert(saw.end(), kConnectReads.begin(), kConnectReads.end());

    WindowClick(w->ConnectButton, first + 450);
    EXPECT_EQ(Saw(), saw);
    EXPECT_EQ(w->Connected, 1);

    WindowClick(w->ConnectButton, shown->stamp + 600);
    saw.push_back("link-closed");
    EXPECT_TRUE(WaitUntil([&] { return !sim.device->IsLinkOpen(); }, 30000));
    EXPECT_EQ(Saw(), saw);
    EXPECT_EQ(w->Connected, 0);
    EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
    EXPECT_EQ(Panel(1), "State: Disconnected");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

TEST_F(ConnectionTest, ConnectsOverTcpAndRemembersTheAddressFirst) {
    const uint16_t port = sim.ServeTcp();
    MakeAndShow();
    w->SetSocketPort(port);
    Select(w->ConnectionTypeCB, 2);
    EXPECT_TRUE(w->ConnectionCB->Enabled());
    EXPECT_TRUE(Items().isEmpty());
    EXPECT_EQ(w->ConnectionCB->ItemIndex(), -1);
    Type(w->ConnectionCB, QStringLiteral("127.0.0.1"));
    Click(w->ConnectButton);
    ExpectConnected();
    EXPECT_EQ(w->Device->GetLink()->GetLinkType(), kLinkTcp);
    EXPECT_EQ(w->Settings->GetRecentIps(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(Items().isEmpty());  // Connect does not refill the list
    Click(w->ConnectButton);
    ExpectDisconnected();

    // An address connected again moves to the top instead of being listed twice (127.0.0.2 is
    // refused: the device listens on 127.0.0.1 only, but an attempt is remembered all the same).
    ConnectWith(2, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(Info(), QStringList{"Failed to Connect"});
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(w->Connected, 1);
    EXPECT_EQ(w->Settings->GetRecentIps(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    Click(w->ConnectButton);
    ExpectDisconnected();
}

TEST_F(ConnectionTest, ConnectsOverSerialByThePortNameBeforeTheBlank) {
    const std::string entry = sim.ServePty();
    MakeAndShow();
    Select(w->ConnectionTypeCB, 1);
    ASSERT_EQ(Items(), QStringList{QString::fromStdString(entry)});
    EXPECT_EQ(w->ConnectionCB->Text().toStdString(), entry);
    Click(w->ConnectButton);
    ExpectConnected();
    EXPECT_EQ(w->Device->GetLink()->GetLinkType(), kLinkSerial);
    EXPECT_EQ(w->Device->GetLink()->GetName(), sim.pty->SlavePath());
    EXPECT_EQ(w->Settings->GetLastComPort(), entry);

    // Changing the type while connected refills the box and leaves the link alone.
    Select(w->ConnectionTypeCB, 0);
    EXPECT_FALSE(w->ConnectionCB->Enabled());
    EXPECT_EQ(w->ConnectionCB->Text(), "");
    EXPECT_EQ(w->Connected, 1);
    EXPECT_TRUE(sim.device->IsLinkOpen());
    Click(w->ConnectButton);
    ExpectDisconnected();
    Select(w->ConnectionTypeCB, 1);
    EXPECT_EQ(w->ConnectionCB->Text().toStdString(), entry);  // the last port is selected again
}

TEST_F(ConnectionTest, EveryFailureEndsDisconnectedWithOneLineAndNoBox) {
    const std::string plainFile = dir.File("not-a-port");
    std::ofstream(plainFile) << "keep me";
    sim::TcpServer stopped(*sim.device, 0);
    std::string error;
    ASSERT_TRUE(stopped.Start(&error));
    const int deadPort = stopped.Port();
    stopped.Stop();
    struct Case {
        const char* name;
        int type;
        QString text;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"nothing listens on the TCP port", 2, QStringLiteral("127.0.0.1"), [] {}},
        {"no USB device", 0, QString(), [this] { sim.device->SetListed(false); }},
        {"no such serial device", 1, QStringLiteral("/dev/kestrivane-missing <nothing>"), [] {}},
        {"a serial entry starting with a blank", 1, QStringLiteral(" COM3"), [] {}},
        {"a regular file typed as a port", 1, QString::fromStdString(plainFile), [] {}},
        {"the device refuses an identification read", 0, QString(),
         [this] {
             sim::FaultSpec fault;
             fault.kind = sim::FaultKind::ResponseCode;
             fault.param = 0x01;
             fault.match = sim::Match::Read;
             fault.number = 2049;
             sim.device->InjectFault(fault);
         }},
    };
    MakeAndShow();
    w->SetSocketPort(deadPort);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.device->SetListed(true);
        c.arrange();
        ConnectWith(c.type, c.text);
        EXPECT_EQ(Info(), QStringList{"Failed to Connect"});
        ExpectDisconnected();
        EXPECT_TRUE(dialogs.boxes.empty());
    }
    std::ifstream in(plainFile);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    // The address that did not answer is remembered all the same, first.
    EXPECT_EQ(w->Settings->GetRecentIps(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(w->Settings->GetLastComPort(), plainFile);
}

// A device that is gone (unplugged, its connection closed, its port removed): the read that finds
// it says so once, and the window shows the link as lost, with Connect offered again; a serial
// port that went with it leaves the list. The link comes back with Connect.
TEST_F(ConnectionTest, AGoneDeviceShowsTheLinkLost) {
    const uint16_t tcpPort = sim.ServeTcp();
    const std::string ptyEntry = sim.ServePty();
    MakeAndShow();
    w->SetSocketPort(tcpPort);
    ASSERT_TRUE(Click(w->RefreshCB));
    struct Case {
        const char* name;
        int type;
        QString text;
        std::function<void()> gone;
        bool readLog;  // else Update, with Auto Refresh ticked
        QStringList failures;
        bool configToRead = false;  // the connect's configuration read was refused: it is read
                                    // first, and fails first
    };
    const Case cases[] = {
        {"USB device removed, Update",
         0,
         QString(),
         [this] { sim.device->SetUsbRemoved(true); },
         false,
         {"Status Read Failed"}},
        {"USB device removed, Read",
         0,
         QString(),
         [this] { sim.device->SetUsbRemoved(true); },
         true,
         {"Log read failure"}},
        {"USB device removed, Update reading the configuration",
         0,
         QString(),
         [this] { sim.device->SetUsbRemoved(true); },
         false,
         {"Config read failed", "Status Read Failed"},
         true},
        {"USB device removed, Read reading the configuration",
         0,
         QString(),
         [this] { sim.device->SetUsbRemoved(true); },
         true,
         {"Config read failed", "Status Read Failed"},
         true},
        {"connection closed by the device",
         2,
         QStringLiteral("127.0.0.1"),
         [this] { sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::TcpClose}); },
         false,
         {"Status Read Failed"}},
        {"serial port removed",
         1,
         QString::fromStdString(ptyEntry),
         [this] {
             sim.pty->Stop();
             ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
         },
         false,
         {"Status Read Failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.device->SetUsbRemoved(false);
        if (c.configToRead)
            sim.device->InjectFault(
                sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 0x05, 0, sim::Match::Read, 2352});
        ConnectWith(c.type, c.text);
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        ASSERT_EQ(w->Held().ConfigToBeRead(), c.configToRead);
        dialogs.Clear();
        c.gone();
        if (c.readLog)
            ReadLog();
        else
            ASSERT_TRUE(Click(w->UpdateButton));
        EXPECT_EQ(dialogs.Texts(), c.failures);
        EXPECT_EQ(w->Connected, 0);
        EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
        EXPECT_TRUE(w->ConnectButton->Enabled());
        EXPECT_EQ(Panel(1), "State: Disconnected");
        EXPECT_FALSE(w->UpdateButton->Enabled());
        EXPECT_FALSE(w->ReadEventsButton->Enabled());
        EXPECT_FALSE(w->Network1->Enabled());
        EXPECT_FALSE(w->UpdateTimer->Enabled());
        EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    }
    EXPECT_EQ(Items(), QStringList{"COM1"});

    sim.device->SetUsbRemoved(false);
    dialogs.Clear();
    ConnectWith(0);
    EXPECT_EQ(w->Connected, 1);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// A device that erases its flash at once: an upgrade it begins answers on the manual clock.
class DialogCommandTest : public ConnectionTest {
protected:
    DialogCommandTest() : ConnectionTest(QuickEraseDevice()) {}
    static std::shared_ptr<sim::SimDevice> QuickEraseDevice() {
        sim::SimConfig config;
        config.eraseMs = 0;
        return std::make_shared<sim::SimDevice>(config);
    }
};

// A device command of a dialog that finds the device gone (unplugged, its connection closed, its
// port removed) says so in the dialog's own words first; then the window shows the link as lost,
// as a failed status read does, and nothing more reaches the device. A device that refuses the
// command is still there: the link stays.
TEST_F(DialogCommandTest, ADialogCommandThatFindsTheDeviceGoneShowsTheLinkLost) {
    const uint16_t tcpPort = sim.ServeTcp();
    FirmwareImageSpec spec;
    const std::string image = dir.File("image.bin");
    ASSERT_TRUE(WriteFirmwareFile(image, BuildFirmwareImage(spec)));
    MakeAndShow();
    w->SetSocketPort(tcpPort);
    kestrivane11::ControlDlg->SetTimeCB->SetChecked(false);  // a press sends the start alone
    struct Link {
        const char* name;
        std::function<void()> connect;
        std::function<void()> gone;
        bool lost;
        bool requestArrives;  // the device saw the command's first request before it went
    };
    const Link links[] = {
        {"USB device removed", [&] { ConnectWith(0); }, [&] { sim.device->SetUsbRemoved(true); }, true,
         false},
        {"connection closed by the device",
         [&] {
             ASSERT_TRUE(WaitUntil([&] { return !sim.tcp->HasClient(); }, 30000));  // listening again
             ConnectWith(2, QStringLiteral("127.0.0.1"));
         },
         [&] { sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::TcpClose}); }, true, true},
        {"serial port removed", [&] { ConnectWith(1, QString::fromStdString(sim.ServePty())); },
         [&] {
             sim.pty->Stop();
             ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
         },
         true, false},
        {"present device refusing", [&] { ConnectWith(0); },
         [&] {
             sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 0x05});
         },
         false, true},
    };
    auto* cal = forms11::CalDialog;
    auto* control = kestrivane11::ControlDlg;
    auto* network = kestrivane11::GenConfigDlg;
    auto* config = forms11::TestConfigDlg;
    auto* upgrade = kestrivane11::UpgradeDlg;
    struct Command {
        const char* name;
        std::function<void(const std::function<void()>& gone)> run;
        const char* first;    // the first request it sends (its start)
        size_t boxes;         // with the device gone (a refusal: one, or none where this is none)
        bool dialogs = true;  // a dialog's command, whose word comes before the window shows the
                              // link lost (else the window's own read, which shows it first)
    };
    const Command commands[] = {
        {"network settings shown",
         [&](const auto& gone) {
             gone();
             OpenDialog(w->Network1, "TGenConfigDlg", [&](TForm*) { Click(network->CancelBtn); });
         },
         "read 2150", 2},
        {"network settings written",
         [&](const auto& gone) {
             OpenDialog(w->Network1, "TGenConfigDlg", [&](TForm*) {
                 gone();
                 Click(network->OKBtn);
             });
         },
         "write 2149", 1},
        {"offset calibration",
         [&](const auto& gone) {
             OpenDialog(w->Calibration1, "TCalDialog", [&](TForm*) {
                 gone();
                 Click(cal->OffsetCalButton);
                 EXPECT_EQ(cal->OffsetCalButton->Caption(), "Offset Cal");
             });
         },
         "proc 2350:0", 1},
        {"low range calibration",
         [&](const auto& gone) {
             OpenDialog(w->Calibration1, "TCalDialog", [&](TForm*) {
                 Click(cal->EnableCB);
                 gone();
                 Click(cal->LowCalButton);
             });
         },
         "proc 2350:1", 1},
        {"revert to factory",
         [&](const auto& gone) {
             OpenDialog(w->Calibration1, "TCalDialog", [&](TForm*) {
                 gone();
                 Click(cal->FactoryCalButton);
             });
         },
         "proc 2351", 1},
        {"test started",
         [&](const auto& gone) {
             OpenDialog(w->TestMenu, "TControlDlg", [&](TForm*) {
                 gone();
                 Click(control->TestButton);
             });
         },
         "proc 2352", 1},
        {"test control opened",  // the status read before it fails: no dialog opens
         [&](const auto& gone) {
             gone();
             ASSERT_TRUE(ClickMenu(w->TestMenu));
         },
         "read 2350", 1, false},
        {"test configuration written",
         [&](const auto& gone) {
             OpenDialog(w->est1, "TTestConfigDlg", [&](TForm*) {
                 gone();
                 Click(config->WriteButton);
             });
         },
         "write 2352", 1},
        {"test configuration read",
         [&](const auto& gone) {
             OpenDialog(w->est1, "TTestConfigDlg", [&](TForm*) {
                 gone();
                 Click(config->ReadButton);
             });
         },
         "read 2352", 1},
        {"firmware upgrade",  // its failure is the dialog's text, not a box
         [&](const auto& gone) {
             OpenDialog(w->UpgradeItem, "TUpgradeDlg", [&](TForm*) {
                 dialogs.fileAnswers.push_back(QString::fromStdString(image));
                 Click(upgrade->BrowseFileButton);
                 gone();
                 Click(upgrade->StartButton);
                 ASSERT_TRUE(WaitUntil([&] { return !upgrade->Upgrading(); }, 60000));
                 EXPECT_NE(upgrade->Memo1->Lines->Strings(0), "Upgrading Device...")  // the failure alone
                     << upgrade->Memo1->Lines->Strings(0).toStdString();
             });
         },
         "proc 2548", 0},
    };
    std::vector<int> connectedAtBox;
    dialogs.whileOpen = [&] { connectedAtBox.push_back(w->Connected); };
    for (const Link& link : links) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(link.name) + ", " + command.name);
            sim.device->SetUsbRemoved(false);
            link.connect();
            ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
            dialogs.Clear();
            connectedAtBox.clear();
            command.run([&] {
                sim.device->ClearTrace();
                link.gone();
            });
            std::vector<std::string> seen = sim.Requests();
            if (!seen.empty()) {
                EXPECT_EQ(seen[0].rfind(command.first, 0), 0u) << seen[0];
            }
            if (link.lost) {
                EXPECT_EQ(dialogs.boxes.size(), command.boxes) << dialogs.Texts().join("|").toStdString();
                EXPECT_EQ(seen.size(), link.requestArrives ? 1u : 0u);
                EXPECT_EQ(w->Connected, 0);
                EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
                EXPECT_TRUE(w->ConnectButton->Enabled());
                EXPECT_EQ(Panel(1), "State: Disconnected");
                EXPECT_EQ(Panel(2), "Test Running: Unknown");
                EXPECT_TRUE(Info().isEmpty());  // no version of a device that is gone
                EXPECT_FALSE(w->Network1->Enabled());
                EXPECT_FALSE(w->UpdateButton->Enabled());
                EXPECT_FALSE(config->DeviceButtonsEnabled());
                EXPECT_TRUE(WaitUntil([&] { return !sim.device->IsLinkOpen(); }, 30000));
            } else {
                EXPECT_EQ(dialogs.boxes.size(), command.boxes > 0 ? 1u : 0u);  // the refusal, once
                EXPECT_EQ(w->Connected, 1);
                EXPECT_EQ(Panel(1), "State: Connected");
                EXPECT_TRUE(w->Network1->Enabled());
                Click(w->ConnectButton);
            }
            // The first box came while the window still showed the link: the dialog's word comes first.
            if (command.dialogs && !connectedAtBox.empty()) {
                EXPECT_EQ(connectedAtBox[0], 1);
            }
        }
    }
}

TEST_F(ConnectionTest, ConnectWhileConnectedChangesNothingAndShowVersionReplacesTheFirstLine) {
    MakeAndShow();
    w->ShowVersion(2, 10);
    EXPECT_EQ(Info(), QStringList{"Version: 2.10"});
    ConnectWith(0);
    ExpectConnected();
    sim.device->ClearTrace();
    w->Connect();
    EXPECT_TRUE(sim.Requests().empty());
    w->ShowVersion(3, 0);
    EXPECT_EQ(Info(), (QStringList{"Version: 3.0", "Serial #: KV2-000123", "Fixture Name: Bench A"}));
}

TEST_F(ConnectionTest, TheListsOfEachLinkType) {
    // Serial without ports: "COM1". A stored port that is gone: the first entry.
    ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
    MakeAndShow();
    Select(w->ConnectionTypeCB, 1);
    EXPECT_EQ(Items(), QStringList{"COM1"});
    EXPECT_EQ(w->ConnectionCB->Text(), "COM1");
    ASSERT_TRUE(os::reg::LoadMachineTree(
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"\\\\Device\\\\A\"=\"/dev/ttyS0\"\n"
        "\"\\\\Device\\\\B\"=\"/dev/ttyS1\"\n"));
    w->Settings->SetLastComPort("/dev/ttyS9 <gone>");
    Select(w->ConnectionTypeCB, 0);
    Select(w->ConnectionTypeCB, 1);
    ASSERT_EQ(Items().size(), 2);
    EXPECT_EQ(w->ConnectionCB->ItemIndex(), 0);
    w->Settings->SetLastComPort(Items()[1].toStdString());
    w->FillConnectionList();
    EXPECT_EQ(w->ConnectionCB->ItemIndex(), 1);

    // Socket: newest first, repeats listed twice, at most five.
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"})
        w->Settings->AddRecentIp(address);
    Select(w->ConnectionTypeCB, 2);
    EXPECT_EQ(Items(), (QStringList{"10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(w->ConnectionCB->Text(), "10.0.0.5");
    EXPECT_EQ(w->Settings->GetConnectionType(), "Socket");
}

TEST_F(ConnectionTest, SettingsRoundTripBesideTheValuesOfTheMainProgram20) {
    // What the 2.0 program left: its folders and its connection values.
    {
        kyapp::AppSettings main20;
        main20.SetConnectionType("Socket");
        main20.AddRecentIp("10.1.1.1");
        main20.SetLastComPort("/dev/ttyUSB0 <USB>");
        main20.SetConfigDir("/data/configs");
        main20.SetDataDir("/data/tests");
        main20.SetResultsDir("/data/results");
        main20.Save();
    }
    const uint16_t port = sim.ServeTcp();
    MakeAndShow();
    w->SetSocketPort(port);
    EXPECT_EQ(w->ConnectionTypeCB->ItemIndex(), 2);
    EXPECT_EQ(Items(), QStringList{"10.1.1.1"});
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    ExpectConnected();
    CloseBox(w);
    ASSERT_TRUE(Application->Terminated());

    kyapp::AppSettings again;
    again.Load();
    EXPECT_EQ(again.GetConnectionType(), "Socket");
    EXPECT_EQ(again.GetRecentIps(), (std::vector<std::string>{"127.0.0.1", "10.1.1.1"}));
    EXPECT_EQ(again.GetLastComPort(), "/dev/ttyUSB0 <USB>");
    EXPECT_EQ(again.GetConfigDir(), "/data/configs");
    EXPECT_EQ(again.GetDataDir(), "/data/tests");
    EXPECT_EQ(again.GetResultsDir(), "/data/results");
}

}  // namespace
