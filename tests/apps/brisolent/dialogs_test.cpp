// The capture program's calibration and export dialogs against the simulated device: what a
// calibration sends and reports, and the exports of the held capture with their files.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cal_dialog.h"
#include "export_dialog.h"
#include "graph/ky_graph.h"
#include "os/paths.h"
#include "settings.h"
#include "window_rig.h"

namespace {

using brisolent::CalDialog;
using brisolent::ExportDialog;
using brisolenttest::HeldWorkers;
using brisolenttest::WhenShown;
using brisolenttest::WindowRig;

// The calibrations the device received: sub-command and value.
std::vector<std::pair<int, int32_t>> Calibrations(const std::vector<sim::TraceEntry>& trace) {
    std::vector<std::pair<int, int32_t>> out;
    for (const sim::TraceEntry& e : trace)
        if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF302 && e.argLength >= 5) {
            int32_t value;
            std::memcpy(&value, &e.args[1], 4);
            out.emplace_back(e.args[0], value);
        }
    return out;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CalibrationDialog, ReferencesGoToTheDeviceInItsUnitsAndRefusalsAreShown) {
    WindowRig rig;
    CalDialog* dialog = rig.window->GetCalDialog();
    const CalDialog::Form& f = dialog->GetForm();
    EXPECT_FALSE(f.lowCalButton->isEnabled());
    f.enableCalCB->click();
    EXPECT_TRUE(f.lowCalButton->isEnabled());

    // The start texts: 250 uA, 10 mA, 2500 mV and 5000 mV, each a reference the device takes.
    EXPECT_EQ(f.highRangeEdit->text(), "10");
    f.lowCalButton->click();
    f.highCalButton->click();
    f.voltageLowCalButton->click();
    f.voltageHighCalButton->click();
    f.lowRangeEdit->setText("1.001");  // rounded to the nearest nA
    f.lowCalButton->click();
    f.lowRangeEdit->clear();
    f.lowCalButton->click();
    f.highRangeEdit->setText("5");
    f.highCalButton->click();
    f.offsetCalButton->click();
    EXPECT_EQ(Calibrations(rig.device->Trace()),
              (std::vector<std::pair<int, int32_t>>{
                  {1, 250000}, {3, 10000000}, {4, 2500000}, {5, 5000000}, {1, 1001}, {3, 5000000}, {0, 0}}));
    const QString refused =
        "Calibration out of range.  Make sure the reference signal matches what is specified";
    // 1.001 uA, "" and the offset with the cable connected.
    EXPECT_EQ(
        rig.dialogs.MessageTexts(),
        (QStringList{refused, refused, "Offset Cal out of range.  Make sure the cable is disconnected."}));
    EXPECT_EQ(rig.dialogs.messages[0].title, "Calibration Error");
    EXPECT_EQ(rig.dialogs.messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(f.lowCalButton->text(), "Low Range Cal");
    EXPECT_EQ(f.highCalButton->text(), "High Range Cal");
    EXPECT_EQ(f.voltageLowCalButton->text(), "Cal Low Range V");
    EXPECT_EQ(f.offsetCalButton->text(), "Offset Cal");
    EXPECT_FALSE(rig.device->IsStreaming());

    // Without the device: the facade's error, and the caption comes back.
    rig.dialogs.Clear();
    rig.device->SetListed(false);
    f.voltageHighCalButton->click();
    f.revertButton->click();
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
    EXPECT_TRUE(rig.dialogs.messages[0].text.contains("No Kestrivane Found"))
        << rig.dialogs.messages[0].text.toStdString();
    EXPECT_EQ(rig.dialogs.messages[1].title, "Error");
    EXPECT_EQ(f.voltageHighCalButton->text(), "Cal High Range V");
}

// The references as a user types them into emptied fields: a number whose first digits lie below
// the field's bottom can be typed whole (the 2 of 2500 mV, the 0 of 0.5 uA), and what is left
// outside the field's range is refused with the dialog's message, never sent.
TEST(CalibrationDialog, TypedReferencesKeepTheirDigitsAndOnesOutOfRangeAreRefused) {
    // A device that takes any reference: what is refused here is refused by the dialog.
    sim::SimConfig accepting;
    accepting.calibration = sim::CalibrationPolicy::AcceptAll;
    WindowRig rig(std::make_unique<brisolenttest::IndexSignal>(), accepting);
    const CalDialog::Form& f = rig.window->GetCalDialog()->GetForm();
    f.enableCalCB->click();
    const struct {
        QLineEdit* edit;
        QPushButton* button;
        const char* keys;
        const char* shown;
        int command;    // -1: refused
        int32_t value;  // sent
    } cases[] = {
        {f.lowRangeEdit, f.lowCalButton, "0.5", "0.5", 1, 500},
        {f.lowRangeEdit, f.lowCalButton, ".25", ".25", 1, 250},
        {f.lowRangeEdit, f.lowCalButton, "0", "0", -1, 0},
        {f.lowRangeEdit, f.lowCalButton, "0.", "0.", -1, 0},
        {f.lowRangeEdit, f.lowCalButton, "x1,5", "15", 1, 15000},
        {f.highRangeEdit, f.highCalButton, "0.025", "0.025", 3, 25000},
        {f.highRangeEdit, f.highCalButton, ".", ".", -1, 0},
        // The device's value is 32 bits of nA: at most 2147 mA.
        {f.highRangeEdit, f.highCalButton, "2147", "2147", 3, 2147000000},
        {f.highRangeEdit, f.highCalButton, "2148", "214", 3, 214000000},
        {f.lowRangeVEdit, f.voltageLowCalButton, "2500", "2500", 4, 2500000},
        {f.lowRangeVEdit, f.voltageLowCalButton, "25", "25", -1, 0},
        {f.lowRangeVEdit, f.voltageLowCalButton, "99", "99", -1, 0},
        {f.lowRangeVEdit, f.voltageLowCalButton, "99.5", "99.5", -1, 0},  // never 995
        {f.lowRangeVEdit, f.voltageLowCalButton, "-1", "-", -1, 0},
        {f.highRangeVEdit, f.voltageHighCalButton, "5000", "5000", 5, 5000000},
        {f.highRangeVEdit, f.voltageHighCalButton, "0", "0", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        rig.device->ClearTrace();
        rig.dialogs.Clear();
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(c.edit->text(), c.shown);
        c.button->click();
        const auto sent = Calibrations(rig.device->Trace());
        if (c.command < 0) {
            EXPECT_TRUE(sent.empty());
            ASSERT_EQ(rig.dialogs.messages.size(), 1u);
            EXPECT_EQ(rig.dialogs.messages[0].title, "Calibration Error");
            EXPECT_EQ(rig.dialogs.messages[0].text,
                      "Calibration out of range.  Make sure the reference signal matches what is specified");
        } else {
            EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
            EXPECT_EQ(sent, (std::vector<std::pair<int, int32_t>>{{c.command, c.value}}));
        }
    }
}

class ExportTest : public ::testing::Test {
protected:
    ExportTest() {
        rig.window->show();
        rig.Capture("200", 1);  // 200 ms
        dialog = rig.window->GetExportDialog();
    }
    const ExportDialog::Form& F() const { return dialog->GetForm(); }
    // Runs the Export command with `step` inside the dialog; true when it closed as accepted.
    bool Export(std::function<void()> step) {
        WhenShown(dialog, std::move(step));
        rig.F().actionExport->trigger();
        return dialog->result() == QDialog::Accepted;
    }
    void Save() { F().buttonBox->button(QDialogButtonBox::Save)->click(); }

    WindowRig rig;
    ExportDialog* dialog = nullptr;
};

TEST_F(ExportTest, CsvOfTheViewWithChosenColumnsAndThePicture) {
    EXPECT_FALSE(F().csvFormWidget->isVisibleTo(dialog));
    const std::string csv = rig.dir.File("view.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(csv)};
    rig.window->SelectionGraph()->SetView(1000, 1002);
    bool selectionEnabled = true;
    EXPECT_TRUE(Export([&] {
        selectionEnabled = F().radioSelection->isEnabled();  // no selection
        F().typeCB->setCurrentIndex(ExportDialog::kCsv);
        F().radioCurrentView->click();
        for (QCheckBox* box : {F().fieldsVoltage, F().fieldsDigital1, F().fieldsDigital2, F().fieldsDigital3,
                               F().fieldsDigital4})
            box->setChecked(false);
        Save();
    }));
    EXPECT_FALSE(selectionEnabled);
    EXPECT_EQ(rig.dialogs.files.back().caption, "Save CSV");
    EXPECT_EQ(rig.dialogs.files.back().filter, "CSV Files (*.csv)");
    EXPECT_EQ(Contents(csv), "Time (ms), Current(uA)\r\n1.000, 2.000\r\n1.001, 2.002\r\n1.002, 2.004");
    EXPECT_EQ(rig.window->GetSettings()->GetWaveformDir(), QString::fromStdString(rig.dir.Path()));
    EXPECT_TRUE(F().buttonBox->button(QDialogButtonBox::Save)->isEnabled());

    // The picture of the graph area, whole, and its name on disk (its folder flushed) before the
    // export is done.
    const std::string png = rig.dir.File("window.png");
    rig.dialogs.fileAnswers = {QString::fromStdString(png)};
    static std::vector<std::string> syncedFolders;
    syncedFolders.clear();
    os::SetFolderSyncObserver([](const std::string& folder) { syncedFolders.push_back(folder); });
    EXPECT_TRUE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kImage);
        Save();
    }));
    os::SetFolderSyncObserver(nullptr);
    EXPECT_EQ(syncedFolders, std::vector<std::string>{rig.dir.Path()});
    const QImage picture(QString::fromStdString(png));
    EXPECT_EQ(picture.size(), rig.F().centralWidget->size() * rig.window->devicePixelRatioF());
    // A name as long as the folder takes: the temporary file beside it fits too.
    const std::string longName = rig.dir.File(std::string(251, 'w') + ".png");
    rig.dialogs.fileAnswers = {QString::fromStdString(longName)};
    EXPECT_TRUE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kImage);
        Save();
    }));
    EXPECT_EQ(QImage(QString::fromStdString(longName)).size(), picture.size());

    // The capture file: the whole capture, written by its worker behind the same dialog.
    const std::string cap = rig.dir.File("all.cap");
    rig.dialogs.fileAnswers = {QString::fromStdString(cap)};
    EXPECT_TRUE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kWaveform);
        Save();
    }));
    EXPECT_EQ(rig.dialogs.files.back().caption, "Save Capture");
    std::ifstream file(cap, std::ios::binary | std::ios::ate);
    EXPECT_EQ(int64_t(file.tellg()), int64_t(9) * 200000 + 29);

    // An empty answer does nothing; a picture that cannot be written is reported, and the dialog
    // stays open for another try.
    rig.dialogs.fileAnswers = {QString(), QString::fromStdString(rig.dir.File("missing/window.png"))};
    bool open = false;
    EXPECT_FALSE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kImage);
        Save();
        Save();
        open = dialog->isVisible();
        F().buttonBox->button(QDialogButtonBox::Cancel)->click();
    }));
    EXPECT_TRUE(open);
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
    EXPECT_TRUE(rig.dialogs.messages[0].text.contains("missing/window.png"));
}

// An export that fails is reported, leaves the dialog open and keeps the waveform folder where it
// was: only a folder an export succeeded in is remembered.
TEST_F(ExportTest, FailedExportKeepsTheWaveformFolder) {
    const QString folder = QString::fromStdString(rig.dir.Path());
    rig.window->GetSettings()->SetWaveformDir(folder);
    const struct {
        ExportDialog::Type type;
        const char* name;
    } cases[] = {{ExportDialog::kWaveform, "missing/all.cap"}, {ExportDialog::kCsv, "missing/all.csv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.dialogs.messages.clear();
        rig.dialogs.fileAnswers = {QString::fromStdString(rig.dir.File(c.name))};
        bool reported = false;
        EXPECT_FALSE(Export([&] {
            F().typeCB->setCurrentIndex(c.type);
            Save();
            reported = QTest::qWaitFor([&] { return !rig.dialogs.messages.empty(); }, 20000);
            F().buttonBox->button(QDialogButtonBox::Cancel)->click();
        }));
        EXPECT_TRUE(reported);
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
        EXPECT_EQ(rig.window->GetSettings()->GetWaveformDir(), folder);
    }
}

// An export put in place whose folder cannot be flushed after it is told as every such save tells
// it: the system could not confirm that the file is stored (it was replaced: not "could not write
// it"). The file there holds the whole export; the dialog stays open and the folder is not
// remembered, as after any export that failed.
TEST_F(ExportTest, AnExportInPlaceWhoseFolderIsNotFlushedIsNotCalledNotWritten) {
    const QString folder = QString::fromStdString(rig.dir.Path());
    rig.window->GetSettings()->SetWaveformDir(folder);
    const std::string elsewhere = rig.dir.File("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const struct {
        ExportDialog::Type type;
        const char* name;
        const char* what;
    } cases[] = {{ExportDialog::kWaveform, "all.cap", "capture file"},
                 {ExportDialog::kImage, "window.png", "image file"},
                 {ExportDialog::kCsv, "all.csv", "CSV file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.dialogs.messages.clear();
        const std::string path = elsewhere + "/" + c.name;
        rig.dialogs.fileAnswers = {QString::fromStdString(path)};
        bool reported = false;
        os::SetFolderSyncFailure(EIO);
        EXPECT_FALSE(Export([&] {
            F().typeCB->setCurrentIndex(c.type);
            Save();
            reported = QTest::qWaitFor([&] { return !rig.dialogs.messages.empty(); }, 20000);
            F().buttonBox->button(QDialogButtonBox::Cancel)->click();
        }));
        os::SetFolderSyncFailure(0);
        EXPECT_TRUE(reported);
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
        EXPECT_EQ(rig.dialogs.messages[0].text.toStdString(),
                  std::string("Could not confirm that ") + c.what + " '" + path +
                      "' is stored. System Error: 1F (Input/output error)");
        EXPECT_FALSE(Contents(path).empty());
        EXPECT_EQ(rig.window->GetSettings()->GetWaveformDir(), folder);
    }
}

// The brightest pixel of a radio button's text as drawn.
int BrightestText(QRadioButton* radio) {
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect text = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    const QImage image = radio->grab().toImage();
    int brightest = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            brightest = std::max(brightest, QColor(image.pixel(x, y)).lightness());
    return brightest;
}

TEST_F(ExportTest, TheSelectionChoiceIsGreyWithoutASelection) {
    int enabled = 0;
    int disabled = 0;
    EXPECT_FALSE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kCsv);
        EXPECT_FALSE(F().radioSelection->isEnabled());
        enabled = BrightestText(F().radioCurrentView);
        disabled = BrightestText(F().radioSelection);
        dialog->reject();
    }));
    EXPECT_GT(enabled, 200);
    EXPECT_LT(disabled, enabled - 60);
}

// A selection that a new capture cleared is no longer offered: the choice falls back to "All", and
// the export writes the new capture. An empty range is never written as an export.
TEST_F(ExportTest, ASelectionThatIsGoneFallsBackToAllAndAnEmptyRangeIsNotWritten) {
    auto rows = [](const std::string& path) {
        const std::string text = Contents(path);
        return text.empty() ? 0 : int(std::count(text.begin(), text.end(), '\n'));  // after the header
    };
    rig.window->SelectionGraph()->SetSelection(1000, 99);  // 100 samples
    const std::string selected = rig.dir.File("selected.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(selected)};
    EXPECT_TRUE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kCsv);
        F().radioSelection->click();
        Save();
    }));
    EXPECT_EQ(rows(selected), 100);

    rig.Capture("5", 1);  // clears the selection
    const std::string all = rig.dir.File("all.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(all)};
    bool selectionOffered = true, selectionChosen = true, allChosen = false;
    EXPECT_TRUE(Export([&] {
        selectionOffered = F().radioSelection->isEnabled();
        selectionChosen = F().radioSelection->isChecked();
        allChosen = F().radioAll->isChecked();
        Save();
    }));
    EXPECT_FALSE(selectionOffered);
    EXPECT_FALSE(selectionChosen);
    EXPECT_TRUE(allChosen);
    EXPECT_EQ(rows(all), 5000);
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();

    // A range without samples (the selection's choice forced on) is refused with a word, and the
    // dialog stays open.
    const std::string empty = rig.dir.File("empty.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(empty)};
    bool open = false;
    EXPECT_FALSE(Export([&] {
        F().radioSelection->setChecked(true);
        Save();
        open = dialog->isVisible();
        dialog->reject();
    }));
    EXPECT_TRUE(open);
    EXPECT_FALSE(std::ifstream(empty).good());
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Export");
    EXPECT_EQ(rig.dialogs.messages[0].text, "The chosen range holds no samples: nothing was exported.");
}

// Cancel while the CSV is being written waits for the worker, which removes its file. The worker
// is held in the middle of the file until the cancel.
TEST_F(ExportTest, CancelledCsvLeavesNoFile) {
    rig.window->GetSettings()->SetWaveformDir("/before");
    const std::string csv = rig.dir.File("all.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(csv)};
    HeldWorkers held;
    bool running = false;
    EXPECT_FALSE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kCsv);
        F().radioAll->click();
        Save();
        running = QTest::qWaitFor([&] { return held.Holding(); }, 30000) && dialog->Job() &&
                  !dialog->Job()->IsFinished();
        dialog->reject();
    }));
    EXPECT_TRUE(running);
    EXPECT_FALSE(held.RanOut());
    EXPECT_TRUE(rig.dialogs.messages.empty());
    for (const std::string& entry : FolderEntries(rig.dir.Path()))
        EXPECT_NE(entry.rfind("all.csv", 0), 0u) << entry;  // neither the file nor its temporary
    EXPECT_FALSE(F().progressBar->isVisibleTo(dialog));
    EXPECT_EQ(rig.window->GetSettings()->GetWaveformDir(), "/before") << "a cancelled export is no success";
}

// A second Cancel (Escape) while the first waits for the worker changes nothing: the dialog stays
// until the worker has ended, and no file is left. The worker is held until the second Cancel has
// been looked at.
TEST_F(ExportTest, SecondCancelWhileTheFirstWaitsKeepsTheDialogUntilTheWorkerEnded) {
    const std::string csv = rig.dir.File("all.csv");
    rig.dialogs.fileAnswers = {QString::fromStdString(csv)};
    HeldWorkers held(HeldWorkers::Until::Released);
    bool running = false, shownAfterSecond = false;
    EXPECT_FALSE(Export([&] {
        F().typeCB->setCurrentIndex(ExportDialog::kCsv);
        F().radioAll->click();
        Save();
        running = QTest::qWaitFor([&] { return held.Holding(); }, 30000);
        QTimer::singleShot(0, dialog, [&] {  // inside the first cancel's wait
            QTest::keyClick(dialog, Qt::Key_Escape);
            shownAfterSecond = dialog->isVisible() && dialog->Job() && !dialog->Job()->IsFinished();
            held.Release();
        });
        dialog->reject();
    }));
    EXPECT_TRUE(running);
    EXPECT_TRUE(shownAfterSecond);
    EXPECT_FALSE(std::ifstream(csv).good());
    EXPECT_TRUE(rig.dialogs.messages.empty());
}

}  // namespace
