// The program as ./run starts it: kestrivane-sim in its own process, the USB link through the
// simulated driver library, the serial link on the pty the simulator lists, and TCP.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "app_test_support.h"
#include "status.h"

// The environment handed to posix_spawn, so the simulator runs with the same variables as the test
// process.
extern char** environ;

namespace {

using apptest::AppTest;
using apptest::ConnectWith;

// The fixture runs the simulator as a child process whose standard output reaches the test through
// a pipe, and it ends that process when the test is done.
class SimProgramTest : public AppTest {
protected:
    SimProgramTest()
        : m_usbEnv("KESTRIVANE_SIM_USB", m_dir.File("usb")),
          m_driverEnv("KESTRIVANE_D2XX_LIBRARY", KY_SIMUSB_LIBRARY) {}
    // SIGTERM and then waitpid, so the simulator neither outlives the test nor stays behind
    // unreaped; m_out is closed only if a pipe was opened.
    ~SimProgramTest() override {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

    // Starts the simulator and reads where it serves; false when it did not get ready.
    bool StartSimulator() {
        d2xx::InstallDriver(nullptr);  // the driver library named above
        os::reg::ResetMachineTree();
        // out[1] becomes the child's standard output, and the test keeps out[0] to read what the
        // simulator prints.
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child does not need the read end, so it is closed there.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {KY_SIM_PROGRAM, "--tcp",           "0",     "--pty",
                                         "--usb",        m_dir.File("usb"), "--fast"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, KY_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end; otherwise read() would never return 0 when the simulator
        // exits.
        close(out[1]);
        m_out = out[0];
        if (spawned != 0)
            return false;
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling in 200 ms steps lets the ten-second deadline be checked even when the simulator
        // prints nothing.
        while (text.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            // Zero or less means the simulator closed its output or the read failed, so waiting
            // longer is pointless.
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        std::istringstream lines(text);
        std::string kind, where;
        while (lines >> kind && kind != "ready") {
            lines >> where;
            if (kind == "tcp")
                m_port = std::stoi(where.substr(where.rfind(':') + 1));
            else if (kind == "pty")
                m_pty = where;
        }
        return kind == "ready";
    }

    // Clearing the dialogs first means the checks see only this connect's messages. The second
    // click on the connect button disconnects.
    void ConnectAndDisconnect(kestrivane::MainWindow& window, int type, const QString& address) {
        dialogs.Clear();
        ConnectWith(window, type, address, m_port);
        ASSERT_TRUE(window.GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(window.GetStatusPage()->GetForm().runningLabel->text(), "Stopped");
        window.GetConnection()->ConnectButton()->click();
        EXPECT_FALSE(window.GetConnection()->IsConnected());
    }

    ScopedEnv m_usbEnv;
    ScopedEnv m_driverEnv;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_pty;
};

TEST_F(SimProgramTest, ConnectsOverEachLinkAndRunsATest) {
    ASSERT_TRUE(StartSimulator());
    auto window = MakeWindow();

    ConnectAndDisconnect(*window, 0, QString());
    window->GetConnection()->TypeCombo()->setCurrentIndex(1);
    const QComboBox* ports = window->GetConnection()->AddressCombo();
    // The entry is matched by how it starts, so an item that holds more than the pty path still
    // matches.
    const int entry = ports->findText(QString::fromStdString(m_pty), Qt::MatchStartsWith);
    ASSERT_GE(entry, 0) << m_pty;
    ConnectAndDisconnect(*window, 1, ports->itemText(entry));
    // Over TCP a test is started and stopped on the device. (The simulator takes one TCP client at
    // a time and listens again only once it saw the last one leave.)
    ConnectWith(*window, 2, "127.0.0.1", m_port);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window->GetStatusPage()->GetForm().controlPushButton->click();
    EXPECT_EQ(window->GetStatusPage()->GetForm().runningLabel->text(), "Running");
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window->GetStatusPage()->GetForm().controlPushButton->click();
    EXPECT_EQ(window->GetStatusPage()->GetForm().runningLabel->text(), "Stopped");
    // The two messages are the start and stop confirmations, each answered Yes above.
    EXPECT_EQ(dialogs.messages.size(), 2u) << dialogs.MessageTexts().join("|").toStdString();
    window->GetConnection()->ConnectButton()->click();
    EXPECT_FALSE(window->GetConnection()->IsConnected());
}

}  // namespace
