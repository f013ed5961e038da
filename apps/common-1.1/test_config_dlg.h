// The test configuration editor "Test Configuration", shared by both 1.1 programs.
//
// The dialog keeps no copy of the configuration: it edits the facade's general configuration
// image (cMT304) and description image (cMT305) in place, and shows them from the moment it is
// given the facade. A change of any general edit stores all general fields at once (and the fixed
// start-hold 3 and noise floor 1000); Add, Update, Remove category and Move Up edit the category
// records (Move Up only swaps two stored categories); Write sends both images to the device and
// Read replaces them with the device's tables (a Read that fails part way changes nothing). OK
// keeps what the dialog holds; Cancel, Esc and the close box put back the images and the modified
// mark as they were when the dialog was shown, or as the last successful Write or Read, or a
// refresh with images replaced from elsewhere, left them.
//
// Numbers: µA become nA and µA·s become nA·s rounded to the nearest unit and held within the
// table field's integer range, as the 2.0 editor stores them, so both programs write the same tables for the
// same values. The quiescent current lives only as the low threshold, halfway between it and the
// event threshold in nA, rounded down; Write refuses the images when that low threshold is not
// below the threshold, and Add and Update compare the values as they would be stored. A category count above
// 16 (from a device or a file) never indexes past the 16 records; Add refuses at 16 or more, and Write
// sends the device the count the dialog shows, at most 16 (the image keeps the file's). Durations
// are unsigned 32-bit µs, as the records hold them. A category number the user has not changed
// keeps its stored value exactly; one typed beyond what the record holds (a negative number,
// durations above 4294967295 µs, charges above 4294967.295 µA·s) is refused by Add and Update with
// a message naming the field and its range.
//
// A number field the user has emptied holds no number, never 0, and a general number typed outside
// its field's range (quiescent current and thresholds 0.001 to 1000000, filter time 0 to 1000 µs,
// summary period 0 to 65535 s) is never stored as another value: the field keeps what was typed.
// While a general field is empty or out of range its changes store no number, nor stays one typed
// on the way to it (500 of 5000): the images hold the numbers they held when the typing in that
// field began. Write, a configuration save and OK refuse, naming the field ("... field cannot be
// empty." or its range); Cancel and the close box leave it, and with it every number the showing
// stored. Add, Update, Remove category and Move Up change the categories only: the general fields
// keep what the user left in them, such a number and its refusal included. A value the images hold
// outside a field's range (from the device or a file) stands while it is shown. Add and Update
// refuse an empty category field the same way.
//
// The modified mark: set by every edit that changed the images; cleared by a Write or Read whose
// transfers all succeeded and by a successful load or save of a configuration file; a failed
// transfer, a refused Write and a failed load leave it as it was. Read, and the programs' commands
// that load a file into the images, ask first while it is set (MayDropEdits); Cancel keeps the
// edits and the mark, and nothing is read.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "device/layouts.h"
#include "vcl/vcl.h"

class Kvan;
class KyException;

namespace forms11 {

using namespace vcl;

class TTestConfigDlg : public TForm {
public:
    TButton* OKBtn;
    TButton* CancelBtn;
    TBevel* Bevel1;
    TButton* WriteButton;
    TButton* ReadButton;
    TGroupBox* GroupBox1;
    TLabel* Label11;
    TEdit* TestDescriptionEdit;
    TLabel* Label1;
    TrEditNum* NumCategoriesEdit;
    TLabel* Label12;
    TrEditNum* QuiescentCurrentEdit;
    TLabel* Label13;
    TrEditNum* CurrentThresholdEdit;
    TLabel* Label16;
    TrEditNum* SummaryPeriodEdit;
    TLabel* Label14;
    TrEditNum* FilterEdit;
    TLabel* Label15;
    TrEditNum* ConsumptionThresholdEdit;
    TrStringGridEd* ConfigStringGrid;
    TGroupBox* GroupBox2;
    TLabel* Label2;
    TEdit* DescriptionEdit;
    TLabel* Label3;
    TrEditNum* MinDurationEdit;
    TLabel* Label7;
    TLabel* Label4;
    TrEditNum* MaxDurationEdit;
    TLabel* Label8;
    TLabel* Label5;
    TrEditNum* MinCurrentEdit;
    TLabel* Label9;
    TLabel* Label6;
    TrEditNum* MaxCurrentEdit;
    TLabel* Label10;
    TCheckBox* LogEventCB;
    TButton* UpdateButton;
    TButton* AddButton;
    TPopupMenu* CategoryMenu;
    TMenuItem* Removecategory1;
    TMenuItem* MoveUp1;

    // Own fields.
    Kvan* Device = nullptr;  // never owned
    int SelectedRow = 0;     // category of the selected grid row (1 to 16), 0 for none
    bool Modified = false;
    bool Refreshing = false;  // GeneralEditChange ignores the edits' changes while set
    // Told of a failed Read or Write after its "Error" box (the main program shows a link that is
    // gone as lost); none by default.
    std::function<void(const KyException&)> OnDeviceFailure;
    // Told after a Read or a Write that succeeded: the images then hold what the device holds (the
    // main program names what it reads from the device by them); none by default.
    std::function<void()> OnDeviceTransfer;
    // Where set, Read (once the user agreed to drop unsaved edits) hands the reading of the
    // device's configuration to the program, which reads with it what else the test it holds
    // needs of the device's, says what failed, and shows what it read in the dialog; the answer is
    // whether the images now hold the device's configuration. None by default: the dialog reads
    // the two tables itself.
    std::function<bool()> ReadDevicesConfiguration;

    explicit TTestConfigDlg(TComponent* Owner);

    // The facade whose table images the editor edits; the dialog then shows them.
    void SetDevice(Kvan* device);
    // Write and Read work only over an open link.
    void EnableDeviceButtons(bool enable);
    bool DeviceButtonsEnabled() const;
    bool IsModified() const { return Modified; }
    void SetModified(bool modified) { Modified = modified; }
    // True when the images hold no unsaved edits, or the user answers OK to the question "Unsaved
    // Changes" that ends with "Ignore these changes and <action>?"; asked before a command replaces
    // the images.
    bool MayDropEdits(const QString& action) const;
    // Shows the images, which a read or a load replaced, in the general edits, the category count
    // and the grid; the mark stays as it is. The category editor follows: on a selected category it
    // shows what that category holds now; when the selected row is no longer a category it is
    // cleared (ClearCategoryFields); with nothing selected it keeps its fields. What it shows is
    // what Cancel returns to.
    void RefreshFromTables();
    // Durations and charges 0, no description, "Log Event" checked; no category is selected and
    // Update is disabled.
    void ClearCategoryFields();

    // Configuration files (.cfg) of the 1.1 programs, which carry no results folder. Load: the
    // images change only when the whole file was read; then the mark is cleared and the dialog
    // refreshed, and true is returned. A file that cannot be read says "Error loading test
    // configuration." and changes nothing. Save: the mark is cleared only when the file was
    // written; a failure says "Error saving test configuration." and, on a line of its own, the file
    // and the reason (OK only), and gives false.
    bool LoadConfigFile(const QString& fileName);
    bool SaveConfigFile(const QString& fileName);

    // The capture program's Add Selection: proposes a category of 0.75 to 1.25 times the selected
    // duration (µs) and charge (µA·s), named "New Event", logged, for Add (no category stays
    // selected, Update is disabled). Stores nothing.
    void SetCategoryFromSelection(int32_t duration, double charge);

    // Handlers.
    void GeneralEditChange(TObject* Sender);
    void ConfigStringGridCellClick(TObject* Sender, int ACol, int ARow);
    void AddButtonClick(TObject* Sender);
    void UpdateButtonClick(TObject* Sender);
    void Removecategory1Click(TObject* Sender);
    void MoveUp1Click(TObject* Sender);
    void WriteButtonClick(TObject* Sender);
    void ReadButtonClick(TObject* Sender);
    void OKBtnClick(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    // What Cancel returns to: the images and the modified mark.
    struct Remembered {
        TestConfig config{};
        TestDescriptions names{};
        bool modified = false;
    };
    void Remember();
    Remembered m_remembered;

    void BuildForm();
    // The images in the general edits, then ShowCategories.
    void ShowTables();
    // The images in the category count and the grid; the category editor and the general edits
    // stay as they are (the dialog's own category commands: the general edits keep what the user
    // left in them, a number they do not take included).
    void ShowCategories();
    // The images are as the general edits show them: the next change starts a typing from them.
    void StartTyping();
    // The general edit typed in last (null: none since the edits were shown or the configuration
    // remembered), and the images as they were when that typing began.
    const TObject* m_typedEdit = nullptr;
    TestConfig m_beforeTyping{};
    // Both transfers; false when one failed (shown with ShowError, then told to OnDeviceFailure).
    bool ReadFromDevice();
    bool WriteToDevice();
    void ShowError(const KyException& e);
    void DeviceFailed(const KyException& e);
    // The checks of Add (withCount) and Update; false after showing the failed check's message.
    bool CheckCategoryFields(bool withCount);
    // The general number fields (in tab order), each with the label naming it and the range it
    // takes in its unit.
    struct GeneralNumber {
        const TrEditNum* edit;
        const TLabel* label;
        long double lowest;
        long double highest;
    };
    std::vector<GeneralNumber> GeneralNumbers() const;
    // Whether every general field holds a number it takes (typed within its range, or shown as the
    // images hold it); when one does not and report is set, says first "<label> field cannot be
    // empty." or the range the field takes.
    bool GeneralNumbersAccepted(bool report) const;
    // The category number fields (in tab order), each with the label naming it.
    using NumberFields = std::vector<std::pair<const TrEditNum*, const TLabel*>>;
    NumberFields CategoryNumbers() const;
    // Whether every field holds a number; when one does not and report is set, says
    // "<label> field cannot be empty." first.
    static bool HoldNumbers(const NumberFields& fields, bool report);
    // Whether every category number lies within what its record field holds; when one does not,
    // says so first, naming the field and the range.
    bool CategoryNumbersInRange() const;
    void StoreCategoryFields(int category);
    void LoadCategoryFields(int category);
    // The count NumCategoriesEdit shows, as a category bound (at most 16).
    int ShownCategories() const;
};

extern TTestConfigDlg* TestConfigDlg;

}  // namespace forms11
