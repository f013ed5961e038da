// The network settings dialog against the simulated device: what it shows, what OK writes back,
// the fields it refuses (and keeps open for), and the link's failures.
#include <QLineEdit>
#include <QTest>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;
using kestrivane11::TGenConfigDlg;

// Table numbers the simulated device uses for MT101, MT102 and MT110.
constexpr uint16_t kMT101 = 2149;
constexpr uint16_t kMT102 = 2150;
constexpr uint16_t kMT110 = 2158;

// The reads the dialog makes on opening, in order: MT102, then MT101, then MT110.
const std::vector<std::string> kShowReads = {"read 2150", "read 2149", "read 2158"};

// Narrows each int to a byte, so values above 255 keep only their low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

class NetworkTest : public Main11Test {
protected:
    // The dialog is the global instance MakeForms created; it is reused each time the menu item
    // opens it.
    TGenConfigDlg* D() const { return kestrivane11::GenConfigDlg; }

    // The device's tables: static 10.0.0.1/24, host "kv-bench", ports 80 and 1153, NTP (5) on
    // 192.168.1.10, the time table's tail 0xA0.., DHCP allocated 192.168.1.57.
    void PokeTables() {
        // MT101 is 89 bytes: byte 0 the address mode, 1-4 address, 5-8 mask, 9-12 gateway, host
        // name from 13, web port at 85-86 and C12 port at 87-88, low byte first. 1153 is 0x0481,
        // so byte 87 is 0x81 and byte 88 is 0x04; 80 needs only byte 85.
        std::vector<uint8_t> config(89, 0);
        const std::vector<uint8_t> head = Bytes({0, 10, 0, 0, 1, 255, 255, 255, 0, 10, 0, 0, 254});
        std::copy(head.begin(), head.end(), config.begin());
        const std::string host = "kv-bench";
        std::copy(host.begin(), host.end(), config.begin() + 13);
        config[85] = 80;
        config[87] = 1153 & 0xFF;
        config[88] = 1153 >> 8;
        ASSERT_TRUE(sim.device->Poke(kMT101, 0, config));
        // Byte 0 of MT110 is 5 here (shown as NTP on), bytes 1-4 are the time server, and 12 more
        // bytes from 0xA0 follow that OK must write back untouched.
        std::vector<uint8_t> time = Bytes({5, 192, 168, 1, 10});
        for (int i = 0; i < 12; ++i)
            time.push_back(static_cast<uint8_t>(0xA0 + i));
        ASSERT_TRUE(sim.device->Poke(kMT110, 0, time));
        // MT102 holds the live values: mode 2, shown as "DHCP Allocated", then address, mask and
        // gateway.
        ASSERT_TRUE(
            sim.device->Poke(kMT102, 0, Bytes({2, 192, 168, 1, 57, 255, 255, 255, 0, 192, 168, 1, 1})));
        // Clears the trace so the pokes are not counted among the dialog's requests.
        sim.device->ClearTrace();
    }
    void InDialog(const std::function<void()>& fn) {
        OpenDialog(w->Network1, QStringLiteral("TGenConfigDlg"), [&](TForm*) { fn(); });
    }
};

TEST_F(NetworkTest, ShowsTheDevicesValuesAndOkWritesThemBackUnchanged) {
    ShowConnected();
    PokeTables();
    const std::vector<uint8_t> config = sim.device->TableBytes(kMT101);
    std::vector<uint8_t> time = sim.device->TableBytes(kMT110);
    InDialog([&] {
        EXPECT_EQ(D()->DHCPStatusLabel->Caption(), "DHCP Allocated");
        EXPECT_EQ(D()->IPAddressLabel->Caption(), "192.168.1.57");
        EXPECT_EQ(D()->SubnetMaskLabel->Caption(), "255.255.255.0");
        EXPECT_EQ(D()->GatewayLabel->Caption(), "192.168.1.1");
        EXPECT_EQ(D()->AddressConfigCB->ItemIndex(), 0);
        EXPECT_EQ(D()->IPAddressEdit->Text(), "10 .0  .0  .1  ");
        EXPECT_EQ(D()->SubnetMaskEdit->Text(), "255.255.255.0  ");
        EXPECT_EQ(D()->GatewayEdit->Text(), "10 .0  .0  .254");
        EXPECT_EQ(D()->TimeServerEdit->Text(), "192.168.1  .10 ");
        EXPECT_EQ(D()->HostnameEdit->Text(), "kv-bench");
        EXPECT_TRUE(D()->EnableNTPCB->Checked());
        EXPECT_EQ(D()->WebPortEdit->Text(), "80");
        EXPECT_EQ(D()->C12PortEdit->Text(), "1153");
        Click(D()->OKBtn);
    });
    EXPECT_FALSE(D()->Visible());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    // After the three opening reads, OK writes MT101 and then MT110; MT102 is only read.
    std::vector<std::string> want = kShowReads;
    want.insert(want.end(), {"write 2149", "write 2158"});
    EXPECT_EQ(sim.Requests(), want);
    EXPECT_EQ(sim.device->TableBytes(kMT101), config);
    // The read value 5 is not kept: a checked box writes 1, and every other byte comes back as it
    // was.
    time[0] = 1;  // the box is written as 1 when checked
    EXPECT_EQ(sim.device->TableBytes(kMT110), time);
}

TEST_F(NetworkTest, EachFieldIsCheckedBeforeAnythingIsStoredOrSent) {
    ShowConnected();
    PokeTables();
    struct Case {
        const char* name;
        std::function<void(TGenConfigDlg*)> edit;
        const char* refusal;             // null: accepted
        std::vector<uint8_t> ipAddress;  // accepted: MT101 bytes 1-4 written
        uint16_t webPort;                // accepted: MT101 bytes 85-86 written
        uint16_t c12Port = 1153;         // accepted: MT101 bytes 87-88 written
        bool byEnter = false;            // OK by the Enter key: the field keeps the focus
    };
    // "10.0.0" leaves the fourth field empty, and "10.0.0.1.5" leaves "1.5" in it. The web port
    // accepts 0 while the C12 port needs at least 1, and "8080.9" is stored as 8080.
    const std::vector<Case> cases = {
        {"octet 300",
         [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("300.0.0.1")); },
         "'300' is not a valid address number (0 to 255)",
         {},
         0},
        {"octet -1",
         [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("-1.0.0.1")); },
         "'-1' is not a valid address number (0 to 255)",
         {},
         0},
        {"too few octets",
         [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("10.0.0")); },
         "'' is not a valid integer value",
         {},
         0},
        {"five octets",
         [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("10.0.0.1.5")); },
         "'1.5' is not a valid integer value",
         {},
         0},
        {"masked octet 300",
         [](TGenConfigDlg* d) { d->GatewayEdit->SetText(QStringLiteral("300.0  .0  .1  ")); },
         "'300' is not a valid address number (0 to 255)",
         {},
         0},
        {"port 65536",
         [](TGenConfigDlg* d) { Type(d->WebPortEdit, QStringLiteral("65536")); },
         "'65536' is not a valid port (0 to 65535)",
         {},
         0},
        {"empty web port",
         [](TGenConfigDlg* d) { Enter(d->WebPortEdit, QString()); },
         "'' is not a valid port (0 to 65535)",
         {},
         0},
        {"empty C12 port",
         [](TGenConfigDlg* d) { Enter(d->C12PortEdit, QString()); },
         "'' is not a valid port (1 to 65535)",
         {},
         0},
        {"C12 port cleared by keys",
         [](TGenConfigDlg* d) {
             // Type 5 and then Backspace, so the field is emptied by keys rather than by setting
             // its text.
             Type(d->C12PortEdit, QStringLiteral("5"));
             PressKey(d, Qt::Key_Backspace);
         },
         "'' is not a valid port (1 to 65535)",
         {},
         0},
        {"C12 port 0, no focus-out",
         [](TGenConfigDlg* d) { Type(d->C12PortEdit, QStringLiteral("0")); },
         "'0' is not a valid port (1 to 65535)",
         {},
         0,
         1153,
         true},
        // OK takes the focus from the field: what was typed is still what is checked.
        {"C12 port 0",
         [](TGenConfigDlg* d) { Type(d->C12PortEdit, QStringLiteral("0")); },
         "'0' is not a valid port (1 to 65535)",
         {},
         0},
        {"C12 port 70000",
         [](TGenConfigDlg* d) { Type(d->C12PortEdit, QStringLiteral("70000")); },
         "'70000' is not a valid port (1 to 65535)",
         {},
         0},
        {"C12 port 65535", [](TGenConfigDlg* d) { Type(d->C12PortEdit, QStringLiteral("65535")); }, nullptr,
         Bytes({10, 0, 0, 1}), 80, 65535},
        {"plain address", [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("10.0.0.1")); },
         nullptr, Bytes({10, 0, 0, 1}), 80},
        {"padded address",
         [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral("10 .0  .0  .1  ")); }, nullptr,
         Bytes({10, 0, 0, 1}), 80},
        {"blanks before", [](TGenConfigDlg* d) { Type(d->IPAddressEdit, QStringLiteral(" 172. 16.0.9")); },
         nullptr, Bytes({172, 16, 0, 9}), 80},
        {"port fraction", [](TGenConfigDlg* d) { d->WebPortEdit->SetText(QStringLiteral("8080.9")); },
         nullptr, Bytes({10, 0, 0, 1}), 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no boxes, an empty trace and a snapshot of the device's MT101.
        dialogs.Clear();
        sim.device->ClearTrace();
        const std::vector<uint8_t> onDevice = sim.device->TableBytes(kMT101);
        InDialog([&] {
            c.edit(D());
            // The facade's copy of MT101, taken after the edit but before OK; a refusal must leave
            // it unchanged, so nothing is stored before every field has passed.
            const NetworkConfig before = w->Device->GetData()->mt101.Image();
            // Enter presses OK while the field keeps the focus, showing that the check does not
            // rely on a focus-out.
            if (c.byEnter)
                PressKey(D(), Qt::Key_Return);
            else
                Click(D()->OKBtn);
            // A refusal shows one Error box, keeps the dialog open, and sends nothing beyond the
            // three opening reads; Cancel then ends the modal loop.
            if (c.refusal) {
                ASSERT_EQ(dialogs.boxes.size(), 1u);
                EXPECT_EQ(dialogs.boxes[0].caption, "Error");
                EXPECT_EQ(dialogs.boxes[0].text, c.refusal);
                EXPECT_TRUE(D()->Visible());  // still open
                EXPECT_EQ(sim.Requests(), kShowReads);
                EXPECT_EQ(sim.device->TableBytes(kMT101), onDevice);
                EXPECT_EQ(std::memcmp(&before, &w->Device->GetData()->mt101.Image(), sizeof(before)), 0);
                Click(D()->CancelBtn);
            }
        });
        if (c.refusal)
            continue;
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        const std::vector<uint8_t> written = sim.device->TableBytes(kMT101);
        // The address is bytes 1-4, and the ports are put back together from their two bytes, low
        // byte first.
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + 1, written.begin() + 5), c.ipAddress);
        EXPECT_EQ(written[85] | (written[86] << 8), c.webPort);
        EXPECT_EQ(written[87] | (written[88] << 8), c.c12Port);
        // Back to the device's address for the next case.
        PokeTables();
    }
}

// A mask typed over the device's from the start of its field: the field shows what was typed, and
// that is what OK writes.
TEST_F(NetworkTest, AnAddressTypedFromTheStartIsWrittenAsItReads) {
    ShowConnected();
    PokeTables();
    InDialog([&] {
        ASSERT_EQ(D()->SubnetMaskEdit->Text(), "255.255.255.0  ");
        // Typing nothing focuses the field with all of it selected; Home then puts the cursor at
        // the start, so the keys overwrite the mask's text from its first character.
        Type(D()->SubnetMaskEdit, QString());  // focused, all of it selected
        PressKey(D(), Qt::Key_Home);
        QTest::keyClicks(D()->SubnetMaskEdit->LineEdit(), QStringLiteral("255.0.0.0"));
        EXPECT_EQ(D()->SubnetMaskEdit->Text(), "255.0  .0  .0  ");
        Click(D()->OKBtn);
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    const std::vector<uint8_t> written = sim.device->TableBytes(kMT101);
    // Bytes 5-8 of MT101 hold the mask.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 5, written.begin() + 9), Bytes({255, 0, 0, 0}));
}

TEST_F(NetworkTest, AddressModeAndHostNameAreWrittenTooCutToTheirField) {
    ShowConnected();
    PokeTables();
    // U+00C4 takes two bytes in UTF-8, so 36 of them are 72 bytes, more than the host field holds.
    const QString longName = QString(36, QChar(0x00C4));  // 72 bytes of UTF-8
    InDialog([&] {
        Select(D()->AddressConfigCB, 1);
        Enter(D()->HostnameEdit, longName);
        Click(D()->OKBtn);
    });
    const std::vector<uint8_t> written = sim.device->TableBytes(kMT101);
    // The Dynamic entry at index 1 is written as mode byte 1.
    EXPECT_EQ(written[0], 1);  // "Dynamic"
    // The string is read up to the NUL that ends the name.
    const std::string host(reinterpret_cast<const char*>(written.data() + 13));
    // Only 35 characters are kept: 70 bytes plus the NUL.
    EXPECT_EQ(host, longName.left(35).toStdString());  // 70 bytes and the NUL
    // A device in DHCP mode shows it when the dialog opens again.
    InDialog([&] {
        EXPECT_EQ(D()->AddressConfigCB->ItemIndex(), 1);
        EXPECT_EQ(D()->HostnameEdit->Text(), longName.left(35));
        Click(D()->CancelBtn);
    });
}

TEST_F(NetworkTest, LinkFailuresAreReportedAndAFailedWriteStillCloses) {
    ShowConnected();
    PokeTables();
    // Both reads fail: two boxes, the dialog opens with what it showed before.
    sim::FaultSpec fault;
    // Response code 0x06 for the next two requests, so the MT102 and MT101 reads both fail and
    // MT110 is never read.
    fault.kind = sim::FaultKind::ResponseCode;
    fault.param = 0x06;
    fault.times = 2;
    sim.device->InjectFault(fault);
    InDialog([&] {
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_TRUE(dialogs.boxes[1].text.startsWith("C12 Response Code Error: 0x06"));
        // Nothing was filled in, so the labels and edits still show their names from the form's
        // design.
        EXPECT_EQ(D()->DHCPStatusLabel->Caption(), "DHCPStatusLabel");
        EXPECT_EQ(D()->IPAddressEdit->Text(), "IPAddressEdit");
        Click(D()->CancelBtn);
    });
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2150", "read 2149"}));

    // The configuration write fails: one box, the time table is not written, the dialog closes.
    dialogs.Clear();
    sim.device->ClearTrace();
    InDialog([&] {
        // The fault is injected from inside the dialog, after its opening reads, and it matches
        // only writes, so only the MT101 write fails.
        fault.times = 1;
        fault.match = sim::Match::Write;
        sim.device->InjectFault(fault);
        Click(D()->OKBtn);
    });
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_FALSE(D()->Visible());
    std::vector<std::string> want = kShowReads;
    want.push_back("write 2149");
    // The failed MT101 write stops MT110 from being written, yet the dialog still closes after its
    // single error box.
    EXPECT_EQ(sim.Requests(), want);
}

}  // namespace
