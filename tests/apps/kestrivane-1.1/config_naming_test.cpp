// What the window reads from the simulated device is named by the configuration held: the
// device's own, or the user's edits of it (a configuration file loaded included), kept without a
// question; where the configuration held may be another test's (start-up, Load Data, a link since
// closed) the device's is read first, and one holding edits not written or saved is replaced only
// when the user agrees.
// The pages follow the configuration tables as soon as they change.
#include <cstring>
#include <fstream>
#include <iterator>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

constexpr uint16_t kMT302 = 2350;
constexpr uint16_t kMT304 = 2352;
constexpr uint16_t kMT305 = 2353;

const char kStatusQuestion[] = "You have unsaved changes.  Do you want to discard and read the status?";

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigNamingTest : public Main11Test {
protected:
    KvanData& Data() { return *w->Device->GetData(); }
    template <typename T>
    T DeviceTable(uint16_t table) {
        T image;
        const std::vector<uint8_t> bytes = sim.device->TableBytes(table);
        EXPECT_EQ(bytes.size(), sizeof image);
        std::memcpy(&image, bytes.data(), sizeof image);
        return image;
    }
    // Connected while the device runs a test of 30 s of its signal.
    void ConnectedDuringATest() {
        ShowConnected();
        Data().mf304.SetRequest(0);
        Data().mf304.Execute();
        sim.device->Advance(30000);
        sim.device->ClearTrace();
    }
    // The device's configuration as a file would bring it with another name for its first category
    // and another filter time: a configuration the device never had.
    void Other(Kvan& kvan) {
        KvanData& d = *kvan.GetData();
        d.mt304.Image() = DeviceTable<TestConfig>(kMT304);
        d.mt305.Image() = DeviceTable<TestDescriptions>(kMT305);
        d.mt304.Image().filter_time += 50;
        WriteFixedText(d.mt305.Image().description[0], "WakeLoaded");
    }
    std::string OtherConfigFile() {
        Kvan kvan;
        Other(kvan);
        const std::string path = dir.File("other.cfg");
        kvan.SaveConfig(path, false);
        return path;
    }
    // A test under that configuration: a status and three events of its first category.
    std::string OtherTestFile() {
        Kvan kvan;
        Other(kvan);
        KvanData& d = *kvan.GetData();
        d.mt302.Image().category_status[1] = {1500, 3, 10000};
        PutEvents(d, 3, [](uint32_t) { return 1; });
        const std::string path = dir.File("other.tst");
        kvan.SaveTestData(path, false);
        return path;
    }
    void LoadConfig(const std::string& path) {
        ExpectModal(QStringLiteral("TTestConfigDlg"), [](TForm*) {});
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        ASSERT_TRUE(ClickMenu(w->LoadConfig1));
        ASSERT_TRUE(ModalsDone());
    }
    void LoadData(const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        ASSERT_TRUE(ClickMenu(w->LoadData1));
    }
    // Edits typed into the test configuration dialog and kept with OK: a filter time and a name.
    void Edit() {
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
            forms11::TTestConfigDlg* d = forms11::TestConfigDlg;
            Type(d->FilterEdit, QString::number(DeviceTable<TestConfig>(kMT304).filter_time + 50));
            ClickCell(d->ConfigStringGrid, 1, 1);
            Enter(d->DescriptionEdit, QStringLiteral("WakeLoaded"));
            Click(d->UpdateButton);
            Click(d->OKBtn);
        });
        ASSERT_TRUE(forms11::TestConfigDlg->IsModified());
    }

    // The held configuration is the device's, byte for byte.
    void ExpectDevicesConfiguration() {
        const TestConfig config = DeviceTable<TestConfig>(kMT304);
        const TestDescriptions names = DeviceTable<TestDescriptions>(kMT305);
        EXPECT_EQ(std::memcmp(&Data().mt304.Image(), &config, sizeof config), 0);
        EXPECT_EQ(std::memcmp(&Data().mt305.Image(), &names, sizeof names), 0);
    }
    // The events shown, the Status page and the Event Summary name the categories held (the
    // device's, or the edits of them), and the test saved and its report carry them beside the
    // device's status.
    void ExpectShownAndSaved(bool edited) {
        const QString name = edited ? "WakeLoaded" : "Wake-up";
        const QString other = edited ? "Wake-up" : "WakeLoaded";
        EXPECT_TRUE(Column(w->EventListGrid, 1).contains(name));
        EXPECT_FALSE(Column(w->EventListGrid, 1).contains(other));
        EXPECT_EQ(w->EventSummaryGrid->Cells(1, 2), name);
        EXPECT_EQ(w->SummaryGrid->Cells(2, 0), name);
        const std::string tst = dir.File("saved.tst");
        const std::string csv = dir.File("saved.csv");
        dialogs.fileAnswers.push_back(QString::fromStdString(tst));
        ASSERT_TRUE(ClickMenu(w->SaveData1));
        dialogs.fileAnswers.push_back(QString::fromStdString(csv));
        ASSERT_TRUE(ClickMenu(w->ExportToCSV1));
        Kvan saved;
        saved.LoadTestData(tst);
        const TestStatus status = DeviceTable<TestStatus>(kMT302);
        EXPECT_EQ(std::memcmp(&saved.GetData()->mt302.Image(), &status, sizeof status), 0);
        EXPECT_EQ(saved.GetData()->mt304.Image().filter_time,
                  DeviceTable<TestConfig>(kMT304).filter_time + (edited ? 50 : 0));
        EXPECT_EQ(QString::fromStdString(ReadFixedText(saved.GetData()->mt305.Image().description[0])), name);
        const std::string report = FileText(csv);
        EXPECT_NE(report.find(name.toStdString()), std::string::npos);
        EXPECT_EQ(report.find(other.toStdString()), std::string::npos);
    }
};

// Edits of the device's own configuration (typed in the dialog, also once saved to a file, or a
// configuration file loaded) are kept without a question: Update reads the status alone and Read
// the log alone, and the pages, the saved test and its report show the device's figures under the
// edited names and settings. After Load Data the configuration held is the file's test's: Read
// asks nothing (nothing is edited) and reads the device's configuration before its status and log.
TEST_F(ConfigNamingTest, EditsOfTheDevicesConfigurationAreKeptAndNameWhatIsRead) {
    ConnectedDuringATest();
    struct Case {
        const char* name;
        std::function<void()> replace;
        bool edits;  // the configuration held holds edits neither written nor saved afterwards
    } cases[] = {
        {"edits", [&] { Edit(); }, true},
        {"edits saved to a file",
         [&] {
             Edit();
             dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("edits.cfg")));
             ClickMenu(w->SaveConfig1);
             ASSERT_FALSE(forms11::TestConfigDlg->IsModified());
         },
         false},
        {"Load Config", [&] { LoadConfig(OtherConfigFile()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.replace();
        ASSERT_EQ(ReadFixedText(Data().mt305.Image().description[0]), "WakeLoaded");
        const TestConfig edited = Data().mt304.Image();
        dialogs.Clear();
        sim.device->ClearTrace();
        ASSERT_TRUE(Click(w->UpdateButton));
        EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
        sim.device->ClearTrace();
        ReadLog();
        for (const std::string& request : sim.Requests())
            EXPECT_EQ(request, "read 2351");
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(std::memcmp(&Data().mt304.Image(), &edited, sizeof edited), 0);
        EXPECT_EQ(w->Held().ConfigEdited(), c.edits);
        EXPECT_FALSE(w->Held().ConfigToBeRead());
        ExpectShownAndSaved(true);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();

        // The dialog's Read gives the edits up: the device's configuration again.
        dialogs.answers.push_back(IDOK);
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [](TForm*) {
            Click(forms11::TestConfigDlg->ReadButton);
            Click(forms11::TestConfigDlg->OKBtn);
        });
        ExpectDevicesConfiguration();
        EXPECT_FALSE(w->Held().ConfigEdited());
        dialogs.answers.clear();
    }

    SCOPED_TRACE("Load Data");
    LoadData(OtherTestFile());
    ASSERT_EQ(ReadFixedText(Data().mt305.Image().description[0]), "WakeLoaded");
    dialogs.Clear();
    sim.device->ClearTrace();
    ReadLog();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    const std::vector<std::string> requests = sim.Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
              (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
    ExpectDevicesConfiguration();
    ExpectShownAndSaved(false);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// Connecting reads the status under the device's names too: with edits not written or saved in
// the images it asks, and Cancel keeps them and reads no status. Agreed at the next Update, the
// device's tables and status are read and the refresh runs; a configuration file loaded then is an
// edit of the device's own, and the ticks read the status under it without a question.
TEST_F(ConfigNamingTest, ConnectAsksOverEditsAndTheRefreshReadsUnderTheDevicesOwnEdited) {
    MakeAndShow();
    // A configuration file loaded, edited in the showing that follows.
    ExpectModal(QStringLiteral("TTestConfigDlg"), [&](TForm*) {
        Type(forms11::TestConfigDlg->FilterEdit, QStringLiteral("77"));
        Click(forms11::TestConfigDlg->OKBtn);
    });
    dialogs.fileAnswers.push_back(QString::fromStdString(OtherConfigFile()));
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    ASSERT_TRUE(ModalsDone());
    ASSERT_TRUE(forms11::TestConfigDlg->IsModified());
    ConnectWith(0);
    ASSERT_EQ(w->Connected, 1);
    EXPECT_EQ(dialogs.Texts(), QStringList{kStatusQuestion});
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 1", "read 2049"}));
    EXPECT_EQ(ReadFixedText(Data().mt305.Image().description[0]), "WakeLoaded");

    dialogs.Clear();
    dialogs.answers.push_back(IDOK);
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));
    ExpectDevicesConfiguration();
    ASSERT_TRUE(w->UpdateTimer->Enabled());

    LoadConfig(OtherConfigFile());
    dialogs.Clear();
    sim.device->ClearTrace();
    EXPECT_TRUE(Tick(w->UpdateTimer));
    EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
    EXPECT_TRUE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->EventSummaryGrid->Cells(1, 2), "WakeLoaded");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// Over another test's configuration (Load Data), a configuration written to the device is the
// device's, and edits saved to a file are no unsaved edits: Update asks nothing. It reads the
// status alone over what was written, and the device's configuration first over what was saved.
TEST_F(ConfigNamingTest, AConfigurationWrittenOrSavedHoldsNoUnsavedEdits) {
    ConnectedDuringATest();
    const struct {
        const char* name;
        std::function<void()> keep;
        std::vector<std::string> update;  // what Update reads
    } cases[] = {
        {"Load Config, Save Config",
         [&] {
             LoadConfig(OtherConfigFile());
             dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("saved.cfg")));
             ASSERT_TRUE(ClickMenu(w->SaveConfig1));
         },
         {"read 2352", "read 2353", "read 2350"}},
        {"an edit, Save Config",
         [&] {
             Edit();
             dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("saved.cfg")));
             ASSERT_TRUE(ClickMenu(w->SaveConfig1));
         },
         {"read 2352", "read 2353", "read 2350"}},
        {"an edit, Write",
         [&] {
             Edit();
             OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [](TForm*) {
                 Click(forms11::TestConfigDlg->WriteButton);
                 Click(forms11::TestConfigDlg->OKBtn);
             });
         },
         {"read 2350"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadData(OtherTestFile());
        ASSERT_TRUE(w->Held().ConfigToBeRead());
        c.keep();
        ASSERT_FALSE(w->Held().ConfigEdited());
        dialogs.Clear();
        sim.device->ClearTrace();
        ASSERT_TRUE(Click(w->UpdateButton));
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(sim.Requests(), c.update);
        EXPECT_FALSE(w->Held().ConfigToBeRead());
        EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");  // the file's log goes with its status
    }
}

// Write, Load Config and Load Data change the configuration tables: the Status page's rows, the
// event filter, the list each of its items shows and the Event Summary follow them at once,
// without an Update or a Read.
TEST_F(ConfigNamingTest, ThePagesFollowTheConfigurationTablesAtOnce) {
    ConnectedDuringATest();
    ASSERT_TRUE(Click(w->UpdateButton));
    ReadLog();
    ASSERT_EQ(w->EventSummaryGrid->Cells(1, 2), "Wake-up");

    const auto expectPagesFollow = [&] {
        const TestConfig& config = Data().mt304.Image();
        const TestDescriptions& names = Data().mt305.Image();
        QStringList items = {"Show Scheduled Events", "Show Triggered Events", "Show All Current Events",
                             "Uncategorized"};
        for (int k = 1; k <= kMaxCategories; ++k) {
            const QString name = QString::fromStdString(ReadFixedText(names.description[k - 1]));
            const bool configured = k <= config.num_event_types;
            EXPECT_EQ(w->EventSummaryGrid->Cells(1, k + 1), configured ? name : QString()) << k;
            EXPECT_EQ(w->SummaryGrid->Cells(k + 1, 0), configured ? name : QString()) << k;
            if (configured && !name.isEmpty())
                items << name;
        }
        EXPECT_EQ(Items(w->EventFilterCB), items);
        // Each category's item lists the events the list names by it, and no other.
        int listed = 0;
        for (int item = 4; item < items.size(); ++item) {
            EXPECT_TRUE(Select(w->EventFilterCB, item));
            const QStringList column = Column(w->EventListGrid, 1).mid(1);
            listed += w->NumFilteredEntriesLabel->Caption().toInt();
            for (const QString& cell : column)
                EXPECT_EQ(cell, items[item]) << item;
        }
        EXPECT_GT(listed, 0);
    };

    // Write of the configuration without its first category: the others move up one place.
    OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
        forms11::TTestConfigDlg* d = forms11::TestConfigDlg;
        ClickCell(d->ConfigStringGrid, 1, 1);
        ExpectPopup([&](TPopupMenu*) { return d->Removecategory1; });
        Mouse(d->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
        Click(d->WriteButton);
        // Already while the dialog is open.
        EXPECT_EQ(w->EventSummaryGrid->Cells(1, 2), "Sensor read");
        Click(d->OKBtn);
    });
    ASSERT_EQ(DeviceTable<TestConfig>(kMT304).num_event_types, 3);
    {
        SCOPED_TRACE("Write");
        expectPagesFollow();
    }
    {
        SCOPED_TRACE("Load Config");
        LoadConfig(OtherConfigFile());
        expectPagesFollow();
    }
    {
        SCOPED_TRACE("Load Data");
        LoadData(OtherTestFile());
        expectPagesFollow();
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

}  // namespace
