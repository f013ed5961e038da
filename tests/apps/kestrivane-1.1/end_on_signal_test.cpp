// SIGTERM, SIGINT and SIGHUP end the main program 1.1 as its close does, without questions: the
// window watched as main() watches it, the signal raised in this process (the handler only notes
// it); then the real program, ended by SIGTERM.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "appcommon/app_settings.h"
#include "appcommon/termination.h"
#include "kvan/kvan.h"
#include "main11_test_support.h"
#include "main_start.h"
#include "progress_dialog.h"
#include "sim/sequences.h"
#include "support/firmware_image_builder.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"

namespace {

using namespace main11test;
using kestrivane11::ProgressDialog;
using kestrivane11::UpgradeDlg;
using kyapp::AppSettings;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files a command left in a folder that are temporaries of a target ("<target>.tmpXXXXXX").
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FolderEntries(folder))
        if (name.find(".tmp") != std::string::npos)
            found.push_back(name);
    return found;
}

// Raises the signal once a top-level widget that match accepts is shown (a box or file dialog
// with its own event loop), and tells what it was. One still open a minute after the signal fails
// the test and is closed, so that the test ends.
class RaiseWhenShown {
public:
    RaiseWhenShown(int signal, std::function<bool(QWidget*)> match) : m_match(std::move(match)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, signal] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || !m_match(widget))
                    continue;
                if (!m_raised.isValid()) {
                    m_seen = widget->windowTitle();
                    m_raised.start();
                    raise(signal);
                } else if (m_raised.elapsed() > 60000) {
                    ADD_FAILURE() << "still open after the signal: " << m_seen.toStdString();
                    if (auto* dialog = qobject_cast<QDialog*>(widget))
                        dialog->reject();
                }
                return;
            }
            if (m_raised.isValid())
                m_timer.stop();
        });
        m_timer.start();
    }
    bool Raised() const { return m_raised.isValid(); }
    QString Seen() const { return m_seen; }

private:
    std::function<bool(QWidget*)> m_match;
    QTimer m_timer;
    QElapsedTimer m_raised;
    QString m_seen;
};

class EndOnSignalTest : public Main11Test {
protected:
    EndOnSignalTest() = default;
    explicit EndOnSignalTest(std::shared_ptr<sim::SimDevice> device) : Main11Test(std::move(device)) {}
    ~EndOnSignalTest() override { SetUnattended(false); }

    // The start-up's forms, shown and watched as main() does it.
    void Start() {
        MakeAndShow();
        watch = std::make_unique<kyapp::TerminationWatch>();
        kestrivane11::EndOnSignals(*watch);
        QObject::connect(watch.get(), &kyapp::TerminationWatch::Requested, [this] { requested = true; });
    }
    static bool WaitForEnd() {
        return WaitUntil([] { return Application->Terminated(); }, 60000);
    }
    // The window closed as its close does: the facade freed, the settings saved.
    void ExpectClosed(const std::string& type) {
        EXPECT_TRUE(Application->Terminated());
        EXPECT_FALSE(w->Visible());
        EXPECT_EQ(w->Device, nullptr);
        EXPECT_EQ(w->Settings, nullptr);
        AppSettings stored(AppSettings::Form::Main11);
        stored.Load();
        EXPECT_EQ(stored.GetConnectionType(), type);
    }
    bool SettingsWritten() const { return access(dir.File("registry.reg").c_str(), F_OK) == 0; }

    std::unique_ptr<kyapp::TerminationWatch> watch;
    std::atomic<bool> requested{false};
};

// What runs when the signal comes, and which signal.
enum class Scene { Idle, DeviceTestAndEdits, ConfigDialogOpen };
struct SceneCase {
    Scene scene;
    int signal;
};

class EndOnSignalSceneTest : public EndOnSignalTest, public ::testing::WithParamInterface<SceneCase> {};

// Nothing is asked, not even whether to drop configuration edits not saved or written (they are
// dropped); an open dialog closes as its Cancel does; nothing is sent to the device, whose test
// runs on; the settings are saved.
TEST_P(EndOnSignalSceneTest, EndsAsTheCloseDoesWithoutAsking) {
    const SceneCase c = GetParam();
    Start();
    auto* config = forms11::TestConfigDlg;
    std::string type = "Socket";
    if (c.scene == Scene::Idle) {
        Select(w->ConnectionTypeCB, 2);
    } else {
        type = "USB";
        ConnectUsb();
    }
    if (c.scene == Scene::DeviceTestAndEdits) {
        OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"), [&](TForm*) {
            Click(kestrivane11::ControlDlg->TestButton);
            Click(kestrivane11::ControlDlg->OKBtn);
        });
        ASSERT_TRUE(sim.device->IsTestRunning());
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
            Type(config->TestDescriptionEdit, QStringLiteral("Night run"));
            Click(config->OKBtn);
        });
        ASSERT_TRUE(config->IsModified());
    }
    sim.device->ClearTrace();
    ASSERT_FALSE(SettingsWritten());

    if (c.scene == Scene::ConfigDialogOpen) {
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm* form) {
            Type(config->TestDescriptionEdit, QStringLiteral("Night run"));
            raise(c.signal);
            // The dialog closes as by Cancel, from the loop it runs in.
            EXPECT_TRUE(WaitUntil([&] { return form->ModalResult() == mrCancel; }, 60000));
        });
        EXPECT_FALSE(config->IsModified());
    } else {
        raise(c.signal);
    }
    ASSERT_TRUE(WaitForEnd());
    ExpectClosed(type);
    EXPECT_TRUE(requested);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(sim.Requests().empty()) << ::testing::PrintToString(sim.Requests());
    if (c.scene == Scene::DeviceTestAndEdits) {
        EXPECT_TRUE(sim.device->IsTestRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, EndOnSignalSceneTest,
                         ::testing::Values(SceneCase{Scene::Idle, SIGTERM},
                                           SceneCase{Scene::DeviceTestAndEdits, SIGINT},
                                           SceneCase{Scene::ConfigDialogOpen, SIGHUP}));

// The read only reads: it stops after the part under way, which leaves the link between two
// exchanges; its end is taken as a read's end, without a failure's report; the window closes.
TEST_F(EndOnSignalTest, AnEventLogReadStopsAfterThePartUnderWay) {
    const std::array<uint8_t, 22> record{};
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(sim.device->AppendLogRecord(record.data()));
    Start();
    ConnectUsb();
    w->Device->GetProtocol()->SetTimeout(60000);
    // Each read of the log waits for the device's clock, which this test moves.
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::SplitReply, 100000, 2, 1, sim::Match::Read, 2351});
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->ReadEventsButton));
    // The first part's report: the reader then waits in the second part.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (ProgressDialog->ProgressBar->Position() >= 10)
                return true;
            sim.device->Advance(1);
            return false;
        },
        60000));
    ASSERT_EQ(ProgressDialog->ProgressBar->Position(), 10);

    ::testing::internal::CaptureStderr();
    raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return requested.load(); }, 60000));
    // The device answers from now on, also while the close waits for the reader.
    std::atomic<bool> ended{false};
    std::thread clock([&] {
        while (!ended) {
            sim.device->Advance(1);
            std::this_thread::yield();
        }
    });
    const bool closed = WaitForEnd();
    ended = true;
    clock.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    ExpectClosed("USB");
    // Its last report was taken, without a word: the read ended as any read ends.
    EXPECT_EQ(w->LogThread, nullptr);
    EXPECT_FALSE(ProgressDialog->Visible());
    EXPECT_EQ(w->ReadEventsButton->Caption(), "Read");
    uint32_t bytes = 0;
    for (const sim::TraceEntry& e : sim.device->Trace())
        if (e.kind == sim::TraceKind::Read && e.offset != 0)
            bytes += e.count;
    EXPECT_EQ(bytes, 2u * 400u * 22u);  // two parts of 400 records, of ten
    EXPECT_EQ(said.find("Log read failure"), std::string::npos) << said;
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

std::shared_ptr<sim::SimDevice> RestartingDevice() {
    sim::SimConfig config;
    config.eraseMs = 0;
    config.rebootMs = 3000;
    return std::make_shared<sim::SimDevice>(config);
}

class EndOnSignalUpgradeTest : public EndOnSignalTest {
protected:
    EndOnSignalUpgradeTest() : EndOnSignalTest(RestartingDevice()) {}
};

// Cutting an upgrade short could leave the device without firmware: it runs to its end, the
// window shows the new version, then the dialog and the window close.
TEST_F(EndOnSignalUpgradeTest, AFirmwareUpgradeInProgressRunsToItsEndFirst) {
    constexpr size_t kImageBytes = 65520;
    FirmwareImageSpec spec;
    spec.imageSize = kImageBytes;
    spec.major = 3;
    spec.minor = 2;
    const std::string image = dir.File("v32.bin");
    ASSERT_TRUE(WriteFirmwareFile(image, BuildFirmwareImage(spec)));
    Start();
    ConnectUsb();
    // The worker holds at the device's restart until the signal has been taken.
    std::atomic<bool> restarting{false};
    std::promise<void> release;
    std::future<void> released = release.get_future();
    UpgradeDlg->SetRestartWait([&](int ms) {
        if (!restarting.exchange(true))
            released.wait_for(std::chrono::seconds(60));
        sim.device->Advance(static_cast<uint64_t>(ms));
    });
    OpenDialog(w->UpgradeItem, QStringLiteral("TUpgradeDlg"), [&](TForm* form) {
        dialogs.fileAnswers.push_back(QString::fromStdString(image));
        Click(UpgradeDlg->BrowseFileButton);
        Click(UpgradeDlg->StartButton);
        ASSERT_TRUE(WaitUntil([&] { return restarting.load(); }, 60000));
        raise(SIGINT);
        ASSERT_TRUE(WaitUntil([&] { return requested.load(); }, 60000));
        EXPECT_TRUE(UpgradeDlg->Upgrading());
        release.set_value();
        EXPECT_TRUE(WaitUntil([&] { return form->ModalResult() != mrNone; }, 60000));
    });
    ASSERT_TRUE(WaitForEnd());
    ExpectClosed("USB");
    EXPECT_EQ(Info().value(0), "Version: 3.2");
    EXPECT_EQ(
        sim::seq::Check(sim.device->Trace(), sim::seq::FirmwareUpgrade(kImageBytes, sim::LinkKind::Usb)), "");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// The file commands write on the window's own thread: a signal that comes while one writes is
// taken once it has returned, so the file is complete, and no temporary is left.
enum class FileCommand { SaveData, Export, SaveConfig };
struct FileCase {
    FileCommand command;
    int signal;
};

// Answers the file dialog with a path, and the signal comes as the file is chosen.
class SignalOnFileChoice : public DialogHook {
public:
    SignalOnFileChoice(int signal, QString path)
        : m_previous(SetDialogHook(this)), m_signal(signal), m_path(std::move(path)) {}
    ~SignalOnFileChoice() override { SetDialogHook(m_previous); }
    int Message(const QString& caption, const QString& text, unsigned flags) override {
        return m_previous->Message(caption, text, flags);
    }
    std::optional<QString> File(FileDialogKind, const QString&, const QString&, const QString&,
                                const QString&) override {
        raise(m_signal);
        return m_path;
    }
    TMenuItem* Popup(TPopupMenu* menu, const TPoint& point) override {
        return m_previous->Popup(menu, point);
    }

private:
    DialogHook* m_previous;
    int m_signal;
    QString m_path;
};

class EndOnSignalFileTest : public EndOnSignalTest, public ::testing::WithParamInterface<FileCase> {
protected:
    TMenuItem* Item(FileCommand command) const {
        switch (command) {
            case FileCommand::SaveData:
                return w->SaveData1;
            case FileCommand::Export:
                return w->ExportToCSV1;
            case FileCommand::SaveConfig:
                return w->SaveConfig1;
        }
        return nullptr;
    }
};

TEST_P(EndOnSignalFileTest, AFileBeingWrittenIsWrittenWholeBeforeTheEnd) {
    const FileCase c = GetParam();
    const std::string folder = dir.File("files");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string reference = folder + "/reference.out";
    const std::string target = folder + "/target.out";
    std::ofstream(target) << "kept until replaced";
    Start();
    // The same command without a signal, for what it writes.
    dialogs.fileAnswers.push_back(QString::fromStdString(reference));
    ASSERT_TRUE(ClickMenu(Item(c.command)));
    const std::string written = ReadAll(reference);
    ASSERT_FALSE(written.empty());
    {
        SignalOnFileChoice choice(c.signal, QString::fromStdString(target));
        ASSERT_TRUE(ClickMenu(Item(c.command)));
    }
    EXPECT_EQ(ReadAll(target), written);
    ASSERT_TRUE(WaitForEnd());
    ExpectClosed("USB");
    EXPECT_EQ(ReadAll(target), written);
    EXPECT_TRUE(Temporaries(folder).empty()) << ::testing::PrintToString(FolderEntries(folder));
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, EndOnSignalFileTest,
                         ::testing::Values(FileCase{FileCommand::SaveData, SIGHUP},
                                           FileCase{FileCommand::Export, SIGTERM},
                                           FileCase{FileCommand::SaveConfig, SIGINT}));

// What is open at the signal (the real boxes and file dialogs, each with its own event loop)
// answers as nobody there would: the close's question Cancel, the file dialog cancelled, so
// nothing is written. The close then goes on without asking again.
class EndOnSignalOpenTest : public EndOnSignalTest {
protected:
    // The real boxes and file dialogs for the test's life.
    struct RealDialogs {
        RealDialogs() : scripted(SetDialogHook(nullptr)) {}
        ~RealDialogs() { SetDialogHook(scripted); }
        DialogHook* scripted;
    };
};

TEST_F(EndOnSignalOpenTest, TheClosesQuestionOpenAtTheSignal) {
    Start();
    auto* config = forms11::TestConfigDlg;
    OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
        Type(config->TestDescriptionEdit, QStringLiteral("Night run"));
        Click(config->OKBtn);
    });
    ASSERT_TRUE(config->IsModified());
    RealDialogs real;
    QString text;
    RaiseWhenShown raising(SIGTERM, [&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box)
            text = box->text();
        return box != nullptr;
    });
    ASSERT_TRUE(ClickMenu(w->FileExitItem));
    EXPECT_EQ(raising.Seen(), "Unsaved Changes");
    EXPECT_TRUE(text.endsWith("Ignore these changes and close?")) << text.toStdString();
    ASSERT_TRUE(WaitForEnd());
    ExpectClosed("USB");
}

TEST_F(EndOnSignalOpenTest, AFileDialogOpenAtTheSignalWritesNothing) {
    const std::string folder = dir.File("files");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string target = folder + "/target.tst";
    std::ofstream(target) << "kept";
    Start();
    w->SaveDialog->SetFileName(QString::fromStdString(target));
    RealDialogs real;
    RaiseWhenShown raising(SIGHUP,
                           [](QWidget* widget) { return qobject_cast<QFileDialog*>(widget) != nullptr; });
    ASSERT_TRUE(ClickMenu(w->SaveData1));
    EXPECT_TRUE(raising.Raised());
    ASSERT_TRUE(WaitForEnd());
    ExpectClosed("USB");
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"target.tst"});
}

// The program itself: SIGTERM ends it normally, with its settings saved.
TEST(Main11ProgramTest, SigtermEndsTheProgramNormallyWithItsSettingsSaved) {
    TempDir dir;
    const SignalledRun run = RunAndSignal(KY_MAIN11_PROGRAM, dir.Path(), SIGTERM);
    EXPECT_TRUE(run.EndedNormally()) << run.How();
    EXPECT_NE(run.settings.find("\"Connection Type\"=\"USB\""), std::string::npos) << run.settings;
}

}  // namespace
