// The Device page against the simulated device: identification, network settings and status,
// calibrations and the voltage range, as the device sees them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app_test_support.h"
#include "device_page.h"
#include "extended_tab_widget.h"
#include "ip_ctrl.h"
#include "sim/sequences.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using apptest::SimHarness;
using kestrivane::DevicePage;

// Builds the simulated device that each fixture talks to: a serial number, the fixture name "Bench
// A" and a calibration policy. The default policy is Ranges. Subclasses pass another serial or the
// RejectAll policy through the fixture constructor.
std::shared_ptr<sim::SimDevice> Device(const std::string& serial = "KV2-000123",
                                       sim::CalibrationPolicy calibration = sim::CalibrationPolicy::Ranges) {
    sim::SimConfig config;
    config.serialNumber = serial;
    config.fixtureName = "Bench A";
    config.calibration = calibration;
    return std::make_shared<sim::SimDevice>(config);
}

// Reads the four octet edits of an address editor and joins their texts with dots. An editor whose
// octets are all empty gives "...", which is what the disconnected page must show.
QString Octets(kestrivane::IPCtrl* editor) {
    QStringList octets;
    for (int i = 0; i < 4; ++i)
        octets << editor->Octet(i)->text();
    return octets.join('.');
}

// Members initialise in declaration order, so sim exists before MakeWindow builds the window that
// connects to it.
class DevicePageTest : public AppTest {
protected:
    // Subclasses hand in a differently configured device here. The default is the Ranges device
    // with serial KV2-000123.
    explicit DevicePageTest(std::shared_ptr<sim::SimDevice> device = Device()) : sim(std::move(device)) {}

    DevicePage* Page() const { return window->GetDevicePage(); }
    // The form's fields are the page's widgets, so tests drive them directly (click, setText,
    // setCurrentIndex) as a user would.
    const DevicePage::Form& F() const { return Page()->GetForm(); }

    void Connect() {
        ConnectWith(*window, 0);
        // A fatal assertion in a helper only returns from the helper. On failure it prints every
        // message box text joined by '|', so the connect error is visible.
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join('|').toStdString();
    }
    // Connects, then forgets what connecting asked and showed.
    void ConnectQuietly() {
        Connect();
        // Dropping the connect traffic and boxes leaves later Requests(), Procedures() and dialogs
        // checks seeing only what the test itself caused.
        sim.device->ClearTrace();
        dialogs.Clear();
    }
    // The same connect button toggles, so clicking it while connected disconnects; the tests call
    // this only when connected.
    void Disconnect() { window->GetConnection()->ConnectButton()->click(); }

    std::vector<uint8_t> Table(uint16_t table) const { return sim.device->TableBytes(table); }
    // Only the procedure calls with this number, in the order the device received them.
    std::vector<sim::TraceEntry> Procedures(uint16_t number) const {
        return sim.Entries(sim::TraceKind::Procedure, number);
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
};

TEST_F(DevicePageTest, StartsDisconnectedWithTheFormsTexts) {
    EXPECT_EQ(Page()->objectName(), "DevicePage");
    EXPECT_EQ(F().upgradeInfoLabel->text(), "Select an image file.");
    EXPECT_EQ(F().tabWidget->currentWidget(), F().networkTab);
    EXPECT_EQ(F().tabWidget->tabText(1), "Calibration");
    EXPECT_EQ(F().addressTypeCB->count(), 2);
    EXPECT_EQ(F().addressTypeCB->itemText(1), "Dynamic");
    EXPECT_EQ(F().voltageComboBox->itemText(1), "0 - 10V Range");
    EXPECT_EQ(F().lowRangeCalEdit->text(), "250");
    EXPECT_EQ(F().voltageHighCalEdit->text(), "5000");
    EXPECT_FALSE(F().picture->pixmap(Qt::ReturnByValue).isNull());
    // Before any connect, all nine of these must be off. The streamed object name tells which
    // control failed.
    for (QWidget* control : std::initializer_list<QWidget*>{
             F().configureButton, F().startPushButton, F().offsetCalButton, F().revertcalButton,
             F().enableSlopeCB, F().refreshButton, F().voltageComboBox, F().lowRangeCalButton,
             F().voltageHighCalButton})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Browsing for an image and typing network settings need no device, so these stay enabled.
    EXPECT_TRUE(F().browsePushButton->isEnabled());
    EXPECT_TRUE(F().hostNameEdit->isEnabled());
}

// A serial number that fills its 16 bytes has no NUL; the page shows all 16 and nothing after.
class SixteenByteSerial : public DevicePageTest {
protected:
    // "KV2-0001234567XY" is exactly 16 characters. The page must therefore stop at the field's
    // size rather than at a terminator.
    SixteenByteSerial() : DevicePageTest(Device("KV2-0001234567XY")) {}
};

TEST_F(SixteenByteSerial, ConnectReadsTheSixTablesAndFillsThePage) {
    // Byte 16 of MT301 holds the range index; 1 matches the combo's "0 - 10V Range" item.
    ASSERT_TRUE(sim.device->Poke(sim::kMT301, 16, {1}));  // the device is in its 10 V range
    Connect();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    // The six reads, and no voltage range sent back although the combo showed another range; then
    // the Status page's reads.
    sim::seq::Sequence expected = sim::seq::DevicePageRead(false);
    for (const auto& step : sim::seq::RemoteConnect())
        expected.push_back(step);
    // Check returns an empty string when the trace matches the expected sequence, and otherwise a
    // description of the first difference.
    EXPECT_EQ(sim::seq::Check(sim.device->Trace(), expected), "");
    // Showing the device's range in the combo at connect must not send MF307 back to the device.
    EXPECT_TRUE(Procedures(sim::kMF307).empty());
    // The combo follows the device's byte, set to 1 above, rather than its own initial item.
    EXPECT_EQ(F().voltageComboBox->currentIndex(), 1);

    EXPECT_EQ(F().serialNumberValueLabel->text(), "KV2-0001234567XY");
    EXPECT_EQ(F().fixtureNameLineEdit->text(), "Bench A");
    EXPECT_EQ(F().versionValueLabel->text(), "2.7");
    EXPECT_EQ(Octets(Page()->IpAddressEditor()), "192.168.1.20");
    EXPECT_EQ(Octets(Page()->SubnetMaskEditor()), "255.255.255.0");
    EXPECT_EQ(Octets(Page()->GatewayEditor()), "192.168.1.1");
    EXPECT_EQ(Octets(Page()->TimeServerEditor()), "0.0.0.0");
    EXPECT_EQ(F().hostNameEdit->text(), "kestrivane");
    EXPECT_EQ(F().addressTypeCB->currentIndex(), 0);
    EXPECT_EQ(F().dhcpStatusLabel->text(), "Static");
    EXPECT_EQ(F().ipAddrLabel->text(), "192.168.1.20");
    EXPECT_EQ(F().subnetLabel->text(), "255.255.255.0");
    EXPECT_EQ(F().gatewayLabel->text(), "192.168.1.1");
    for (QWidget* control : std::initializer_list<QWidget*>{
             F().configureButton, F().startPushButton, F().offsetCalButton, F().revertcalButton,
             F().enableSlopeCB, F().refreshButton, F().voltageComboBox})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // The slope calibration buttons stay off until the enable-slope box is ticked, as the click
    // below shows for the high voltage one.
    EXPECT_FALSE(F().lowRangeCalButton->isEnabled());

    // Disconnected: empty and disabled, but the network edits can still be typed in.
    F().enableSlopeCB->click();
    EXPECT_TRUE(F().voltageHighCalButton->isEnabled());
    // After disconnect, the read values are emptied and the slope box unticked. The voltage combo
    // keeps the index read from the device.
    Disconnect();
    EXPECT_EQ(F().serialNumberValueLabel->text(), "");
    EXPECT_EQ(F().fixtureNameLineEdit->text(), "");
    EXPECT_EQ(F().versionValueLabel->text(), "");
    EXPECT_EQ(Octets(Page()->IpAddressEditor()), "...");
    EXPECT_EQ(F().hostNameEdit->text(), "");
    EXPECT_EQ(F().ipAddrLabel->text(), "");
    EXPECT_FALSE(F().configureButton->isEnabled());
    EXPECT_FALSE(F().refreshButton->isEnabled());
    EXPECT_FALSE(F().enableSlopeCB->isChecked());
    EXPECT_FALSE(F().voltageHighCalButton->isEnabled());
    EXPECT_TRUE(F().hostNameEdit->isEnabled());
    EXPECT_EQ(F().voltageComboBox->currentIndex(), 1);  // kept
}

TEST_F(DevicePageTest, ConfigureWritesTheNetworkTablesOnlyAndRefreshShowsTheStatus) {
    // Bytes after the host name's NUL, which a write keeps as read.
    ASSERT_TRUE(sim.device->Poke(sim::kMT101, 13, {'o', 'l', 'd', 0, 'T', 'A', 'I', 'L'}));
    ASSERT_TRUE(sim.device->Poke(sim::kMT110, 0, {1, 10, 0, 0, 9, 0xAA}));
    ConnectQuietly();
    F().fixtureNameLineEdit->setText("Renamed");
    F().addressTypeCB->setCurrentIndex(1);
    Page()->IpAddressEditor()->Octet(2)->clear();  // an empty octet is 0
    const unsigned char timeServer[4] = {10, 0, 0, 1};
    Page()->TimeServerEditor()->SetAddress(timeServer);
    F().hostNameEdit->clear();
    F().configureButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    // Exactly two writes, with no request for the renamed fixture.
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2149", "write 2158"}));  // no fixture name

    const auto network = Table(sim::kMT101);
    // Byte 0 follows the address type combo, which was set to index 1 ("Dynamic").
    EXPECT_EQ(network[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(network.begin() + 1, network.begin() + 13),
              (std::vector<uint8_t>{192, 168, 0, 20, 255, 255, 255, 0, 192, 168, 1, 1}));
    EXPECT_EQ(network[13], 0);
    EXPECT_EQ(std::string(network.begin() + 14, network.begin() + 20), std::string("ld\0TAI", 6));
    // Ports are little-endian 16-bit values that Configure carries over unchanged. 8080 is 0x1F90,
    // so byte 87 holds 0x90 and byte 88 holds 0x1F.
    EXPECT_EQ(network[85] | network[86] << 8, 80);  // the ports as read
    EXPECT_EQ(network[87] | network[88] << 8, 8080);
    const auto time = Table(sim::kMT110);
    EXPECT_EQ(std::vector<uint8_t>(time.begin(), time.begin() + 6),
              (std::vector<uint8_t>{1, 10, 0, 0, 1, 0xAA}));

    // DHCP: initialising, then allocated.
    F().refreshButton->click();
    EXPECT_EQ(F().dhcpStatusLabel->text(), "Initializing");
    sim.device->Advance(sim.device->Config().dhcpMs);
    F().refreshButton->click();
    EXPECT_EQ(F().dhcpStatusLabel->text(), "Allocated");
    EXPECT_EQ(F().ipAddrLabel->text(), "192.168.1.57");
    // A state the page does not know leaves the text as it was; the addresses still change.
    ASSERT_TRUE(sim.device->Poke(sim::kMT102, 0, {3, 10, 1, 2, 3}));
    F().refreshButton->click();
    EXPECT_EQ(F().dhcpStatusLabel->text(), "Allocated");
    EXPECT_EQ(F().ipAddrLabel->text(), "10.1.2.3");
    EXPECT_TRUE(dialogs.messages.empty());

    // The device's fixture name comes back at the next connect.
    Disconnect();
    Connect();
    EXPECT_EQ(F().fixtureNameLineEdit->text(), "Bench A");
}

// The fixture name is the device's and is never written: it is shown, but typing over it changes
// nothing (keys go through the window, as the window system delivers them; the host name beside it
// takes the same keys).
TEST_F(DevicePageTest, TheFixtureNameIsShownReadOnly) {
    window->show();
    window->activateWindow();
    // Keys sent to the window handle reach only the focused widget of an active window, so the
    // test waits up to 20 s for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 20000));
    ConnectQuietly();
    // Index 3 of the page container shows the Device page, so its edits can take focus.
    window->GetPageContainer()->setCurrentIndex(3);  // the Device page
    // Types X and Y at the end, then three backspaces. The net effect is one original character
    // removed, so "kestrivane" becomes "kestrivan" where typing is allowed.
    auto type = [&](QLineEdit* edit) {
        edit->setFocus();
        edit->end(false);
        for (Qt::Key key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace})
            QTest::keyClick(window->windowHandle(), key);
    };
    type(F().hostNameEdit);
    ASSERT_EQ(F().hostNameEdit->text(), "kestrivan");
    type(F().fixtureNameLineEdit);
    EXPECT_EQ(F().fixtureNameLineEdit->text(), "Bench A");
    EXPECT_TRUE(F().fixtureNameLineEdit->isReadOnly());
}

TEST_F(DevicePageTest, AHostNameLongerThanItsFieldIsCutAtACharacterBoundary) {
    ConnectQuietly();
    // Lifts the edit's own length limit so the full 80-byte text reaches the write and the page's
    // own cut is what gets tested.
    F().hostNameEdit->setMaxLength(200);
    F().hostNameEdit->setText(QString(40, QChar(0x00e9)));  // 80 bytes of UTF-8
    F().configureButton->click();
    const auto network = Table(sim::kMT101);
    // fromUtf8 on a char pointer reads up to the NUL. 35 'é' characters are 70 bytes at offsets 13
    // to 82, so no half character is left.
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(&network[13])), QString(35, QChar(0x00e9)));
    // The NUL lands at offset 83, right after the last whole character.
    EXPECT_EQ(network[83], 0);
    // The port bytes after the host name field are untouched by the long name.
    EXPECT_EQ(network[85] | network[86] << 8, 80);
}

TEST_F(DevicePageTest, FailuresGiveOneMessageEach) {
    // One failing read at connect: one box, the reads after it skipped, the page connected, and
    // Configure kept from writing tables that were not read from this device.
    sim.device->InjectFault(
        sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT101});
    Connect();
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "Errors reading config");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(sim.Entries(sim::TraceKind::Read, sim::kMT102).empty());
    EXPECT_TRUE(sim.Entries(sim::TraceKind::Read, sim::kMT301).empty());
    // The serial number was read before the failing table, so it is still shown.
    EXPECT_EQ(F().serialNumberValueLabel->text(), "KV2-000123");
    EXPECT_TRUE(F().refreshButton->isEnabled());
    // Configure would write network tables, and the network table was not read from this device.
    // It is enabled again only after a clean reconnect.
    EXPECT_FALSE(F().configureButton->isEnabled());
    Disconnect();
    dialogs.Clear();
    ConnectQuietly();
    EXPECT_TRUE(F().configureButton->isEnabled());

    sim.device->InjectFault(
        sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT102});
    // The device now holds 10.9.9.9. Because the refresh read fails, the label must keep the
    // address read earlier.
    ASSERT_TRUE(sim.device->Poke(sim::kMT102, 1, {10, 9, 9, 9}));
    F().refreshButton->click();
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Error reading status"});
    EXPECT_EQ(F().ipAddrLabel->text(), "192.168.1.20");  // what was read before

    dialogs.Clear();
    sim.device->ClearTrace();
    // A write fault on MT101. Configure stops at the first failed write, so the second table is
    // never requested.
    sim.device->InjectFault(
        sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Write, sim::kMT101});
    F().configureButton->click();
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Error writing config"});
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2149"}));  // MT110 not written
}

// Each calibration sends its procedure with the typed reference in the device's unit, accepts the
// bounds of its range and refuses anything else before the device hears of it.
TEST_F(DevicePageTest, SlopeCalibrationsSendTheReferenceInDeviceUnits) {
    ConnectQuietly();
    F().enableSlopeCB->click();
    // The typed reference is scaled to the device's unit and rounded. Low current is multiplied by
    // 1000: "12.3456" gives 12345.6, rounded to 12346. High current is multiplied by 1,000,000:
    // "2000" gives 2,000,000,000, still under the int32 limit of 2,147,483,647. Voltage is
    // multiplied by 1000.
    const struct {
        QPushButton* button;
        QLineEdit* edit;
        const char* text;
        int command;          // -1: refused with "Input Error"
        int32_t value;        // sent
        const char* message;  // the range text when refused
    } cases[] = {
        {F().lowRangeCalButton, F().lowRangeCalEdit, "250", 1, 250000, nullptr},
        {F().lowRangeCalButton, F().lowRangeCalEdit, "10", 1, 10000, nullptr},
        {F().lowRangeCalButton, F().lowRangeCalEdit, "2000", 1, 2000000, nullptr},
        {F().lowRangeCalButton, F().lowRangeCalEdit, "12.3456", 1, 12346, nullptr},  // rounded
        {F().lowRangeCalButton, F().lowRangeCalEdit, "9.999", -1, 0,
         "Reference current must be a number between 10 and 2000"},
        {F().lowRangeCalButton, F().lowRangeCalEdit, "", -1, 0,
         "Reference current must be a number between 10 and 2000"},
        {F().lowRangeCalButton, F().lowRangeCalEdit, "-", -1, 0,
         "Reference current must be a number between 10 and 2000"},
        {F().highRangeCalButton, F().highRangeCalEdit, "10", 3, 10000000, nullptr},
        {F().highRangeCalButton, F().highRangeCalEdit, "1", 3, 1000000, nullptr},
        {F().highRangeCalButton, F().highRangeCalEdit, "2000", 3, 2000000000, nullptr},
        {F().highRangeCalButton, F().highRangeCalEdit, "2000.001", -1, 0,
         "Reference current must be a number between 1 and 2000"},
        {F().voltageLowCalButton, F().voltageLowCalEdit, "2500", 4, 2500000, nullptr},
        {F().voltageLowCalButton, F().voltageLowCalEdit, "100", 4, 100000, nullptr},
        {F().voltageLowCalButton, F().voltageLowCalEdit, "99.999", -1, 0,
         "Reference voltage must be a number between 100 and 5000"},
        {F().voltageLowCalButton, F().voltageLowCalEdit, "5000.5", -1, 0,
         "Reference voltage must be a number between 100 and 5000"},
        {F().voltageHighCalButton, F().voltageHighCalEdit, "10000", 5, 10000000, nullptr},
        {F().voltageHighCalButton, F().voltageHighCalEdit, "1,5", -1, 0,
         "Reference voltage must be a number between 100 and 10000"},
    };
    // Each case starts with an empty trace and no boxes, so a refusal is proven by no MF302 being
    // sent at all.
    for (const auto& c : cases) {
        // The caption is captured before the click so that it can be checked again after the
        // click.
        const QString caption = c.button->text();
        sim.device->ClearTrace();
        dialogs.Clear();
        c.edit->setText(c.text);
        c.button->click();
        const auto sent = Procedures(sim::kMF302);
        if (c.command < 0) {
            EXPECT_TRUE(sent.empty()) << c.text;
            ASSERT_EQ(dialogs.messages.size(), 1u) << c.text;
            EXPECT_EQ(dialogs.messages[0].title, "Input Error");
            EXPECT_EQ(dialogs.messages[0].text, c.message);
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.text;
            int32_t value = 0;
            // Copies the four bytes that follow the command argument into an int32 in host byte
            // order. This is the reference as the device received it.
            std::memcpy(&value, &sent[0].args[1], 4);
            EXPECT_EQ(sent[0].args[0], c.command) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
        // Whether accepted or refused, the button's caption must be back once the click returns.
        EXPECT_EQ(c.button->text(), caption);
    }
}

// The references as a user types them into emptied fields: the beginning of a number that more
// digits can bring into the field's range stays, and a reference left outside its slot's range is
// refused with the slot's text, never sent.
TEST_F(DevicePageTest, TypedReferencesKeepTheirDigitsAndOnesOutOfRangeAreRefused) {
    // keyClicks goes through the edits' input checks, so the shown text is what the field accepted
    // key by key. "0" and "25" stay because more digits could bring them into range, but they are
    // refused at the click. The last 0 of "2500" is dropped for low current because 2500 exceeds
    // 2000. In "x1,5", the x and the comma are dropped, leaving 15, which becomes 15,000,000.
    ConnectQuietly();
    F().enableSlopeCB->click();
    const char* const kLowI = "Reference current must be a number between 10 and 2000";
    const char* const kHighI = "Reference current must be a number between 1 and 2000";
    const char* const kLowV = "Reference voltage must be a number between 100 and 5000";
    const char* const kHighV = "Reference voltage must be a number between 100 and 10000";
    const struct {
        QLineEdit* edit;
        QPushButton* button;
        const char* keys;
        const char* shown;
        int command;          // -1: refused with "Input Error"
        int32_t value;        // sent
        const char* message;  // the range text when refused
    } cases[] = {
        {F().lowRangeCalEdit, F().lowRangeCalButton, "0", "0", -1, 0, kLowI},
        {F().lowRangeCalEdit, F().lowRangeCalButton, "012.5", "012.5", 1, 12500, nullptr},
        {F().lowRangeCalEdit, F().lowRangeCalButton, "5", "5", -1, 0, kLowI},
        {F().lowRangeCalEdit, F().lowRangeCalButton, "2500", "250", 1, 250000, nullptr},  // above 2000
        {F().highRangeCalEdit, F().highRangeCalButton, "0", "0", -1, 0, kHighI},
        {F().highRangeCalEdit, F().highRangeCalButton, "x1,5", "15", 3, 15000000, nullptr},
        {F().voltageLowCalEdit, F().voltageLowCalButton, "00", "00", -1, 0, kLowV},
        {F().voltageLowCalEdit, F().voltageLowCalButton, "25", "25", -1, 0, kLowV},
        {F().voltageLowCalEdit, F().voltageLowCalButton, "2500", "2500", 4, 2500000, nullptr},
        {F().voltageHighCalEdit, F().voltageHighCalButton, "0", "0", -1, 0, kHighV},
        {F().voltageHighCalEdit, F().voltageHighCalButton, "5000", "5000", 5, 5000000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        sim.device->ClearTrace();
        dialogs.Clear();
        // Clearing first removes the form's default reference, such as "250", so the keys build
        // the whole text.
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(c.edit->text(), c.shown);
        c.button->click();
        const auto sent = Procedures(sim::kMF302);
        if (c.command < 0) {
            EXPECT_TRUE(sent.empty());
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].title, "Input Error");
            EXPECT_EQ(dialogs.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
            ASSERT_EQ(sent.size(), 1u);
            int32_t value = 0;
            std::memcpy(&value, &sent[0].args[1], 4);
            EXPECT_EQ(sent[0].args[0], c.command);
            EXPECT_EQ(value, c.value);
        }
    }
}

class RejectingDevice : public DevicePageTest {
protected:
    // RejectAll makes the simulated device refuse every calibration procedure.
    RejectingDevice() : DevicePageTest(Device("KV2-000123", sim::CalibrationPolicy::RejectAll)) {}
};

TEST_F(RejectingDevice, RefusalsAndErrorsAreShownAndTheCaptionComesBack) {
    ConnectQuietly();
    F().enableSlopeCB->click();
    const struct {
        QPushButton* button;
        const char* caption;
        const char* message;
    } cases[] = {
        {F().offsetCalButton, "Offset Cal",
         "Calibration rejected.  Verify that current cable is disconnected."},
        {F().lowRangeCalButton, "Cal Low Range I", "Calibration rejected.  Check Reference current"},
        {F().highRangeCalButton, "Cal High Range I", "Calibration rejected.  Check Reference current"},
        {F().voltageLowCalButton, "Cal Low Range V", "Calibration rejected.  Check Reference voltage"},
        {F().voltageHighCalButton, "Cal High Range V", "Calibration rejected.  Check Reference voltage"},
    };
    // Each button is checked twice: once refused by the device and once answered with an error. In
    // both cases there must be exactly one "Cal Error" box and the caption must be restored.
    for (const auto& c : cases) {
        dialogs.Clear();
        c.button->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.caption;
        EXPECT_EQ(dialogs.messages[0].title, "Cal Error");
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(c.button->text(), c.caption);

        // A device error instead of an answer: shown, and the caption still comes back.
        dialogs.Clear();
        // Injected anew for each button, so every button meets its own ProcResult fault on the
        // next procedure.
        sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ProcResult, 1, 2, 0, sim::Match::Procedure});
        c.button->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.caption;
        EXPECT_EQ(dialogs.messages[0].title, "Cal Error");
        EXPECT_FALSE(dialogs.messages[0].text.isEmpty());
        EXPECT_EQ(c.button->text(), c.caption);
    }
}

TEST_F(DevicePageTest, RevertAndVoltageRange) {
    ConnectQuietly();
    // Revert sends one MF303. Its caption must return to "Revert To Factory".
    F().revertcalButton->click();
    EXPECT_EQ(Procedures(sim::kMF303).size(), 1u);
    EXPECT_EQ(F().revertcalButton->text(), "Revert To Factory");

    // A user change of the combo, unlike the connect-time setting, sends MF307 with the new index.
    // The device's MT301 byte 16 then follows it.
    F().voltageComboBox->setCurrentIndex(1);
    auto ranges = Procedures(sim::kMF307);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].args[0], 1);
    EXPECT_EQ(Table(sim::kMT301)[16], 1);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();

    // The fault is set up before both the range change and the revert, which then give one box
    // each: first the range error, then the revert's.
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ProcResult, 2, 2, 0, sim::Match::Procedure});
    F().voltageComboBox->setCurrentIndex(0);
    F().revertcalButton->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "Error setting voltage range");
    EXPECT_EQ(dialogs.messages[1].title, "Error");
    // A failed range change does not undo the selection; the combo stays at index 0.
    EXPECT_EQ(F().voltageComboBox->currentIndex(), 0);  // the combo keeps the user's choice
}

}  // namespace
