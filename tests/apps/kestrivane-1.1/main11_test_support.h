// Fixtures of the main program 1.1 tests: settings in a temporary registry file, the simulated
// device, and the program's forms made as its start-up makes them.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "about_box.h"
#include "cal_dialog.h"
#include "main_form.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "sim_harness.h"
#include "support/temp_dir.h"
#include "test_config_dlg.h"
#include "vcl/testing.h"

namespace main11test {

using namespace vcl;
using namespace vcl::testing;
using kestrivane11::SDIAppForm;
using kestrivane11::TSDIAppForm;

// What has to outlive the forms: the settings file, the runtime folder and the device.
struct Environment {
    Environment()
        : registry("KESTRIVANE_REGISTRY", dir.File("registry.reg")),
          runtime("XDG_RUNTIME_DIR", RuntimeDir(dir)) {}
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
    // The start-up's forms, in its order; the main window is not shown yet.
    void MakeForms() {
        forms11::SetProgram(forms11::Program::Main);
        Application->CreateForm(SDIAppForm);
        Application->CreateForm(forms11::AboutBox);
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

    TSDIAppForm* w = nullptr;
};

}  // namespace main11test
