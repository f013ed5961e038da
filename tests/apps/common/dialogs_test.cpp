#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <vector>

#include "appcommon/dialogs.h"
#include "scripted_dialogs.h"
#include "support/temp_dir.h"

namespace {

TEST(Dialogs, ANameTypedWithoutAnExtensionGetsTheFilters) {
    const struct {
        const char* filter;
        const char* typed;
        const char* saved;
    } cases[] = {
        {"Test Files (*.tst)", "/data/run 5", "/data/run 5.tst"},
        {"CSV Files (*.csv)", "/data/report", "/data/report.csv"},
        {"Images (*.png *.bmp);;All Files (*)", "/data/shot", "/data/shot.png"},
        {"All Files (*);;Captures (*.cap)", "/data/shot", "/data/shot.cap"},
        {"*.cfg", "relative", "relative.cfg"},
        // An extension of the user's own, a folder with a dot, or no plain extension: as typed.
        {"Test Files (*.tst)", "/data/run.old", "/data/run.old"},
        {"Test Files (*.tst)", "/data/v1.2/run", "/data/v1.2/run.tst"},
        {"Test Files (*.tst)", "/data/run.", "/data/run."},
        {"All Files (*)", "/data/run", "/data/run"},
        {"Logs (*.l?g)", "/data/run", "/data/run"},
        {"Test Files (*.tst)", "", ""},  // cancelled
    };
    ScriptedDialogs dialogs;
    for (const auto& c : cases) {
        dialogs.fileAnswers.push_back(QString::fromUtf8(c.typed));
        EXPECT_EQ(kyapp::GetSaveFileName(nullptr, "Save", "/data", QString::fromUtf8(c.filter)), c.saved)
            << c.filter << " / " << c.typed;
    }
    // Opening takes the name as it is.
    dialogs.fileAnswers.push_back("/data/run");
    EXPECT_EQ(kyapp::GetOpenFileName(nullptr, "Load", "/data", "Test Files (*.tst)"), "/data/run");
}

// The real dialog adds the extension itself, so it asks about replacing the file that is written.
TEST(Dialogs, TheRealSaveDialogAddsTheExtensionBeforeItAccepts) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path());
    QString suffix;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        suffix = dialog->defaultSuffix();
        dialog->selectFile(folder + "/typed");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString saved = kyapp::GetSaveFileName(nullptr, "Save Data", folder, "Test Files (*.tst)");
    EXPECT_EQ(suffix, "tst");
    EXPECT_EQ(saved, folder + "/typed.tst");
}

// The real message box shows a long path whole: its text wraps within the box, also inside a name
// too long for one line, and the box fits the screen. Words that fit a line stay whole.
TEST(Dialogs, TheRealMessageBoxWrapsALongPathWithinTheScreen) {
    ASSERT_EQ(kyapp::CurrentDialogHook(), nullptr);
    const QString path = "/home/engineer/measurements/battery-pack-B/run-" + QString(60, 'n') + "/" +
                         QString(200, 'w') + ".png";
    const QString text = "Could not write image file '" + path + "': No such file or directory";
    bool seen = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        answer.stop();
        seen = true;
        QLabel* label = nullptr;
        for (QLabel* candidate : box->findChildren<QLabel*>())
            if (QString(candidate->text()).remove(QChar(0x200B)) == text)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(label->text().startsWith("Could not write image file '"));
        EXPECT_TRUE(label->text().endsWith(" No such file or directory"));
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->frameGeometry().width(), screen.width());
        // Laid out as the label lays it out, the text fits the label's width and height.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const QFontMetrics metrics = label->fontMetrics();
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                  int(Qt::TextWordWrap | label->alignment()), label->text());
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height() + 1);          // the label rounds its height down
        EXPECT_GE(needed.height(), 3 * metrics.lineSpacing());  // wrapped
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(10);
    EXPECT_EQ(kyapp::ShowMessage(QMessageBox::Critical, "Error", text), QMessageBox::Ok);
    EXPECT_TRUE(seen);
}

// A box or file dialog counts as open while whoever answers it has it, as a real one does while it
// runs the event loop; so does a modal dialog shown by a window itself. Nothing is open otherwise.
TEST(Dialogs, ABoxOrDialogCountsAsOpenUntilItIsAnswered) {
    struct Watching : ScriptedDialogs {
        std::vector<bool> open;
        QMessageBox::StandardButton Message(const kyapp::MessageRequest& request) override {
            open.push_back(kyapp::DialogOpen());
            return ScriptedDialogs::Message(request);
        }
        QString File(const kyapp::FileRequest& request) override {
            open.push_back(kyapp::DialogOpen());
            return ScriptedDialogs::File(request);
        }
    } dialogs;
    EXPECT_FALSE(kyapp::DialogOpen());
    kyapp::ShowMessage(QMessageBox::Question, "Read Config?", "?", QMessageBox::Yes | QMessageBox::No);
    kyapp::GetOpenFileName(nullptr, "Load Data", "/data", "Test Files (*.tst)");
    kyapp::GetSaveFileName(nullptr, "Save Data", "/data", "Test Files (*.tst)");
    kyapp::GetExistingDirectory(nullptr, "Results Directory", "/data");
    EXPECT_EQ(dialogs.open, std::vector<bool>(4, true));
    EXPECT_FALSE(kyapp::DialogOpen());

    QDialog modal;
    bool openWhileModal = false;
    QTimer::singleShot(0, [&] {
        openWhileModal = kyapp::DialogOpen();
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(openWhileModal);
    EXPECT_FALSE(kyapp::DialogOpen());
}

}  // namespace
