#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

#include "appcommon/dialogs.h"
#include "appcommon/termination.h"
#include "scripted_dialogs.h"

namespace {

sighandler_t CurrentHandler(int signal) {
    struct sigaction now = {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(TerminationWatch, TheFirstSignalIsRequestedOnceFromTheEventLoop) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        {
            kyapp::TerminationWatch watch;
            QSignalSpy requested(&watch, &kyapp::TerminationWatch::Requested);
            ASSERT_EQ(raise(signal), 0);  // the test goes on: the signal is only noted
            ASSERT_TRUE(requested.wait(30000)) << signal;
            ASSERT_EQ(requested.count(), 1);
            EXPECT_EQ(requested.at(0).at(0).toInt(), signal);
            EXPECT_EQ(watch.Signal(), signal);
            // Another one asks for what is under way already.
            raise(SIGTERM);
            EXPECT_FALSE(requested.wait(200));
            EXPECT_EQ(watch.Signal(), signal);
        }
        // Without a watch the signals do what they always did.
        EXPECT_EQ(CurrentHandler(signal), SIG_DFL);
    }
}

// Nobody is there: each box answers what keeps the user's work, and says its text on stderr.
TEST(Unattended, BoxesAnswerByThemselvesAndOpenOnesClose) {
    const struct {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Save | QMessageBox::Discard, QMessageBox::Save},
    };
    // A box open (the real one, in its own event loop) when nobody is left to answer it.
    for (const auto& c : cases) {
        QTimer::singleShot(0, [] { kyapp::SetUnattended(true); });
        EXPECT_EQ(kyapp::ShowMessage(QMessageBox::Question, QStringLiteral("Exit?"),
                                     QStringLiteral("You have unsaved changes."), c.buttons),
                  c.answer);
        kyapp::SetUnattended(false);
    }
    // A file dialog open then is cancelled.
    QTimer::singleShot(0, [] { kyapp::SetUnattended(true); });
    EXPECT_TRUE(kyapp::GetOpenFileName(nullptr, QStringLiteral("Load Data"), QString(),
                                       QStringLiteral("Test Files (*.tst)"))
                    .isEmpty());

    // From then on nothing is shown, not even to a hook.
    ScriptedDialogs dialogs;
    dialogs.fileAnswers.push_back(QStringLiteral("/tmp/x.tst"));
    for (const auto& c : cases)
        EXPECT_EQ(kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Failed"),
                                     c.buttons),
                  c.answer);
    EXPECT_TRUE(kyapp::GetSaveFileName(nullptr, QStringLiteral("Save Data"), QString(),
                                       QStringLiteral("Test Files (*.tst)"))
                    .isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.files.empty());
    EXPECT_TRUE(kyapp::IsUnattended());

    kyapp::SetUnattended(false);
    EXPECT_EQ(kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Failed")),
              QMessageBox::Ok);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

}  // namespace
