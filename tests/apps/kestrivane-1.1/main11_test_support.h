// Fixtures of the main program 1.1 tests: settings in a temporary registry file, the simulated
// device, and the program's forms made as its start-up makes them.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "about_box.h"
#include "apps/common-1.1/window_presses.h"
#include "cal_dialog.h"
#include "control_dlg.h"
#include "gen_config_dlg.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "sim_harness.h"
#include "support/temp_dir.h"
#include "test_config_dlg.h"
#include "upgrade_dlg.h"
#include "vcl/testing.h"

namespace main11test {

using namespace vcl;
using namespace vcl::testing;
using namespace forms11test;
using kestrivane11::SDIAppForm;
using kestrivane11::TSDIAppForm;

// A log of `count` current events 10 us apart, each of 300 us and 500 nA*s, the i-th in category
// categoryOf(i), into the facade's log image.
template <typename CategoryOf>
void PutEvents(KvanData& d, uint32_t count, CategoryOf categoryOf) {
    d.mt303.Resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        EventRecord& r = d.mt303.Record(i);
        r = EventRecord{};
        r.category = uint8_t(categoryOf(i));
        r.time = 10 * (i + 1);
        r.duration = 300;
        r.consumption = 500;
    }
}

// A device whose answers on `link` take half a second each, on a running clock.
inline std::shared_ptr<sim::SimDevice> SlowDevice(sim::LinkKind link) {
    sim::SimConfig config;
    config.clockMode = sim::ClockMode::RealTime;
    config.latencyUs[size_t(link)] = 500000;
    return std::make_shared<sim::SimDevice>(config);
}

// Everything a facade holds of a test, byte for byte.
inline std::vector<uint8_t> Images(Kvan& kvan) {
    KvanData& d = *kvan.GetData();
    std::vector<uint8_t> bytes;
    auto add = [&](const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    add(&d.mt302.Image(), sizeof(TestStatus));
    add(&d.mt304.Image(), sizeof(TestConfig));
    add(&d.mt305.Image(), sizeof(TestDescriptions));
    if (d.mt303.GetBuffer())
        add(d.mt303.GetBuffer(), cMT303::BufferSize(d.mt303.GetCount()));
    return bytes;
}

// What has to outlive the forms: the settings file, the runtime folder and the device.
struct Environment {
    explicit Environment(std::shared_ptr<sim::SimDevice> device = std::make_shared<sim::SimDevice>())
        : registry("KESTRIVANE_REGISTRY", dir.File("registry.reg")),
          runtime("XDG_RUNTIME_DIR", RuntimeDir(dir)),
          sim(std::move(device)) {}
    static std::string RuntimeDir(const TempDir& dir) {
        const std::string path = dir.File("run");
        mkdir(path.c_str(), 0700);
        return path;
    }
    std::string RegistryText() const {
        std::ifstream in(dir.File("registry.reg"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir dir;
    ScopedEnv registry;
    ScopedEnv runtime;
    apptest::SimDeviceHarness sim;
};

// The forms are made in each test (after it has prepared the settings) and destroyed before the
// environment goes.
class Main11Test : public Environment, public VclTest {
protected:
    Main11Test() = default;
    explicit Main11Test(std::shared_ptr<sim::SimDevice> device) : Environment(std::move(device)) {}

    // The start-up's forms, in its order; the main window is not shown yet.
    void MakeForms() {
        forms11::SetProgram(forms11::Program::Main);
        Application->CreateForm(SDIAppForm);
        Application->CreateForm(forms11::AboutBox);
        Application->CreateForm(kestrivane11::GenConfigDlg);
        Application->CreateForm(kestrivane11::ControlDlg);
        Application->CreateForm(kestrivane11::UpgradeDlg);
        Application->CreateForm(kestrivane11::ProgressDialog);
        Application->CreateForm(forms11::TestConfigDlg);
        Application->CreateForm(forms11::CalDialog);
        w = SDIAppForm;
    }
    void MakeAndShow() {
        MakeForms();
        w->Show();
    }

    // Picks the link type as the user does, puts the text in the connection box and presses Connect.
    void ConnectWith(int type, const QString& text = QString()) {
        if (w->ConnectionTypeCB->ItemIndex() != type)
            Select(w->ConnectionTypeCB, type);
        if (!text.isNull())
            w->ConnectionCB->SetText(text);
        Click(w->ConnectButton);
    }

    // Connects over the simulated USB device and forgets what that asked of it.
    void ConnectUsb() {
        ConnectWith(0);
        ASSERT_EQ(w->Connected, 1);
        sim.device->ClearTrace();
    }
    // What the device saw and the boxes said so far are forgotten.
    void Forget() {
        dialogs.Clear();
        sim.device->ClearTrace();
    }
    // The stamp of a press on `button` made while a log read greys it, past the gesture of the last
    // press on it; returned once the read has ended and the button is shown enabled again, for the
    // press to be handed over then, as the window system does once a busy GUI thread is free.
    int PressedWhileAReadGreys(TButton* button) {
        kytest::NewClickStamp(button->Peer());
        EXPECT_TRUE(Click(w->ReadEventsButton));
        EXPECT_FALSE(button->Enabled());
        const int pressed = kytest::WindowSystemStamp();
        EXPECT_TRUE(kytest::WaitForClockPast(pressed + 20));
        EXPECT_TRUE(WaitUntil([&] { return w->LogThread == nullptr; }, 60000));
        EXPECT_TRUE(button->Enabled());
        kywidgets::ShowOffers();
        return pressed;
    }
    // Presses Read and waits until the reader's final report has been handled.
    void ReadLog() {
        ASSERT_TRUE(Click(w->ReadEventsButton));
        ASSERT_TRUE(WaitUntil([&] { return w->LogThread == nullptr; }, 60000));
    }

    static QStringList Row(const TStringGrid* grid, int row) {
        QStringList cells;
        for (int c = 0; c < grid->ColCount(); ++c)
            cells << grid->Cells(c, row);
        return cells;
    }
    static QStringList Column(const TStringGrid* grid, int col) {
        QStringList cells;
        for (int r = 0; r < grid->RowCount(); ++r)
            cells << grid->Cells(col, r);
        return cells;
    }
    static QStringList Items(const TComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->Items->Count(); ++i)
            items << combo->Items->Strings(i);
        return items;
    }

    QStringList Info() const {
        QStringList lines;
        for (int i = 0; i < w->InfoLB->Items->Count(); ++i)
            lines << w->InfoLB->Items->Strings(i);
        return lines;
    }
    QString Panel(int index) const { return w->StatusBar->Panels->Items(index)->Text(); }

    // Types text as the user does; text beyond ASCII, which the key simulation cannot type, and
    // the empty text are put there as a paste or a cut would.
    static void Enter(TEdit* edit, const QString& text) {
        bool ascii = !text.isEmpty();
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            Type(edit, text);
        else
            edit->SetText(text);
    }

    // Save Data writes what the facade holds.
    void ExpectSavedAsHeld() {
        const std::string saved = dir.File("held.tst");
        dialogs.fileAnswers.push_back(QString::fromStdString(saved));
        ASSERT_TRUE(ClickMenu(w->SaveData1));
        Kvan loaded;
        loaded.LoadTestData(saved);
        EXPECT_EQ(Images(loaded), Images(*w->Device));
    }
    // Shows the window, connects over the simulated USB device and forgets what that sent.
    void ShowConnected() {
        MakeAndShow();
        ConnectWith(0);
        ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
        sim.device->ClearTrace();
    }
    // Opens a dialog from its menu item and runs fn inside its modal loop.
    void OpenDialog(TMenuItem* item, const QString& windowClass, std::function<void(TForm*)> fn) {
        ExpectModal(windowClass, std::move(fn));
        EXPECT_TRUE(ClickMenu(item));
        EXPECT_TRUE(ModalsDone());
    }

    TSDIAppForm* w = nullptr;
};

}  // namespace main11test
