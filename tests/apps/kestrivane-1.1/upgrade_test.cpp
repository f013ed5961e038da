// The firmware upgrade dialog and its worker against the simulated device over the in-process USB
// driver: the image chosen, the upload, the device's restart (the waits move the device's clock
// instead of sleeping) and the version it comes back with; the failures in the dialog's words;
// the main window's hold on the link while the worker runs.
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvan/kvan.h"
#include "main11_test_support.h"
#include "sim/sequences.h"
#include "support/firmware_image_builder.h"

namespace {

using namespace main11test;
using kestrivane11::TUpgradeDlg;

constexpr size_t kImageBytes = 65520;  // 33 chunks on the wire

std::shared_ptr<sim::SimDevice> Device(bool otherKey) {
    sim::SimConfig config;
    config.eraseMs = 0;
    config.rebootMs = 3000;
    if (otherKey) {
        std::array<uint8_t, 16> key{};
        key.fill(0x5A);
        config.firmwareKey = key;  // the device checks with a key of its own
    }
    return std::make_shared<sim::SimDevice>(config);
}

// The dialog as the start-up makes it, noting each message from the worker as it arrives:
// "text:...", "progress:n", "version:a.b", "clear", "done".
class RecordingUpgradeDlg : public TUpgradeDlg {
public:
    using TUpgradeDlg::TUpgradeDlg;
    void Dispatch(TMessage& m) override {
        switch (m.Msg) {
            case kestrivane11::WM_UPGRADE_CLEAR:
                messages << "clear";
                break;
            case kestrivane11::WM_UPGRADE_TEXT:
                messages << "text:" + QString::fromStdString(*reinterpret_cast<const std::string*>(m.LParam));
                break;
            case kestrivane11::WM_UPGRADE_PROGRESS:
                messages << QStringLiteral("progress:%1").arg(m.LParam);
                break;
            case kestrivane11::WM_UPGRADE_VERSION:
                messages << QStringLiteral("version:%1.%2").arg(m.WParam).arg(m.LParam);
                break;
            case kestrivane11::WM_UPGRADE_DONE:
                messages << "done";
                break;
            case kestrivane11::WM_UPGRADE_RESTARTED:
                messages << "restarted";
                break;
            default:
                break;
        }
        TUpgradeDlg::Dispatch(m);
    }
    QStringList messages;
};

class UpgradeTest : public Main11Test {
protected:
    explicit UpgradeTest(bool otherKey = false) : Main11Test(Device(otherKey)) {}

    TUpgradeDlg* D() const { return kestrivane11::UpgradeDlg; }
    QStringList& Messages() const { return static_cast<RecordingUpgradeDlg*>(D())->messages; }

    // Connected, with the restart waits moving the device's clock.
    void Prepare() {
        ShowConnected();
        delete kestrivane11::UpgradeDlg;
        kestrivane11::UpgradeDlg = new RecordingUpgradeDlg(Application);
        D()->SetRestartWait([this](int ms) {
            waits.push_back(ms);
            if (onWait)
                onWait();
            sim.device->Advance(static_cast<uint64_t>(ms));
        });
    }
    std::string Image(uint8_t major, uint8_t minor, const char* name) {
        FirmwareImageSpec spec;
        spec.imageSize = kImageBytes;
        spec.major = major;
        spec.minor = minor;
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteFirmwareFile(path, BuildFirmwareImage(spec)));
        return path;
    }
    void Browse(const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        Click(D()->BrowseFileButton);
    }
    // Start, then wait for the worker's last message.
    void StartAndWait() {
        Click(D()->StartButton);
        EXPECT_TRUE(WaitUntil([&] { return !D()->Upgrading(); }, 60000));
    }
    QStringList Memo() const {
        QStringList lines;
        for (int i = 0; i < D()->Memo1->Lines->Count(); ++i)
            lines << D()->Memo1->Lines->Strings(i);
        return lines;
    }
    void InDialog(const std::function<void()>& fn) {
        OpenDialog(w->UpgradeItem, QStringLiteral("TUpgradeDlg"), [&](TForm*) {
            fn();
            if (D()->CloseBtn->Enabled())
                Click(D()->CloseBtn);
        });
    }

    std::vector<int> waits;  // on the worker's thread while it runs
    std::function<void()> onWait;
};

TEST_F(UpgradeTest, UploadsWaitsForTheRestartAndShowsTheNewVersion) {
    Prepare();
    InDialog([&] {
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "2.7");
        EXPECT_FALSE(D()->StartButton->Enabled());
        EXPECT_TRUE(Memo().join("").isEmpty());
        EXPECT_EQ(D()->Gauge1->Progress(), 0);
        Browse(Image(3, 1, "good.bin"));
        ASSERT_EQ(dialogs.files.size(), 1u);
        EXPECT_EQ(dialogs.files[0].title, "Open Image File");
        EXPECT_EQ(dialogs.files[0].filter, "Kestrivane Image File (*.bin)|*.bin|All Files (*.*)|*.*");
        EXPECT_EQ(Memo(), QStringList{"Firmware Version 3.1 loaded"});
        EXPECT_TRUE(D()->StartButton->Enabled());
        EXPECT_TRUE(sim.Requests().empty());  // loading touches no device

        StartAndWait();
        QStringList want = {"text:Upgrading Device...", "progress:5", "progress:10"};
        const int chunks = 33;
        for (int i = 1; i <= chunks; ++i)
            want << QStringLiteral("progress:%1").arg(10 + 80 * i / chunks);  // the last is 90
        want << "progress:90";
        for (int step = 91; step <= 95; ++step)
            want << QStringLiteral("progress:%1").arg(step);
        want << "progress:100"
             << "version:3.1"
             << "done";
        EXPECT_EQ(Messages(), want);
        EXPECT_EQ(Memo(), (QStringList{"Firmware Version 3.1 loaded", "Upgrading Device...",
                                       "Device Upgrade Complete!", "Current Device Version: 3.1"}));
        EXPECT_EQ(D()->Gauge1->Progress(), 100);
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "3.1");
        EXPECT_FALSE(D()->StartButton->Enabled());
        EXPECT_TRUE(D()->BrowseFileButton->Enabled());
        EXPECT_TRUE(D()->CloseBtn->Enabled());
        // Another image loaded offers Start again.
        Browse(dir.File("good.bin"));
        EXPECT_TRUE(D()->StartButton->Enabled());
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(waits, std::vector<int>(5, 3000));
    EXPECT_EQ(Info().value(0), "Version: 3.1");
    EXPECT_EQ(
        sim::seq::Check(sim.device->Trace(), sim::seq::FirmwareUpgrade(kImageBytes, sim::LinkKind::Usb)), "");
    EXPECT_FALSE(w->WorkerRunning());
    EXPECT_TRUE(w->Network1->Enabled());

    // Showing the dialog again drops the image: nothing to start until Browse loads one.
    sim.device->ClearTrace();
    InDialog([&] {
        EXPECT_EQ(D()->FilenameTextEdit->Text(), "");
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "3.1");
        EXPECT_FALSE(D()->StartButton->Enabled());
    });
    EXPECT_TRUE(sim.Requests().empty());
}

// The path names the file whose image Start uploads: it cannot be typed over to name another.
TEST_F(UpgradeTest, ThePathNamesTheImageStartUploads) {
    Prepare();
    const std::string loaded = Image(4, 2, "v42.bin");
    const std::string other = Image(3, 1, "good31.bin");
    InDialog([&] {
        Browse(loaded);
        EXPECT_EQ(Memo(), QStringList{"Firmware Version 4.2 loaded"});
        QLineEdit* path = D()->FilenameTextEdit->LineEdit();
        path->setFocus();
        path->selectAll();
        QTest::keyClicks(path, QString::fromStdString(other));
        EXPECT_EQ(D()->FilenameTextEdit->Text().toStdString(), loaded);
        StartAndWait();
        EXPECT_EQ(Messages().filter(QStringLiteral("version:")), QStringList{"version:4.2"});
    });
}

TEST_F(UpgradeTest, FailuresShowTheirTextAlone) {
    Prepare();
    const std::string good = Image(3, 1, "good.bin");
    const std::string notAnImage = dir.File("notes.bin");
    ASSERT_TRUE(WriteFirmwareFile(notAnImage, {'h', 'e', 'l', 'l', 'o'}));
    InDialog([&] {
        // A file that is no image: its reason; Start then finds no valid image and sends nothing.
        Browse(notAnImage);
        EXPECT_EQ(Memo(), QStringList{"Invalid file format"});
        EXPECT_EQ(D()->FilenameTextEdit->Text().toStdString(), notAnImage);
        StartAndWait();
        EXPECT_EQ(Memo(), QStringList{"No valid image loaded to upgrade device"});
        EXPECT_EQ(Messages(), (QStringList{"text:Upgrading Device...", "clear",
                                           "text:No valid image loaded to upgrade device", "done"}));
        EXPECT_EQ(D()->Gauge1->Progress(), 0);
        EXPECT_TRUE(sim.Requests().empty());
        Messages().clear();

        // The link fails in the middle of the upload: the link's text, the gauge back at 0.
        Browse(good);
        sim::FaultSpec pass;  // the first ten chunks go through
        pass.kind = sim::FaultKind::SplitReply;
        pass.times = 10;
        pass.match = sim::Match::Write;
        pass.number = 2548;
        sim.device->InjectFault(pass);
        sim::FaultSpec fail = pass;
        fail.kind = sim::FaultKind::ResponseCode;
        fail.times = 1;
        fail.param = 0x05;
        sim.device->InjectFault(fail);
        StartAndWait();
        EXPECT_EQ(Memo(), QStringList{"C12 Response Code Error: 0x05"});
        EXPECT_EQ(Messages().mid(Messages().size() - 4),
                  (QStringList{"progress:0", "clear", "text:C12 Response Code Error: 0x05", "done"}));
        EXPECT_EQ(D()->Gauge1->Progress(), 0);
        EXPECT_TRUE(D()->CloseBtn->Enabled());
    });
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(Info().value(0), "Version: 2.7");
    size_t chunks = 0;
    for (const sim::TraceEntry& e : sim.device->Trace())
        chunks += e.kind == sim::TraceKind::Write && e.number == 2548;
    EXPECT_EQ(chunks, 11u);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The image file the dialog offers is the last one that loaded: a file that is no image leaves it.
TEST_F(UpgradeTest, OnlyAnImageThatLoadedMovesTheNameTheFileDialogOffers) {
    Prepare();
    const std::string good = Image(3, 1, "good.bin");
    const std::string notAnImage = dir.File("notes.bin");
    ASSERT_TRUE(WriteFirmwareFile(notAnImage, {'h', 'e', 'l', 'l', 'o'}));
    InDialog([&] {
        Browse(good);
        Browse(notAnImage);
        EXPECT_EQ(Memo(), QStringList{"Invalid file format"});
        Click(D()->BrowseFileButton);  // cancelled
    });
    ASSERT_EQ(dialogs.files.size(), 3u);
    EXPECT_EQ(dialogs.files[1].fileName.toStdString(), good);
    EXPECT_EQ(dialogs.files[2].fileName.toStdString(), good);
}

// A failed upgrade tells the user what to do about it: a device that runs a test refuses to
// begin until the test has been stopped; a TCP link that the device drops before it has confirmed
// the image is a failure.
TEST_F(UpgradeTest, AFailureSaysWhatFailed) {
    Prepare();
    const std::string good = Image(3, 1, "good.bin");
    KvanData& data = *w->Device->GetData();
    data.mf304.SetRequest(0);
    data.mf304.Execute();
    InDialog([&] {
        Browse(good);
        StartAndWait();
        EXPECT_EQ(Memo(),
                  QStringList{"C12 Procedure Response Code Error: 0x03 (the device is running a test: "
                              "stop the test first)"});
    });
    data.mf304.SetRequest(1);
    data.mf304.Execute();

    Click(w->ConnectButton);  // disconnects
    w->SetSocketPort(sim.ServeTcp());
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
    sim::FaultSpec cut;  // the device drops the connection at the third chunk
    cut.kind = sim::FaultKind::TcpClose;
    cut.match = sim::Match::Write;
    cut.skip = 2;
    sim.device->InjectFault(cut);
    InDialog([&] {
        Browse(good);
        StartAndWait();
        // The device's close reaches the program as the end of the stream or, when a request
        // crossed it, as a reset: either way the text says the device ended the link.
        const QStringList memo = Memo();
        ASSERT_EQ(memo.size(), 1);
        EXPECT_TRUE(memo[0] == "Connection closed unexpectedly. Socket Error: 0 (closed by the device)" ||
                    memo[0].contains("Socket Error: 10054 (Connection reset by peer)"))
            << memo[0].toStdString();
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "2.7");
    });
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// Over TCP the device drops the link as it restarts once it has confirmed the image: that is the
// end of an upgrade that succeeded. The dialog says so and that the device restarts, and shows no
// version: the old one is not the device's any more. The window shows the link as lost, without
// the old version line, and the next connect reads the new version.
TEST_F(UpgradeTest, OverTcpTheDevicesCloseAfterConfirmingTheImageEndsASuccessfulUpgrade) {
    Prepare();
    Click(w->ConnectButton);  // disconnects
    w->SetSocketPort(sim.ServeTcp());
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
    sim.device->ClearTrace();
    InDialog([&] {
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "2.7");
        Browse(Image(3, 1, "good.bin"));
        StartAndWait();
        EXPECT_EQ(Messages().mid(Messages().size() - 3), (QStringList{"progress:100", "restarted", "done"}));
        EXPECT_EQ(Memo(), (QStringList{"Firmware Version 3.1 loaded", "Upgrading Device...",
                                       "Device Upgrade Complete!",
                                       "The device is restarting: connect again to read its new version."}));
        EXPECT_EQ(D()->Gauge1->Progress(), 100);
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "");
        EXPECT_EQ(w->Connected, 0);
        EXPECT_EQ(Panel(1), "State: Disconnected");
        EXPECT_TRUE(Info().isEmpty());
    });
    EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
    EXPECT_TRUE(w->ConnectButton->Enabled());
    EXPECT_FALSE(w->UpgradeItem->Enabled());
    EXPECT_FALSE(w->WorkerRunning());
    EXPECT_EQ(waits.size(), 5u);
    int confirmed = 0;  // MF501 answered with status 0: the device took the image
    for (const sim::TraceEntry& e : sim.device->Trace())
        confirmed += e.kind == sim::TraceKind::Procedure && e.number == 2549 && e.status == 0;
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();

    ASSERT_TRUE(WaitUntil([&] { return !sim.tcp->HasClient(); }, 10000));  // listening again
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
    EXPECT_EQ(Info().value(0), "Version: 3.1");
}

// The dialog follows the link. Once an upgrade has ended the link (the device unplugged before the
// upload, or restarted over TCP) the window shows it lost, and nothing uploads while it does, even
// with the device back and an image loaded again: the image object would open a closed link for
// the upload. Connected again, a loaded image offers Start.
TEST_F(UpgradeTest, NothingIsUploadedWhileTheWindowShowsTheLinkLost) {
    Prepare();
    const std::string good = Image(3, 1, "good.bin");
    const uint16_t port = sim.ServeTcp();
    w->SetSocketPort(port);
    struct Case {
        const char* name;
        int type;
        const char* text;
        std::function<void()> gone, back;
    } cases[] = {
        {"USB device removed", 0, "", [&] { sim.device->SetUsbRemoved(true); },
         [&] { sim.device->SetUsbRemoved(false); }},
        {"restarted over TCP", 2, "127.0.0.1", [] {},
         [&] { EXPECT_TRUE(WaitUntil([&] { return !sim.tcp->HasClient(); }, 30000)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (w->Connected == 1)
            Click(w->ConnectButton);  // disconnects
        // A TCP port listens again only a while after its last client has gone.
        c.back();
        ConnectWith(c.type, QString::fromLatin1(c.text));
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        InDialog([&] {
            Browse(good);
            c.gone();
            StartAndWait();
            EXPECT_EQ(w->Connected, 0);
            EXPECT_FALSE(D()->StartButton->Enabled());

            c.back();
            sim.device->ClearTrace();
            Browse(good);
            EXPECT_EQ(Memo(), QStringList{"Firmware Version 3.1 loaded"});
            EXPECT_FALSE(D()->StartButton->Enabled());
            D()->StartUpgradeClick(D()->StartButton);
            EXPECT_TRUE(WaitUntil([&] { return !D()->Upgrading(); }, 60000));
            EXPECT_TRUE(sim.device->Trace().empty()) << sim.device->Trace().size();
            EXPECT_EQ(Memo(), QStringList{"Firmware Version 3.1 loaded"});
            EXPECT_EQ(w->Connected, 0);
        });
        EXPECT_TRUE(WaitUntil([&] { return !sim.device->IsLinkOpen(); }, 30000));

        ConnectWith(c.type, QString::fromLatin1(c.text));
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        InDialog([&] {
            Browse(good);
            EXPECT_TRUE(D()->StartButton->Enabled());
        });
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

class RefusingDevice : public UpgradeTest {
protected:
    RefusingDevice() : UpgradeTest(true) {}
};

TEST_F(RefusingDevice, AnImageTheDeviceRefusesSaysSo) {
    Prepare();
    InDialog([&] {
        Browse(Image(3, 1, "good.bin"));
        StartAndWait();
        EXPECT_EQ(Memo(), QStringList{"Invalid image detected"});
        EXPECT_EQ(Messages().mid(Messages().size() - 4),
                  (QStringList{"progress:0", "clear", "text:Invalid image detected", "done"}));
        EXPECT_EQ(D()->Gauge1->Progress(), 0);
        EXPECT_EQ(D()->TextEditCurrentVersion->Text(), "2.7");
    });
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(Info().value(0), "Version: 2.7");
}

TEST_F(UpgradeTest, WhileTheWorkerRunsTheWindowHoldsBackAndDoesNotClose) {
    Prepare();
    w->UpdateTimer->SetEnabled(true);  // the auto refresh was on
    std::atomic<bool> restarting{false};
    std::atomic<bool> release{false};
    onWait = [&] {
        if (restarting.exchange(true))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // A user closes the window through the window system (its title bar's close box, Alt+F4).
    QWindow* window = w->Peer()->windowHandle();
    ASSERT_NE(window, nullptr);
    InDialog([&] {
        Browse(Image(3, 2, "good.bin"));
        Click(D()->StartButton);
        ASSERT_TRUE(WaitUntil([&] { return restarting.load(); }, 30000));
        EXPECT_TRUE(w->WorkerRunning());
        sim.device->ClearTrace();
        Tick(w->UpdateTimer);  // the auto refresh reads nothing meanwhile
        EXPECT_TRUE(sim.Requests().empty());
        for (TMenuItem* item : {w->Network1, w->TestMenu, w->UpgradeItem, w->Calibration1, w->LoadData1})
            EXPECT_FALSE(item->Enabled()) << item->Name().toStdString();
        EXPECT_FALSE(w->ConnectButton->Enabled());
        EXPECT_FALSE(w->UpdateButton->Enabled());
        EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
        EXPECT_FALSE(D()->StartButton->Enabled());
        EXPECT_FALSE(D()->CloseBtn->Enabled());
        // Nothing offers a second start: Browse is off, and the path only Browse changes.
        EXPECT_FALSE(D()->BrowseFileButton->Enabled());
        EXPECT_TRUE(D()->FilenameTextEdit->ReadOnly());
        // The upgrade dialog is modal: a user's close of the main window does not reach the window.
        // It stays, nothing asks, the upgrade goes on.
        window->close();
        EXPECT_TRUE(w->Peer()->isVisible());
        EXPECT_TRUE(D()->Peer()->isVisible());
        EXPECT_FALSE(Application->Terminated());
        EXPECT_NE(w->Device, nullptr);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_TRUE(D()->Upgrading());
        // A close from code is refused, without a word: the facade outlives the worker.
        w->Close();
        EXPECT_FALSE(Application->Terminated());
        EXPECT_NE(w->Device, nullptr);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();

        // The close box waits for the worker; its messages come afterwards.
        release = true;
        CloseBox(D());
    });
    EXPECT_FALSE(D()->Visible());
    ASSERT_TRUE(WaitUntil([&] { return Info().value(0) == "Version: 3.2"; }, 30000));
    EXPECT_FALSE(D()->Upgrading());
    EXPECT_FALSE(w->WorkerRunning());
    EXPECT_TRUE(w->UpdateTimer->Enabled());
    EXPECT_TRUE(w->Network1->Enabled());
    EXPECT_TRUE(w->ConnectButton->Enabled());
    EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    EXPECT_EQ(D()->Memo1->Lines->Strings(D()->Memo1->Lines->Count() - 1), "Current Device Version: 3.2");
    EXPECT_EQ(waits.size(), 5u);

    // Now the user's close closes the program.
    w->UpdateTimer->SetEnabled(false);
    window->close();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Application->Terminated());
}

}  // namespace
