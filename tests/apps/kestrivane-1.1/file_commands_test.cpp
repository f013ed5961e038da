// The File menu: test data files written by the library as the main program 2.0 writes them,
// loaded, saved and exported by the main program 1.1; refused files; configuration files and the
// test configuration dialog's modified mark.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A test as the main program 2.0 holds it when it saves: status, configuration and a log.
void FillTest(Kvan& kvan, uint8_t categories = 2) {
    KvanData& d = *kvan.GetData();
    TestStatus& s = d.mt302.Image();
    s.test_running = 1;
    s.elapsed_time = 90061;
    s.total_consumption = 1500;
    s.category_status[0] = {0, 2, 0};
    s.category_status[1] = {1500, 1, 10000};
    TestConfig& c = d.mt304.Image();
    c.num_event_types = categories;
    c.start_hold = 3;
    c.noise_floor = 1000;
    WriteFixedText(d.mt305.Image().test_description, "Bench run");
    WriteFixedText(d.mt305.Image().description[0], "Wake");
    WriteFixedText(d.mt305.Image().description[1], "Radio");
    d.mt303.Resize(4);
    const uint8_t types[] = {0, 1, 0, 0};
    const uint8_t cats[] = {1, 0, 0, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        EventRecord& r = d.mt303.Record(i);
        r.type = types[i];
        r.category = cats[i];
        r.time = 10 * (i + 1);
        r.duration = 1000 + i;
        r.consumption = 500 * (i + 1);
        r.max_current = 2000;
    }
}

class FileCommandsTest : public Main11Test {
protected:
    void Answer(const std::string& path) { dialogs.fileAnswers.push_back(QString::fromStdString(path)); }
    Kvan& Facade() { return *w->Device; }
};

TEST_F(FileCommandsTest, ATestSavedByTheMainProgram20LoadsAndSavesBackUnchanged) {
    const std::string original = dir.File("from-2.0.tst");
    Kvan main20;
    FillTest(main20);
    main20.SaveTestData(original, false);
    MakeAndShow();

    Answer(original);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].filter, "Test Files (*.tst)|*.tst");
    EXPECT_EQ(Images(Facade()), Images(main20));
    // Status page and status bar.
    EXPECT_EQ(w->ElapsedTimeLabel->Caption(), "1 days 1:01:01");
    EXPECT_EQ(w->TestRunningLabel->Caption(), "True");
    EXPECT_EQ(Panel(2), "Test Running: True");
    EXPECT_EQ(Row(w->EventSummaryGrid, 2), (QStringList{"1", "Wake", "1", "1.500 uA*sec", "100 %"}));
    // Filter, event list and summary.
    EXPECT_EQ(Items(w->EventFilterCB),
              (QStringList{"Show Scheduled Events", "Show Triggered Events", "Show All Current Events",
                           "Uncategorized", "Wake", "Radio"}));
    EXPECT_EQ(w->EventFilterCB->ItemIndex(), 2);
    EXPECT_TRUE(w->EventFilterCB->Enabled());
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "4");
    EXPECT_EQ(Column(w->EventListGrid, 1), (QStringList{"Category", "Wake", "Uncategorized", "Radio"}));
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "3");
    EXPECT_EQ(Row(w->SummaryGrid, 0).mid(0, 4),
              (QStringList{"Description", "Uncategorized", "Wake", "Radio"}));
    EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "1");  // the scheduled record counts nowhere
    EXPECT_TRUE(w->Held().ConfigToBeRead());

    // Saved again under a name of its own: the same bytes, which the 2.0 program loads.
    const std::string copy = dir.File("Ωmega.tst");
    Answer(copy);
    ASSERT_TRUE(ClickMenu(w->SaveData1));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.files.back().defaultExt, "tst");
    EXPECT_EQ(FileBytes(copy), FileBytes(original));
    Kvan again;
    again.LoadTestData(copy);
    EXPECT_EQ(Images(again), Images(main20));

    // The report is the one the 2.0 program writes of the same test, summary and events.
    const std::string report = dir.File("report.csv");
    const std::string report20 = dir.File("report20.csv");
    Answer(report);
    ASSERT_TRUE(ClickMenu(w->ExportToCSV1));
    EXPECT_TRUE(dialogs.boxes.empty());
    main20.ExportCsv(true, true, report20);
    EXPECT_FALSE(FileBytes(report).empty());
    EXPECT_EQ(FileBytes(report), FileBytes(report20));
}

TEST_F(FileCommandsTest, ARefusedTestDataFileChangesNothing) {
    const std::string good = dir.File("good.tst");
    Kvan main20;
    FillTest(main20);
    main20.SaveTestData(good, false);
    std::vector<uint8_t> badCrc = FileBytes(good);
    badCrc.back() ^= 0x01;
    WriteBytes(dir.File("bad-crc.tst"), badCrc);
    std::ofstream(dir.File("text.tst")) << "not a test";
    // 1258 bytes claiming 195,225,787 records: 22 N wraps in 32 bits to what the size says.
    std::vector<uint8_t> crafted(1258, 0);
    crafted[0] = 1;
    const uint32_t length = 1240 + 22u * 195225787u;
    std::memcpy(&crafted[1], &length, 4);
    const uint32_t count = 195225787u;
    std::memcpy(&crafted[1241], &count, 4);
    WriteBytes(dir.File("crafted.tst"), crafted);

    MakeAndShow();
    Answer(good);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    const std::vector<uint8_t> before = Images(Facade());
    const QStringList row = Row(w->EventListGrid, 1);
    for (const char* name : {"bad-crc.tst", "text.tst", "crafted.tst"}) {
        dialogs.Clear();
        Answer(dir.File(name));
        ASSERT_TRUE(ClickMenu(w->LoadData1));
        EXPECT_EQ(dialogs.Texts(), QStringList{"Error loading data"}) << name;
        EXPECT_EQ(Images(Facade()), before) << name;
        EXPECT_EQ(w->NumEntriesLabel->Caption(), "4") << name;
        EXPECT_EQ(Row(w->EventListGrid, 1), row) << name;
        EXPECT_EQ(w->EventFilterCB->Items->Count(), 6) << name;
    }
}

TEST_F(FileCommandsTest, SavingBeforeAnyReadAndFailedWritesAndCancels) {
    MakeAndShow();
    const std::vector<uint8_t> before = Images(Facade());
    // Nothing read or loaded: the images as they are, with an empty log.
    const std::string empty = dir.File("empty.tst");
    Answer(empty);
    ASSERT_TRUE(ClickMenu(w->SaveData1));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(FileBytes(empty).size(), 1247u);
    Kvan reader;
    reader.LoadTestData(empty);
    EXPECT_EQ(reader.GetData()->mt303.GetCount(), 0u);

    // A folder that does not exist: the message and no file.
    const std::string missing = dir.File("no-such-folder");
    Answer(missing + "/t.tst");
    ASSERT_TRUE(ClickMenu(w->SaveData1));
    Answer(missing + "/r.csv");
    ASSERT_TRUE(ClickMenu(w->ExportToCSV1));
    Answer(missing + "/c.cfg");
    ASSERT_TRUE(ClickMenu(w->SaveConfig1));
    ASSERT_EQ(dialogs.Texts().size(), 3);
    // Each names the file and the reason under the command's own words.
    const std::string reason = "'. System Error: 2 (No such file or directory)";
    EXPECT_EQ(dialogs.Texts()[0].toStdString(),
              "Error saving data\nCould not create test data file '" + missing + "/t.tst" + reason);
    EXPECT_EQ(dialogs.Texts()[1].toStdString(),
              "Error exporting data\nCould not create report file '" + missing + "/r.csv" + reason);
    EXPECT_EQ(dialogs.Texts()[2].toStdString(),
              "Error saving test configuration.\nCould not create configuration file '" + missing + "/c.cfg" +
                  reason);
    // Each with OK alone, under the program's title.
    for (const ScriptedVclDialogs::Box& box : dialogs.boxes) {
        EXPECT_EQ(box.flags, MB_OK);
        EXPECT_EQ(box.caption, Application->Title());
    }
    EXPECT_FALSE(Exists(missing));

    // Cancel in each of the five dialogs: no message, nothing changes.
    dialogs.Clear();
    for (TMenuItem* item : {w->LoadData1, w->SaveData1, w->ExportToCSV1, w->LoadConfig1, w->SaveConfig1})
        ASSERT_TRUE(ClickMenu(item));
    EXPECT_EQ(dialogs.files.size(), 5u);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(Images(Facade()), before);
}

TEST_F(FileCommandsTest, ConfigurationFilesAndTheDialogsModifiedMark) {
    const std::string config = dir.File("three.cfg");
    Kvan main20;
    FillTest(main20, 3);
    WriteFixedText(main20.GetData()->mt305.Image().description[2], "Flash");
    main20.SaveConfig(config, false);
    std::ofstream(dir.File("other.cfg")) << "<other><num_event_types>2</num_event_types></other>";
    MakeAndShow();
    forms11::TTestConfigDlg* dialog = forms11::TestConfigDlg;

    // No "testconfig" root: said so, nothing changed, no dialog.
    const std::vector<uint8_t> before = Images(Facade());
    Answer(dir.File("other.cfg"));
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    EXPECT_EQ(dialogs.Texts(), QStringList{"Error loading test configuration."});
    EXPECT_EQ(Images(Facade()), before);

    // A good file: the dialog shows it, and what the user changes there counts as unsaved.
    struct Case {
        bool edit;
        bool modifiedAfter;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        dialogs.Clear();
        dialog->SetModified(true);
        dialogs.answers.push_back(IDOK);  // give up the edits for the file's configuration
        bool shownClean = false;
        ExpectModal("TTestConfigDlg", [&](TForm*) {
            shownClean = !dialog->IsModified();
            if (c.edit) {
                dialog->SetModified(true);
                Click(dialog->OKBtn);  // kept: Cancel would leave the edit
            }
        });
        Answer(config);
        ASSERT_TRUE(ClickMenu(w->LoadConfig1));
        EXPECT_TRUE(ModalsDone());
        EXPECT_EQ(dialogs.boxes.size(), 1u);  // the question
        EXPECT_TRUE(shownClean);
        EXPECT_EQ(dialog->IsModified(), c.modifiedAfter);
        EXPECT_EQ(Facade().GetData()->mt304.Image().num_event_types, 3);
        EXPECT_EQ(ReadFixedText(Facade().GetData()->mt305.Image().description[2]), "Flash");
        EXPECT_EQ(Facade().GetData()->mt304.Image().start_hold, 3u);
        EXPECT_EQ(Facade().GetData()->mt304.Image().noise_floor, 1000u);
    }

    // Save Config writes the images and clears the mark; a failed save keeps it and names the file
    // and the reason.
    const std::string saved = dir.File("saved.cfg");
    Answer(saved);
    ASSERT_TRUE(ClickMenu(w->SaveConfig1));
    EXPECT_FALSE(dialog->IsModified());
    EXPECT_EQ(FileBytes(saved), FileBytes(config));
    dialog->SetModified(true);
    dialogs.Clear();
    Answer(dir.File("missing/saved.cfg"));
    ASSERT_TRUE(ClickMenu(w->SaveConfig1));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].flags, MB_OK);
    EXPECT_EQ(dialogs.boxes[0].text,
              QString::fromStdString(
                  "Error saving test configuration.\nCould not create configuration file '" +
                  dir.File("missing/saved.cfg") + "'. System Error: 2 (No such file or directory)"));
    EXPECT_TRUE(dialog->IsModified());
}

// Each dialog offers the name (and with it the folder) of the last command of its own that
// succeeded: a command that failed or was refused leaves what the dialog offered before it.
TEST_F(FileCommandsTest, OnlyACommandThatSucceededMovesTheNameItsDialogOffers) {
    const std::string tst = dir.File("good.tst");
    const std::string cfg = dir.File("good.cfg");
    Kvan main20;
    FillTest(main20);
    main20.SaveTestData(tst, false);
    main20.SaveConfig(cfg, false);
    std::ofstream(dir.File("text.tst")) << "not a test";
    std::ofstream(dir.File("other.cfg")) << "<other/>";
    const std::string missing = dir.File("no-such-folder");
    MakeAndShow();
    struct Case {
        TMenuItem* item;
        std::string good;
        std::string bad;
        const char* failure;
    } cases[] = {
        {w->LoadData1, tst, dir.File("text.tst"), "Error loading data"},
        {w->SaveData1, dir.File("saved.tst"), missing + "/t.tst", "Error saving data"},
        {w->ExportToCSV1, dir.File("saved.csv"), missing + "/r.csv", "Error exporting data"},
        {w->LoadConfig1, cfg, dir.File("other.cfg"), "Error loading test configuration."},
        {w->SaveConfig1, dir.File("saved.cfg"), missing + "/c.cfg", "Error saving test configuration."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.good);
        dialogs.Clear();
        if (c.item == w->LoadConfig1)
            ExpectModal("TTestConfigDlg", [](TForm*) {});
        Answer(c.good);
        ASSERT_TRUE(ClickMenu(c.item));
        ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        Answer(c.bad);
        ASSERT_TRUE(ClickMenu(c.item));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QString::fromLatin1(c.failure)))
            << dialogs.boxes[0].text.toStdString();
        ASSERT_TRUE(ClickMenu(c.item));  // cancelled
        ASSERT_EQ(dialogs.files.size(), 3u);
        EXPECT_EQ(dialogs.files[1].fileName.toStdString(), c.good);
        EXPECT_EQ(dialogs.files[2].fileName.toStdString(), c.good);
    }
}

TEST_F(FileCommandsTest, CountsAboveSixteenFromFilesIndexNothing) {
    const std::string tst = dir.File("many.tst");
    const std::string cfg = dir.File("many.cfg");
    Kvan main20;
    FillTest(main20, 255);
    main20.SaveTestData(tst, false);
    main20.GetData()->mt304.Image().num_event_types = 17;
    main20.SaveConfig(cfg, false);
    MakeAndShow();
    Answer(tst);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(w->EventFilterCB->Items->Count(), 6);  // two of the sixteen have names
    EXPECT_EQ(w->SummaryGrid->Cells(17, 1), "0");
    ExpectModal("TTestConfigDlg", [](TForm*) {});
    Answer(cfg);
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    EXPECT_EQ(Facade().GetData()->mt304.Image().num_event_types, 17);
    w->FillEventFilter();
    w->ShowStatus();
    w->UpdateSummary();
    EXPECT_EQ(w->EventFilterCB->Items->Count(), 6);
}

// Loading a test while the status refreshes itself ends the refresh, as Stop does: the file stays
// shown, and its report holds its records.
TEST_F(FileCommandsTest, LoadDataEndsTheAutoRefresh) {
    const std::string file = dir.File("loaded.tst");
    Kvan main20;
    FillTest(main20);
    main20.SaveTestData(file, false);
    MakeAndShow();
    ConnectUsb();
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));
    ASSERT_TRUE(w->UpdateTimer->Enabled());
    sim.device->ClearTrace();

    Answer(file);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    EXPECT_FALSE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    EXPECT_FALSE(Tick(w->UpdateTimer));
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "4");
    EXPECT_EQ(w->TestRunningLabel->Caption(), "True");
    const std::string report = dir.File("report.csv");
    const std::string report20 = dir.File("report20.csv");
    Answer(report);
    ASSERT_TRUE(ClickMenu(w->ExportToCSV1));
    main20.ExportCsv(true, true, report20);
    EXPECT_EQ(FileBytes(report), FileBytes(report20));
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

TEST_F(FileCommandsTest, TheDevicesStatusOverALoadedTestDropsItsLog) {
    const std::string file = dir.File("loaded.tst");
    Kvan main20;
    FillTest(main20);
    main20.SaveTestData(file, false);
    MakeAndShow();
    ConnectUsb();
    Answer(file);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    ASSERT_EQ(w->NumEntriesLabel->Caption(), "4");
    EXPECT_TRUE(sim.Requests().empty());
    ASSERT_TRUE(Click(w->UpdateButton));
    // The device's status and the file's log are not one test: the log goes, the pages say so.
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
    EXPECT_EQ(w->Device->GetData()->mt303.GetCount(), 0u);
    EXPECT_EQ(w->EventListGrid->RowCount(), 1);
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "0");
    EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "0");
    const std::string saved = dir.File("after.tst");
    Answer(saved);
    ASSERT_TRUE(ClickMenu(w->SaveData1));
    Kvan check;
    check.LoadTestData(saved);
    EXPECT_EQ(check.GetData()->mt303.GetCount(), 0u);
    EXPECT_EQ(check.GetData()->mt302.Image().test_running, 0);
    // A log read from the device afterwards stays when the status is read again.
    const uint8_t record[22] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sim.device->AppendLogRecord(record));
    ReadLog();
    ASSERT_TRUE(Click(w->UpdateButton));
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "3");
    EXPECT_EQ(w->Device->GetData()->mt303.GetCount(), 3u);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

}  // namespace
