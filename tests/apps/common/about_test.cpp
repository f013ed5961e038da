/*
 * Checks the about box of each program, its texts, logo, size limits and closing, and that message
 * and file dialogs go to the installed ScriptedDialogs hook. A hook made inside another's scope
 * takes the calls until it ends, and then the outer hook receives them again.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "appcommon/about.h"
#include "scripted_dialogs.h"

namespace {

TEST(About, ShowsNameVersionNoticeAndDrawnLogo) {
    QWidget owner;
    // The box is given an owner here; the other tests make it without one.
    kyapp::About about(&owner);
    const auto& form = about.GetForm();
    EXPECT_EQ(about.windowTitle(), "About Kestrivane");
    EXPECT_EQ(form.version->text(), "Kestrivane");
    EXPECT_EQ(form.version_2->text(), "Version: 2.0.0.5");
    EXPECT_FALSE(form.version_3->text().isEmpty());
    EXPECT_EQ(form.pushButton->text(), "Close");
    EXPECT_EQ(form.image->pixmap(Qt::ReturnByValue).size(), QSize(100, 100));
    EXPECT_TRUE(form.image->hasScaledContents());
    // The box opens at a fixed size, not one derived from its contents.
    EXPECT_EQ(about.size(), QSize(550, 185));
    EXPECT_FALSE(about.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(About, CaptureProgramFormHasItsOwnNameLogoAndGeometry) {
    kyapp::About about(nullptr, kyapp::AboutProgram::Brisolent);
    const auto& form = about.GetForm();
    EXPECT_EQ(about.windowTitle(), "About Brisolent");
    EXPECT_EQ(form.version->text(), "Brisolent");
    EXPECT_EQ(form.version_2->text(), "Version: 2.0.0.5");
    EXPECT_FALSE(form.image->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(form.pushButton->geometry(), QRect(460, 140, 75, 23));
    EXPECT_EQ(about.size(), QSize(550, 180));
    // The main program's box is made beside the capture box to show that the two logos differ.
    kyapp::About main(nullptr);
    EXPECT_NE(form.image->pixmap(Qt::ReturnByValue).toImage(),
              main.GetForm().image->pixmap(Qt::ReturnByValue).toImage());
}

TEST(About, SizeStaysWithinItsLimitsAndCloseOnlyHides) {
    kyapp::About about(nullptr);
    // Resizing is clamped at both ends: 2000 by 2000 becomes the largest size and 10 by 10 the
    // smallest.
    about.resize(2000, 2000);
    EXPECT_EQ(about.size(), QSize(550, 200));
    about.resize(10, 10);
    EXPECT_EQ(about.size(), QSize(390, 171));
    about.show();
    ASSERT_TRUE(about.isVisible());
    // Close only hides the box, so the same object can be shown again.
    QTest::mouseClick(about.GetForm().pushButton, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    about.show();  // the same object shows again
    EXPECT_TRUE(about.isVisible());
}

TEST(DialogHook, RoutesMessagesAndFileDialogsToTheInstalledHook) {
    ScriptedDialogs dialogs;
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    // One answer is queued for each kind; with no folder answer queued, GetExistingDirectory
    // returns an empty text but is still recorded.
    dialogs.fileAnswers.push_back("/tmp/x.tst");
    EXPECT_EQ(kyapp::ShowMessage(QMessageBox::Question, "T", "Q?", QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No),
              QMessageBox::Yes);
    EXPECT_EQ(kyapp::GetOpenFileName(nullptr, "Load", "/home", "Test Files (*.tst)"), "/tmp/x.tst");
    EXPECT_EQ(kyapp::GetExistingDirectory(nullptr, "Folder", "/"), "");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "T");
    EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::No);
    ASSERT_EQ(dialogs.files.size(), 2u);
    EXPECT_EQ(dialogs.files[0].kind, kyapp::FileDialogKind::Open);
    EXPECT_EQ(dialogs.files[0].filter, "Test Files (*.tst)");
    EXPECT_EQ(dialogs.files[1].kind, kyapp::FileDialogKind::Folder);
    {
        // While the inner hook exists it receives the calls, and the outer hook records none of
        // them.
        ScriptedDialogs inner;
        kyapp::ShowMessage(QMessageBox::Critical, "", "inner");
        EXPECT_EQ(inner.messages.size(), 1u);
    }
    kyapp::ShowMessage(QMessageBox::Critical, "", "outer again");
    EXPECT_EQ(dialogs.messages.size(), 2u);  // the outer hook is back
}

}  // namespace
