// The calibration dialog against the simulated device: the lock of the slope calibrations, the
// reference each command sends, the device's refusals and the exchange's failures.
#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;
using forms11::TCalDialog;

std::shared_ptr<sim::SimDevice> Device(sim::CalibrationPolicy policy) {
    sim::SimConfig config;
    config.calibration = policy;
    return std::make_shared<sim::SimDevice>(config);
}

class CalibrationTest : public Main11Test {
protected:
    explicit CalibrationTest(sim::CalibrationPolicy policy = sim::CalibrationPolicy::AcceptAll)
        : Main11Test(Device(policy)) {}

    TCalDialog* D() const { return forms11::CalDialog; }
    void InDialog(const std::function<void()>& fn) {
        OpenDialog(w->Calibration1, QStringLiteral("TCalDialog"), [&](TForm*) {
            fn();
            Click(D()->OKBtn);
        });
    }
    // The MF302 requests the device saw: sub-command and reference.
    std::vector<std::pair<int, int32_t>> Calibrations() const {
        std::vector<std::pair<int, int32_t>> out;
        for (const sim::TraceEntry& e : sim.device->Trace()) {
            if (e.kind != sim::TraceKind::Procedure || e.number != 2350)
                continue;
            int32_t value = 0;
            std::memcpy(&value, e.args.data() + 1, 4);
            out.emplace_back(e.args[0], value);
        }
        return out;
    }
};

TEST_F(CalibrationTest, EachCommandSendsItsReferenceAndGetsItsCaptionBack) {
    ShowConnected();
    struct Case {
        const char* name;
        TButton* TCalDialog::*button;
        TrEditNum* TCalDialog::*edit;  // null: no reference
        const char* typed;
        int command;
        int32_t sent;
        const char* caption;
    };
    const Case cases[] = {
        {"offset", &TCalDialog::OffsetCalButton, nullptr, nullptr, 0, 0, "Offset Cal"},
        {"low 250 uA", &TCalDialog::LowCalButton, &TCalDialog::LowEdit, "250", 1, 250000, "Low Range Cal"},
        {"low rounded", &TCalDialog::LowCalButton, &TCalDialog::LowEdit, "123.4567", 1, 123457,
         "Low Range Cal"},
        {"high 10 mA", &TCalDialog::HighCalButton, &TCalDialog::HighEdit, "10", 3, 10000000,
         "High Range Cal"},
        {"high 100 mA", &TCalDialog::HighCalButton, &TCalDialog::HighEdit, "100", 3, 100000000,
         "High Range Cal"},
    };
    InDialog([&] {
        EXPECT_EQ(D()->LowCalButton->Caption(), "Cal Low Range");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sim.device->ClearTrace();
            if (c.edit) {
                if (!D()->EnableCB->Checked())
                    Click(D()->EnableCB);
                (D()->*c.edit)->SetText(QString::fromLatin1(c.typed));
            }
            Click(D()->*c.button);
            EXPECT_EQ(Calibrations(), (std::vector<std::pair<int, int32_t>>{{c.command, c.sent}}));
            EXPECT_EQ((D()->*c.button)->Caption(), c.caption);
        }
        sim.device->ClearTrace();
        Click(D()->FactoryCalButton);
        EXPECT_EQ(sim.Requests(), std::vector<std::string>{"proc 2351"});
        EXPECT_EQ(D()->FactoryCalButton->Caption(), "Revert to Factory");
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();

    // The next showing locks the slope calibrations again and keeps the references.
    InDialog([&] {
        EXPECT_FALSE(D()->LowCalButton->Enabled());
        EXPECT_FALSE(D()->HighCalButton->Enabled());
        EXPECT_FALSE(D()->EnableCB->Checked());
        EXPECT_TRUE(D()->OffsetCalButton->Enabled());
        EXPECT_EQ(D()->HighEdit->Text(), "100");
        Click(D()->EnableCB);
        EXPECT_TRUE(D()->LowCalButton->Enabled());
        EXPECT_TRUE(D()->HighCalButton->Enabled());
        Click(D()->EnableCB);
        EXPECT_FALSE(D()->HighCalButton->Enabled());
    });
}

// An emptied reference is refused in the error box; the device sees nothing (no 0 nA reference)
// and the button keeps its caption.
TEST_F(CalibrationTest, AnEmptyReferenceIsRefusedAndNothingIsSent) {
    ShowConnected();
    InDialog([&] {
        Click(D()->EnableCB);
        for (auto [edit, button] :
             {std::pair{D()->LowEdit, D()->LowCalButton}, {D()->HighEdit, D()->HighCalButton}}) {
            SCOPED_TRACE(edit->Name().toStdString());
            dialogs.Clear();
            sim.device->ClearTrace();
            const QString caption = button->Caption();
            Type(edit, QString());  // all of it selected, then deleted
            PressKey(D(), Qt::Key_Delete);
            Click(button);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].caption, "Error");
            EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
            EXPECT_EQ(dialogs.boxes[0].text, "Reference Current field cannot be empty.");
            EXPECT_TRUE(sim.device->Trace().empty());
            EXPECT_EQ(button->Caption(), caption);
        }
    });
}

// A reference typed outside its range is refused when the button is pressed, also after the field
// has lost the focus to the button: the device sees nothing and the field keeps what was typed.
// The ends of each range are sent as typed.
TEST_F(CalibrationTest, AReferenceOutOfRangeIsRefusedNeverChanged) {
    ShowConnected();
    struct Case {
        const char* typed;
        TrEditNum* TCalDialog::*edit;
        TButton* TCalDialog::*button;
        const char* refusal;  // null: sent
        int32_t sent;
    };
    const char* const low = "Reference current must be a number between 100 and 500";
    const char* const high = "Reference current must be a number between 1 and 100";
    const Case cases[] = {
        {"600", &TCalDialog::LowEdit, &TCalDialog::LowCalButton, low, 0},
        {"50", &TCalDialog::LowEdit, &TCalDialog::LowCalButton, low, 0},
        {"500.001", &TCalDialog::LowEdit, &TCalDialog::LowCalButton, low, 0},
        {"250", &TCalDialog::HighEdit, &TCalDialog::HighCalButton, high, 0},
        {"0.5", &TCalDialog::HighEdit, &TCalDialog::HighCalButton, high, 0},
        {"100", &TCalDialog::LowEdit, &TCalDialog::LowCalButton, nullptr, 100000},
        {"500", &TCalDialog::LowEdit, &TCalDialog::LowCalButton, nullptr, 500000},
        {"1", &TCalDialog::HighEdit, &TCalDialog::HighCalButton, nullptr, 1000000},
    };
    InDialog([&] {
        Click(D()->EnableCB);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            dialogs.Clear();
            sim.device->ClearTrace();
            TrEditNum* edit = D()->*c.edit;
            TButton* button = D()->*c.button;
            const QString caption = button->Caption();
            Type(edit, QString::fromLatin1(c.typed));
            Click(button);
            EXPECT_EQ(edit->Text(), c.typed);
            if (c.refusal) {
                ASSERT_EQ(dialogs.boxes.size(), 1u);
                EXPECT_EQ(dialogs.boxes[0].caption, "Error");
                EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
                EXPECT_EQ(dialogs.boxes[0].text, c.refusal);
                EXPECT_TRUE(sim.device->Trace().empty());
                EXPECT_EQ(button->Caption(), caption);
            } else {
                EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
                EXPECT_EQ(Calibrations().size(), 1u);
                EXPECT_EQ(Calibrations().at(0).second, c.sent);
            }
        }
    });
}

TEST_F(CalibrationTest, AFailedExchangeIsShownWithItsText) {
    ShowConnected();
    InDialog([&] {
        sim::FaultSpec fault;
        fault.kind = sim::FaultKind::ProcResult;
        fault.param = 2;
        sim.device->InjectFault(fault);
        Click(D()->OffsetCalButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
        EXPECT_EQ(dialogs.boxes[0].text, "C12 Procedure Response Code Error: 0x02");
        EXPECT_EQ(D()->OffsetCalButton->Caption(), "Offset Cal");
    });
}

// The dialog follows the link. A device gone while it is open (unplugged, its connection closed) is
// found by a command's own exchange and said once in its box; the window shows the link as lost
// and every device button is greyed. With the device back nothing reaches it, not even through a
// handler, while the window shows the link closed: the facade would open a closed link for a
// calibration. Connected again, the next showing offers the commands again.
TEST_F(CalibrationTest, ADeviceGoneWhileTheDialogIsOpenGreysItsButtons) {
    const uint16_t tcpPort = sim.ServeTcp();
    MakeAndShow();
    w->SetSocketPort(tcpPort);
    const auto usbGone = [&] { sim.device->SetUsbRemoved(true); };
    const auto usbBack = [&] { sim.device->SetUsbRemoved(false); };
    const auto tcpGone = [&] { sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::TcpClose}); };
    const auto tcpBack = [&] { EXPECT_TRUE(WaitUntil([&] { return !sim.tcp->HasClient(); }, 30000)); };
    struct Case {
        const char* name;
        int type;
        const char* text;
        std::function<void()> gone, back;
        TButton* TCalDialog::*command;  // the command that finds the device gone
    } cases[] = {
        {"USB device removed, offset", 0, "", usbGone, usbBack, &TCalDialog::OffsetCalButton},
        {"connection closed, offset", 2, "127.0.0.1", tcpGone, tcpBack, &TCalDialog::OffsetCalButton},
        {"USB device removed, revert", 0, "", usbGone, usbBack, &TCalDialog::FactoryCalButton},
        {"connection closed, low range", 2, "127.0.0.1", tcpGone, tcpBack, &TCalDialog::LowCalButton},
    };
    const auto buttons = [&] {
        return std::vector<TControl*>{D()->OffsetCalButton, D()->LowCalButton, D()->HighCalButton,
                                      D()->FactoryCalButton, D()->EnableCB};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A TCP port listens again only a while after its last client has gone.
        c.back();
        ConnectWith(c.type, QString::fromLatin1(c.text));
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        dialogs.Clear();
        InDialog([&] {
            Click(D()->EnableCB);
            c.gone();
            Click(D()->*c.command);
            EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join("|").toStdString();
            EXPECT_EQ(w->Connected, 0);
            for (TControl* control : buttons())
                EXPECT_FALSE(control->Enabled()) << control->Name().toStdString();

            c.back();
            sim.device->ClearTrace();
            D()->OffsetCalButtonClick(D()->OffsetCalButton);
            D()->LowCalButtonClick(D()->LowCalButton);
            D()->HighCalButtonClick(D()->HighCalButton);
            D()->FactoryCalButtonClick(D()->FactoryCalButton);
            EXPECT_TRUE(sim.device->Trace().empty()) << sim.device->Trace().size();
            EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join("|").toStdString();
            EXPECT_EQ(w->Connected, 0);
            EXPECT_EQ(Panel(1), "State: Disconnected");
        });
        EXPECT_TRUE(WaitUntil([&] { return !sim.device->IsLinkOpen(); }, 30000));

        ConnectWith(c.type, QString::fromLatin1(c.text));
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        sim.device->ClearTrace();
        InDialog([&] {
            EXPECT_TRUE(D()->OffsetCalButton->Enabled());
            EXPECT_TRUE(D()->FactoryCalButton->Enabled());
            EXPECT_FALSE(D()->LowCalButton->Enabled());  // locked again at each showing
            Click(D()->EnableCB);
            EXPECT_TRUE(D()->LowCalButton->Enabled());
            EXPECT_TRUE(D()->HighCalButton->Enabled());
            Click(D()->OffsetCalButton);
        });
        EXPECT_EQ(Calibrations(), (std::vector<std::pair<int, int32_t>>{{0, 0}}));
        EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join("|").toStdString();
        Click(w->ConnectButton);  // disconnects
    }
}

class RefusingCalibration : public CalibrationTest {
protected:
    RefusingCalibration() : CalibrationTest(sim::CalibrationPolicy::RejectAll) {}
};

TEST_F(RefusingCalibration, ARefusalIsSaidInTheErrorBox) {
    ShowConnected();
    InDialog([&] {
        Click(D()->EnableCB);
        Click(D()->OffsetCalButton);
        Click(D()->LowCalButton);
        Click(D()->HighCalButton);
        EXPECT_EQ(D()->OffsetCalButton->Caption(), "Offset Cal");
        EXPECT_EQ(D()->LowCalButton->Caption(), "Low Range Cal");
        EXPECT_EQ(D()->HighCalButton->Caption(), "High Range Cal");
    });
    EXPECT_EQ(dialogs.Texts(),
              (QStringList{"Calibration rejected.  Verify that current cable is disconnected.",
                           "Calibration rejected.  Check Reference current",
                           "Calibration rejected.  Check Reference current"}));
    for (const auto& box : dialogs.boxes)
        EXPECT_EQ(box.caption, "Error");
}

}  // namespace
