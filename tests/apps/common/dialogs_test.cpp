#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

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

}  // namespace
