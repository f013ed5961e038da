// The firmware upgrade from the Device page against the simulated device over the in-process USB
// driver: the image chosen, the upload with its progress, the device's restart (the waits move the
// device's clock instead of sleeping) and the version it comes back with, and the failures.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "app_test_support.h"
#include "device/firmware_image.h"
#include "device_page.h"
#include "sim/sequences.h"
#include "support/firmware_image_builder.h"
#include "upgrade_dialog.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::DevicePage;

constexpr size_t kImageBytes = 65520;  // 33 chunks on the wire
constexpr int kChunks = 33;

std::shared_ptr<sim::SimDevice> Device(uint32_t rebootMs, bool otherKey) {
    sim::SimConfig config;
    config.eraseMs = 0;
    config.rebootMs = rebootMs;
    if (otherKey) {
        std::array<uint8_t, 16> key{};
        key.fill(0x5A);
        config.firmwareKey = key;  // the device checks with a key of its own
    }
    return std::make_shared<sim::SimDevice>(config);
}

// Watches for the upgrade dialog being shown and records every value its progress bar takes.
class DialogWatcher : public QObject {
public:
    DialogWatcher() { qApp->installEventFilter(this); }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<kestrivane::UpgradeDialog*>(watched)) {
                ++shown;
                title = dialog->windowTitle();
                this->dialog.store(dialog);
                values.push_back(dialog->GetForm().progressBar->value());
                connect(dialog->GetForm().progressBar, &QProgressBar::valueChanged, this, [this](int value) {
                    values.push_back(value);
                    lastShown.store(value);
                });
            }
        }
        return false;
    }

    int shown = 0;
    QString title;
    std::vector<int> values;
    std::atomic<int> lastShown{0};
    std::atomic<QObject*> dialog{nullptr};
};

class UpgradeTest : public AppTest {
protected:
    explicit UpgradeTest(uint32_t rebootMs = 3000, bool otherKey = false) : sim(Device(rebootMs, otherKey)) {
        // The device restarts on its own clock: each wait moves it on instead of sleeping.
        Page()->SetUpgradeWait([this](int ms) {
            waits.push_back(ms);
            if (onWait)
                onWait();
            sim.device->Advance(static_cast<uint64_t>(ms));
        });
    }

    DevicePage* Page() const { return window->GetDevicePage(); }
    const DevicePage::Form& F() const { return Page()->GetForm(); }

    std::string Image(uint8_t major, uint8_t minor, const char* name, bool otherKey = false) {
        FirmwareImageSpec spec;
        spec.imageSize = kImageBytes;
        spec.major = major;
        spec.minor = minor;
        if (otherKey)
            spec.key.fill(0x33);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteFirmwareFile(path, BuildFirmwareImage(spec)));
        return path;
    }
    void Browse(const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        F().browsePushButton->click();
    }
    void Connect() {
        apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join('|').toStdString();
        sim.device->ClearTrace();
        dialogs.Clear();
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
    DialogWatcher watcher;
    std::vector<int> waits;  // touched on the worker's thread while the dialog runs
    std::function<void()> onWait;
};

TEST_F(UpgradeTest, UploadsWithMovingProgressAndShowsTheRestartedDevicesVersion) {
    EXPECT_EQ(F().versionValueLabel->text(), "");
    Browse(Image(3, 1, "good.bin"));
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].caption, "Open Image File");
    EXPECT_EQ(dialogs.files[0].directory, "");
    EXPECT_EQ(dialogs.files[0].filter, "Kestrivane Image File (*.bin)");
    EXPECT_EQ(F().upgradeInfoLabel->text(),
              "Firmware Version 3.1 loaded. Push 'Start' to perform the upgrade.");
    EXPECT_FALSE(F().startPushButton->isEnabled());  // browsing works without a device; Start does not
    Connect();
    EXPECT_EQ(F().versionValueLabel->text(), "2.7");

    // Half-way through the transfer the device waits until the window has shown progress from
    // it: the bar must move while the image is still going out, not only at its end.
    std::atomic<int> writes{0};
    std::atomic<bool> movedDuringTransfer{false};
    sim.device->SetTraceSink([&](const sim::TraceEntry& e) {
        if (e.kind != sim::TraceKind::Write || e.number != sim::kMT500 || ++writes != kChunks / 2)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (watcher.lastShown.load() <= 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        movedDuringTransfer = watcher.lastShown.load() > 10;
    });

    F().startPushButton->click();  // runs the dialog until the upgrade has ended
    sim.device->SetTraceSink(nullptr);

    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(watcher.title, "Upgrading Device");
    EXPECT_TRUE(movedDuringTransfer);
    // 0 as shown, then 5 and 10 before the first chunk, a step after each chunk up to 90, one step
    // for each of the five waits of the restart, and 100.
    std::vector<int> want = {0, 5, 10};
    for (int i = 1; i <= kChunks; ++i)
        want.push_back(10 + 80 * i / kChunks);  // the last is 90
    for (int step = 91; step <= 95; ++step)
        want.push_back(step);
    want.push_back(100);
    EXPECT_EQ(watcher.values, want);
    EXPECT_EQ(waits, std::vector<int>(5, 3000));

    EXPECT_EQ(F().upgradeInfoLabel->text(), "Device Upgrade Complete. Current version: 3.1");
    EXPECT_EQ(F().versionValueLabel->text(), "3.1");  // without a reconnect
    EXPECT_EQ(
        sim::seq::Check(sim.device->Trace(), sim::seq::FirmwareUpgrade(kImageBytes, sim::LinkKind::Usb)), "");
    EXPECT_TRUE(window->GetConnection()->IsConnected());
}

TEST_F(UpgradeTest, CancelWaitsForTheUpgradeAndKeepsItWhenItCompleted) {
    Browse(Image(3, 2, "good.bin"));
    Connect();
    // During the restart the user presses Cancel, which cannot stop the worker: the worker holds
    // its first wait until the button has been clicked on the GUI thread.
    std::atomic<bool> restarting{false};
    std::atomic<bool> cancelled{false};
    onWait = [&] {
        if (restarting.exchange(true))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cancelled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<kestrivane::UpgradeDialog*>(watcher.dialog.load());
        if (!restarting || cancelled || !dialog)
            return;
        cancelled = true;  // lets the worker go on: the click below waits until it has ended
        dialog->GetForm().buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    cancel.start(1);
    F().startPushButton->click();
    cancel.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(waits.size(), 5u);
    EXPECT_EQ(watcher.values.back(), 100);
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Device Upgrade Complete. Current version: 3.2");

    // Start again with the image still loaded.
    sim.device->ClearTrace();
    onWait = nullptr;
    F().startPushButton->click();
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Device Upgrade Complete. Current version: 3.2");
    EXPECT_EQ(
        sim::seq::Check(sim.device->Trace(), sim::seq::FirmwareUpgrade(kImageBytes, sim::LinkKind::Usb)), "");
}

TEST_F(UpgradeTest, BrowseFailuresAndStartWithoutAValidImage) {
    Connect();
    F().startPushButton->click();
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Error: No valid image loaded to upgrade device");
    EXPECT_TRUE(sim.device->Trace().empty());

    const std::string foreign = Image(3, 1, "foreign.bin", true);
    Browse(foreign);
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Invalid image");
    EXPECT_EQ(F().upgradeFileLineEdit->text(), QString::fromStdString(foreign));
    F().startPushButton->click();
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Error: No valid image loaded to upgrade device");

    const std::string notAnImage = m_dir.File("notes.bin");
    ASSERT_TRUE(WriteFirmwareFile(notAnImage, {'h', 'e', 'l', 'l', 'o'}));
    Browse(notAnImage);
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Invalid file format");

    // A cancelled Browse changes nothing: the path and the text of the image loaded last stay, and
    // that image is what Start sends.
    const std::string good = Image(4, 0, "good.bin");
    Browse(good);
    F().browsePushButton->click();  // cancelled
    EXPECT_EQ(F().upgradeFileLineEdit->text(), QString::fromStdString(good));
    EXPECT_EQ(F().upgradeInfoLabel->text(),
              "Firmware Version 4.0 loaded. Push 'Start' to perform the upgrade.");
    F().upgradeFileLineEdit->setText(QString::fromStdString(foreign));  // typed by hand: ignored
    F().startPushButton->click();
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Device Upgrade Complete. Current version: 4.0");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
}

// A failed upgrade tells the user what to do about it: a device that runs a test refuses to
// begin until the test has been stopped, and stays connected; a TCP link that the device drops
// before it has confirmed the image is a failure, and the link shows as lost.
TEST_F(UpgradeTest, AFailureSaysWhatFailed) {
    struct Case {
        const char* name;
        bool tcp;
        bool testRunning;
        QString info;
    } cases[] = {
        {"test running", false, true,
         "Error: C12 Procedure Response Code Error: 0x03 (the device is running a test: stop the test "
         "first)"},
        {"link cut during the upload", true, false,
         "Error: Connection closed unexpectedly. Socket Error: 0 (closed by the device)"},
    };
    Browse(Image(3, 1, "good.bin"));
    const uint16_t port = sim.ServeTcp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tcp)
            apptest::ConnectWith(*window, 2, "127.0.0.1", port);
        else
            apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join('|').toStdString();
        dialogs.Clear();
        KvanData& data = *window->GetKvan()->GetData();
        if (c.testRunning) {
            data.mf304.SetRequest(0);
            data.mf304.Execute();
        }
        if (c.tcp) {
            sim::FaultSpec cut;  // the device drops the connection at the third chunk
            cut.kind = sim::FaultKind::TcpClose;
            cut.match = sim::Match::Write;
            cut.skip = 2;
            sim.device->InjectFault(cut);
        }
        F().startPushButton->click();
        const QString info = F().upgradeInfoLabel->text();
        // The device's close reaches the program as the end of the stream or, when a request
        // crossed it, as a reset: either way the text says the device ended the link.
        EXPECT_TRUE(info == c.info || (c.tcp && info.startsWith("Error: ") &&
                                       info.contains("Socket Error: 10054 (Connection reset by peer)")))
            << info.toStdString();
        EXPECT_TRUE(waits.empty());
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
        if (c.testRunning) {
            data.mf304.SetRequest(1);
            data.mf304.Execute();
        }
        EXPECT_EQ(window->GetConnection()->IsConnected(), !c.tcp);
        EXPECT_EQ(F().versionValueLabel->text(), c.tcp ? "" : "2.7");
        window->GetConnection()->Disconnect();
    }
}

// Over TCP the device drops the link as it restarts once it has confirmed the image: that is the
// end of an upgrade that succeeded. The page says so and that the device restarts, shows no
// version (the old one is not the device's any more) and the link as lost; connecting again shows
// the new version.
TEST_F(UpgradeTest, OverTcpTheDevicesCloseAfterConfirmingTheImageEndsASuccessfulUpgrade) {
    Browse(Image(3, 1, "good.bin"));
    const uint16_t port = sim.ServeTcp();
    apptest::ConnectWith(*window, 2, "127.0.0.1", port);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join('|').toStdString();
    ASSERT_EQ(F().versionValueLabel->text(), "2.7");
    sim.device->ClearTrace();
    dialogs.Clear();

    F().startPushButton->click();
    EXPECT_EQ(watcher.values.back(), 100);
    EXPECT_EQ(waits, std::vector<int>(5, 3000));
    EXPECT_EQ(F().upgradeInfoLabel->text(),
              "Device Upgrade Complete. The device is restarting: connect again to read its new version.");
    EXPECT_EQ(F().versionValueLabel->text(), "");
    EXPECT_FALSE(window->GetConnection()->IsConnected());
    EXPECT_EQ(window->GetConnection()->ConnectButton()->text(), "Connect");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    const auto confirmed = sim.Entries(sim::TraceKind::Procedure, sim::kMF501);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].status, 0);

    // The device listens again once it is back from its restart.
    ASSERT_TRUE(WaitFor([&] {
        dialogs.Clear();
        apptest::ConnectWith(*window, 2, "127.0.0.1", port);
        return window->GetConnection()->IsConnected();
    }));
    EXPECT_EQ(F().versionValueLabel->text(), "3.1");
}

class RefusingDevice : public UpgradeTest {
protected:
    RefusingDevice() : UpgradeTest(3000, true) {}
};

TEST_F(RefusingDevice, AnImageUnderAnotherKeyIsRefusedWithTheDevicesReason) {
    Browse(Image(3, 1, "good.bin"));
    Connect();
    F().startPushButton->click();
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Error: Invalid image detected");
    EXPECT_EQ(watcher.values.back(), 0);  // the upload reports 0 when it fails
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(F().versionValueLabel->text(), "2.7");
    EXPECT_TRUE(dialogs.messages.empty());
}

// The image goes over, but the device is not back when the waits are over.
class SlowRestart : public UpgradeTest {
protected:
    SlowRestart() : UpgradeTest(60000, false) {}
};

// A device that does not answer is shown as a lost link.
TEST_F(SlowRestart, AnIdentificationThatDoesNotComeBackIsAFailure) {
    Browse(Image(3, 1, "good.bin"));
    Connect();
    window->GetKvan()->GetProtocol()->SetTimeout(100);
    F().startPushButton->click();
    EXPECT_EQ(waits.size(), 5u);
    EXPECT_TRUE(F().upgradeInfoLabel->text().startsWith("Error: "));
    EXPECT_GT(F().upgradeInfoLabel->text().size(), 7);
    EXPECT_EQ(watcher.values.back(), 95);
    EXPECT_FALSE(window->GetConnection()->IsConnected());
    EXPECT_EQ(F().versionValueLabel->text(), "");
}

}  // namespace
