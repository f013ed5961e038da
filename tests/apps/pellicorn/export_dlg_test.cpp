// The export dialog from the capture window: the controls each type shows, CSV of all, the view and
// the selection, a capture file and the window's picture; a cancelled save dialog, a stopped and a
// failed export, which leave no file and keep the dialog open.
#include <QImage>

#include <sys/stat.h>

#include <cerrno>

#include "os/paths.h"
#include "window_support.h"

namespace {

using namespace pellicorntest;
using pellicorn::ExportDlg;
using pellicorn::TExportDlg;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Lines of a CSV file (CR LF between them, none after the last).
int Lines(const std::string& text) {
    if (text.empty())
        return 0;
    int lines = 1;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

class ExportTest : public WindowTest {
protected:
    void HoldSamples(int32_t blocks) {
        pellicorn_test::Made made;
        made.current = [](int32_t i) { return i % 5000; };
        made.voltage = [](int32_t i) { return i % 4096; };
        made.digital = [](int32_t i) { return uint8_t(i % 16); };
        Hold(blocks, made);
    }
};

TEST_F(ExportTest, ControlsFollowTheType) {
    MakeAndShow();
    HoldSamples(2);
    Export([](TExportDlg* d) {
        EXPECT_EQ(d->Caption(), "Export");
        EXPECT_EQ(d->ComboxBoxExportType->Text(), "Waveform (*.cap)");
        EXPECT_FALSE(d->RadioGroup1->Visible());
        EXPECT_FALSE(d->ProgressBar1->Visible());
        Select(d->ComboxBoxExportType, 2);
        EXPECT_TRUE(d->RadioGroup1->Visible());
        EXPECT_TRUE(d->FieldsGroupBox->Visible());
        EXPECT_TRUE(d->FieldsDigital4->Visible());
        Select(d->ComboxBoxExportType, 1);
        EXPECT_FALSE(d->RadioGroup1->Visible());
        EXPECT_FALSE(d->FieldsTime->Visible());
        Click(d->CancelBtn);
    });
    EXPECT_EQ(ExportDlg->ModalResult(), mrCancel);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
}

// "All", "Current View" and "Selection" (the selected samples; all of them when nothing is
// selected) write their rows; a CSV without a field ticked has every column; the window then says
// "Export Complete".
TEST_F(ExportTest, CsvRanges) {
    MakeAndShow();
    HoldSamples(5);
    w->SetCaptureView(1000, 3000);
    struct Case {
        int range;
        int32_t selectionStart, selectionEnd;
        int rows;
        const char* firstRow;
    };
    for (const Case& c :
         {Case{0, 0, 0, 5000, "0.000"}, Case{1, 0, 0, 2000, "1.000"}, Case{2, 1000, 3000, 2000, "1.000"},
          Case{2, 0, 0, 5000, "0.000"}, Case{2, 4500, 9000, 500, "4.500"}}) {
        SCOPED_TRACE(c.range);
        w->SelectionGraph->HighlightStart = c.selectionStart;
        w->SelectionGraph->HighlightEnd = c.selectionEnd;
        const std::string path = dir.File("out" + std::to_string(c.range) + ".csv");
        w->StatusLabel->SetCaption(QString());
        EXPECT_EQ(Export([&](TExportDlg* d) {
                      d->RadioGroup1->SetItemIndex(c.range);
                      for (TCheckBox* box : {d->FieldsCurrent, d->FieldsVoltage, d->FieldsDigital1,
                                             d->FieldsDigital2, d->FieldsDigital3, d->FieldsDigital4})
                          box->SetChecked(false);
                      Run(d, 2, path);
                  }),
                  mrOk);
        EXPECT_EQ(w->StatusLabel->Caption(), "Export Complete");
        const std::string text = ReadText(path);
        EXPECT_EQ(Lines(text), 1 + c.rows);
        ASSERT_EQ(text.substr(0, 11), "Time (ms)\r\n");
        EXPECT_EQ(text.substr(11, text.find("\r\n", 11) - 11), c.firstRow);
    }

    const std::string all = dir.File("\xce\xa9mega.csv");
    Export([&](TExportDlg* d) {
        d->RadioGroup1->SetItemIndex(0);
        for (TCheckBox* box : {d->FieldsTime, d->FieldsCurrent, d->FieldsVoltage, d->FieldsDigital1,
                               d->FieldsDigital2, d->FieldsDigital3, d->FieldsDigital4})
            box->SetChecked(false);
        Run(d, 2, all);
    });
    EXPECT_EQ(ReadText(all).substr(0, ReadText(all).find("\r\n")),
              "Time (ms), Current(uA), Voltage(V), Digital 1, Digital 2, Digital 3, Digital 4");
}

// A capture file of N samples is 9N + 29 bytes; the picture has the size of the window's client
// area. A cancelled save dialog only enables Export again.
TEST_F(ExportTest, CaptureFileAndPicture) {
    MakeAndShow();
    HoldSamples(3);
    const std::string cap = dir.File("out.cap");
    EXPECT_EQ(Export([&](TExportDlg* d) { Run(d, 0, cap); }), mrOk);
    struct stat info;
    ASSERT_EQ(stat(cap.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 9 * 3000 + 29);

    const std::string bmp = dir.File("out.bmp");
    EXPECT_EQ(Export([&](TExportDlg* d) { Run(d, 1, bmp); }), mrOk);
    const QImage picture(QString::fromStdString(bmp), "BMP");
    EXPECT_EQ(picture.width(), 1108);
    EXPECT_EQ(picture.height(), 749);

    Export([&](TExportDlg* d) {
        Select(d->ComboxBoxExportType, 2);
        Click(d->ExportBtn);  // the save dialog is cancelled
        ASSERT_EQ(dialogs.files.size(), 3u);
        EXPECT_EQ(dialogs.files.back().filter, "Comma Seperated Value (*.csv)|*.csv");
        EXPECT_EQ(dialogs.files.back().defaultExt, "csv");
        EXPECT_TRUE(d->ExportBtn->Enabled());
        Click(d->CancelBtn);
    });
}

// Cancel during an export stops it: "Export Canceled.", no file, the dialog still open with Export
// enabled; the dialog cannot be closed while the export runs.
TEST_F(ExportTest, CancelDuringAnExport) {
    MakeAndShow();
    HoldSamples(3000);  // 3 million rows: the stop comes long before the end
    const std::string path = dir.File("stopped.csv");
    EXPECT_EQ(Export([&](TExportDlg* d) {
                  Select(d->ComboxBoxExportType, 2);
                  d->RadioGroup1->SetItemIndex(0);
                  dialogs.fileAnswers.push_back(QString::fromStdString(path));
                  Click(d->ExportBtn);
                  ASSERT_TRUE(d->Exporting());
                  EXPECT_FALSE(d->ExportBtn->Enabled());
                  bool canClose = true;  // what the close box asks
                  d->FormCloseQuery(d, canClose);
                  EXPECT_FALSE(canClose);
                  Click(d->CancelBtn);
                  ASSERT_TRUE(WaitUntil([&] { return !dialogs.boxes.empty(); }, 60000));
                  EXPECT_EQ(dialogs.boxes[0].text, "Export Canceled.");
                  EXPECT_EQ(d->ModalResult(), mrNone);
                  EXPECT_TRUE(d->Visible());
                  EXPECT_TRUE(d->ExportBtn->Enabled());
                  EXPECT_FALSE(d->ProgressBar1->Visible());
                  EXPECT_FALSE(Exists(path));
                  Click(d->CancelBtn);
              }),
              mrCancel);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_FALSE(Exists(path));
}

// An export that cannot be written says "Export failed" with the file and the reason, leaves no
// file and keeps the dialog open.
TEST_F(ExportTest, FailedExports) {
    MakeAndShow();
    HoldSamples(2);
    const std::string path = dir.File("missing/out");
    const std::string reasons[] = {
        "Export failed\nCould not create capture file '" + path +
            ".cap'. System Error: 2 (No such file or directory)",
        "Export failed\nCannot create file \"" + path + ".bmp\". No such file or directory",
        "Export failed\nCould not create CSV file '" + path +
            ".csv'. System Error: 2 (No such file or directory)",
    };
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        dialogs.Clear();
        Export([&](TExportDlg* d) {
            Run(d, type, path);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text.toStdString(), reasons[type]);
            EXPECT_EQ(d->ModalResult(), mrNone);
            EXPECT_TRUE(d->ExportBtn->Enabled());
            Click(d->CancelBtn);
        });
        EXPECT_FALSE(Exists(path));
        EXPECT_NE(w->StatusLabel->Caption(), "Export Complete");
    }
}

// An export put in place whose folder cannot be flushed after it says that the system could not
// confirm the file is stored (it was replaced: not "cannot create"), in the words of every such save,
// and keeps the dialog open as an export that failed does.
TEST_F(ExportTest, AnExportInPlaceWhoseFolderIsNotFlushedIsNotCalledNotWritten) {
    MakeAndShow();
    HoldSamples(2);
    const std::string path = dir.File("out");
    const struct {
        int type;
        const char* what;
        const char* extension;
    } cases[] = {{0, "capture file", ".cap"}, {1, "image file", ".bmp"}, {2, "CSV file", ".csv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        os::SetFolderSyncFailure(EIO);
        Export([&](TExportDlg* d) {
            Run(d, c.type, path);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text.toStdString(),
                      "Export failed\nCould not confirm that " + std::string(c.what) + " '" + path +
                          c.extension + "' is stored. System Error: 1F (Input/output error)");
            EXPECT_EQ(d->ModalResult(), mrNone);
            EXPECT_TRUE(d->ExportBtn->Enabled());
            Click(d->CancelBtn);
        });
        os::SetFolderSyncFailure(0);
        EXPECT_TRUE(Exists(path + c.extension));
    }
}

}  // namespace
