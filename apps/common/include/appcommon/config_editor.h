// The test configuration editor of the 2.0 programs: the main program's Config page and the
// capture program's configuration dialog are this one widget with the switches of
// ConfigEditorOptions.
//
// The editor has no configuration of its own: it edits the facade's general configuration image
// (cMT304) and description image (cMT305) in place, and shows them from its construction, so that
// what it shows is what a write sends and what events are found with. A user edit of a general
// field stores every general field at once; the category editor adds, updates, removes and moves
// the categories; the commands write both images to the device and read them back, and load and
// save them as a configuration file (.cfg).
//
// Numbers: typed values are read with a point (numeric_input.h), whatever the locale, and a comma
// typed where the user's locale writes its decimal mark so is taken as that point; µA become
// nA and µA·s become nA·s rounded to the nearest unit and held within the field's integer range.
// The quiescent current is stored only as the low threshold, halfway between it and the event
// current threshold in nA, rounded down (LowThreshold); "Write to Device" refuses the images when
// that low threshold is not below the threshold, as the device would. The number of categories from a device
// or a file may exceed 16; the editor never indexes beyond 16 and refuses an Add at 16 or more, and
// "Write to Device" sends the count the table shows (at most 16) while the image keeps its own.
//
// A number field the user has not changed keeps the value it shows exactly, though it shows only
// 6 significant digits: editing a description leaves a threshold of 1234567 nA as it was.
//
// A number typed beyond its field's range is refused with a message naming the field, never stored
// as another value. While any general field holds a number it does not take (emptied, below or
// beyond its range), no general number is stored, nor stays one typed on the way to it (9999 of
// 99999): the images hold the numbers they held when the typing in that field began, and every
// command that keeps or sends the configuration refuses with that field's message ("Write to
// Device" and "Write to File" here, and CheckGeneralNumbers for the program's own commands); Add
// and Update refuse a category one. The category commands (Add, Update, Remove, Move Up) change
// the categories only: the general fields keep what the user left in them, such a number and its
// refusal included. A value the images hold beyond a field's range (a duration of 3,000,000,000 us
// from a file) stays while it is shown. A read from the device that fails part way leaves the
// images as they were.
//
// A dialog's Cancel returns to the configuration it remembered (RememberConfiguration when it
// opens); a successful write, read, load or save is remembered in its place, since the device or
// the file then holds it.
//
// The unsaved mark is set by every edit that changed the images and cleared by a successful
// write, read, load or save; a failed transfer leaves it as it was. "Load from File" (once a file
// was chosen) and "Read from Device" ask before they replace edits the mark says are unsaved; a
// link lost while that question was open is not tried.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "device/layouts.h"

class Kvan;
class KyException;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace kyapp {

// The 16 category rows of the general configuration image, read from the facade on each request.
class ConfigCategoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    ConfigCategoryModel(Kvan* kvan, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Tells the views that every cell may have changed.
    void Refresh();

private:
    Kvan* m_kvan;
};

// What differs between the programs.
struct ConfigEditorOptions {
    // The translation context of the form's texts.
    const char* context = "ConfigPage";

    // Main program: the results-folder row, and the facade's test directory (the root of PC
    // Processing's results) in configuration files. "Results Dir" of the settings comes and goes
    // through the two functions.
    bool resultsFolder = true;
    std::function<QString()> resultsDir;
    std::function<void(const QString&)> setResultsDir;

    // "Config Dir" of the settings: the folder the file dialogs start in; it becomes the folder of
    // a file once that file was loaded or saved.
    std::function<QString()> configDir;
    std::function<void(const QString&)> setConfigDir;

    // Main program: edits, refreshes and successful loads set the facade's configuration-loaded
    // flag, which a PC Processing start asks for.
    bool configLoadedFlag = true;

    // Main program: the prefill from an event gives the category description the focus.
    bool focusDescriptionOnPrefill = true;

    // The question "Load from File" and "Read from Device" ask before they replace unsaved edits,
    // in the program's words; %1 says what the command does ("load the config file"). Yes
    // replaces the edits; No keeps them and their mark, and the command reads nothing.
    const char* discardQuestion = "You have unsaved changes.  Do you want to discard and %1?";

    // How a transfer reaches the device. Unset (main program): on the link the user opened; the
    // device buttons follow SetConnected. Set (capture program): openLink connects before each
    // transfer (false: "Error: Cannot connect to the device.") and closeLink closes after a
    // transfer that succeeded; the device buttons are always enabled.
    std::function<bool()> openLink;
    std::function<void()> closeLink;
};

class ConfigEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCategoryRows = 16;
    static constexpr int kMaxChargeUAs = 4000000;
    static constexpr int kMaxDurationUs = 1000000000;

    // The form's widgets by their object names; the results-folder row is absent (null) without
    // the resultsFolder switch.
    struct Form {
        QGroupBox* groupBox = nullptr;  // "Current Config"
        QLineEdit* testDescriptionLineEdit = nullptr;
        QLineEdit* numEventCategoriesLineEdit = nullptr;
        QLineEdit* summaryLogPeriodLineEdit = nullptr;
        QLineEdit* quiescentCurrentLineEdit = nullptr;
        QLineEdit* filterTimeLineEdit = nullptr;
        QLineEdit* eventCurrentThresholdLineEdit = nullptr;
        QLineEdit* eventConsumptionThresholdLineEdit = nullptr;
        QTableView* tableView = nullptr;
        QLabel* resultsFolderLabel = nullptr;
        QLineEdit* resultsFolderEdit = nullptr;
        QPushButton* selectFolderButton = nullptr;
        QGroupBox* groupBox_2 = nullptr;  // "Category Edit"
        QLineEdit* catDescriptionLineEdit = nullptr;
        QLineEdit* minCurrentLineEdit = nullptr;
        QLineEdit* maxCurrentLineEdit = nullptr;
        QLineEdit* minDurationLineEdit = nullptr;
        QLineEdit* maxDurationLineEdit = nullptr;
        QCheckBox* logEventCheckBox = nullptr;
        QPushButton* updatePushButton = nullptr;
        QPushButton* addPushButton = nullptr;
        QPushButton* writePushButton = nullptr;
        QPushButton* readPushButton = nullptr;
        QPushButton* loadButton = nullptr;
        QPushButton* saveButton = nullptr;
    };

    // With the resultsFolder switch the facade's test directory becomes the settings' results
    // folder. The images are left as the facade holds them, and the fields show them (without
    // setting the configuration-loaded flag).
    ConfigEditor(Kvan* kvan, ConfigEditorOptions options, QWidget* parent);
    ~ConfigEditor() override;

    const Form& GetForm() const { return *m_form; }
    ConfigCategoryModel* Model() const { return m_model; }
    bool HasUnsavedChanges() const { return m_unsaved; }

    // Shows the images in the general fields and the table (and the facade's test directory in
    // the results-folder field), and the selected row in the category editor as the images now
    // hold it (cleared when it is no longer a category); leaves the unsaved mark alone.
    void RefreshFromTables();
    // The images were replaced from elsewhere (a read of the event log): the edits are gone.
    void ClearUnsavedMark() { m_unsaved = false; }
    // Shows category `row` in the category editor; a row outside the categories in use clears it.
    void ShowCategory(int row);
    // No description, durations "0", charges empty (a number must be typed), "Log Event" unchecked.
    void ClearCategoryFields();
    // Stores the category editor into a new slot (add) or the current row; false when refused
    // (the reason is shown in the error box; a charge that is empty or not a number its field
    // takes, and a duration beyond its field, are named).
    bool StoreCategory(bool add);
    void RemoveCategory(const QModelIndex& index);
    void MoveCategoryUp(const QModelIndex& index);
    // The error box: title "Error", the exception's message, no icon.
    void ShowError(const KyException& e);

    // Whether every general number field holds a number it takes, so that the images hold what
    // the fields show; when one does not, shows the refusal naming it ("Invalid Parameters.
    // Filter Time must be a number from 0 to 1000 usec.") and gives false. For every command that
    // keeps or sends the configuration (Save Data, a PC Processing start, a dialog's OK).
    bool CheckGeneralNumbers();
    // A dialog's Cancel: RememberConfiguration keeps the images and the unsaved mark as they are
    // now; RestoreConfiguration puts them back and shows them. A successful write, read, load or
    // save is remembered in their place.
    void RememberConfiguration();
    void RestoreConfiguration();

    // Reads (writes) both images from (to) the device; a failure is shown in the error box and
    // gives false. Neither touches the unsaved mark. The write sends at most 16 categories.
    bool ReadFromDevice();
    bool WriteToDevice();

    // Main program: the device buttons are usable while a link is open; in PC Processing mode
    // they are hidden and the results-folder row is shown.
    void SetConnected(bool connected);
    void SetProcessingMode(bool pc);

    // How the table's context menu is run (tests answer it): returns the chosen action or null.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    void SetMenuRunner(MenuRunner runner) { m_runMenu = std::move(runner); }

signals:
    // "Read from Device" or "Write to Device" failed on the device (and said so): the device may be
    // gone. Not for a write the editor refused before sending anything.
    void DeviceCommandFailed();
    // "Read from Device" read the device's configuration into the images (the user asked for the
    // device: the main program brings the rest of the device's test with it).
    void ConfigurationReadFromDevice();
    // "Write to Device" wrote the images: they are the device's configuration now.
    void ConfigurationWrittenToDevice();

public slots:
    // Prepares a new category around a measured event (duration in µs, charge in µA·s): "New
    // Event", 0.75 to 1.25 times each, within the fields' limits, "Log Event" checked. Stores
    // nothing: the user completes it and presses "Add".
    void AddCategoryFromEvent(int durationUs, double chargeUAs);

    void OnGeneralEditChange(const QString& text);
    void OnSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
    void on_addPushButton_clicked();
    void on_updatePushButton_clicked();
    void onCustomContextMenuRequested(const QPoint& pos);
    void on_writePushButton_clicked();
    void on_readPushButton_clicked();
    void on_loadButton_clicked();
    void on_saveButton_clicked();
    void on_selectFolderButton_clicked();

private:
    // A number a field shows of the images, in the image's unit. The fields show 6 significant
    // digits; a text the user has left as it was shown stands for this value exactly.
    struct ShownNumber {
        QString text;
        int64_t units = 0;
        bool valid = false;
    };
    static void ShowNumber(QLineEdit* edit, ShownNumber& shown, int64_t units);
    // The field's value in the image's unit (thousandths of what it shows): the value shown when
    // its text is unchanged, else the text's value rounded and held within lo..hi.
    static int64_t UnitsOf(const QLineEdit* edit, const ShownNumber& shown, int64_t lo, int64_t hi);
    // A decimal field's value in its device unit (a charge in nA*s, a current in nA); false when its
    // text was changed into something that is not a number within the field's range (empty, "-",
    // "0").
    static bool DecimalOf(const QLineEdit* edit, const ShownNumber& shown, uint32_t* units);
    // An integer field (a period, a duration) shown as it is held.
    static void ShowInteger(QLineEdit* edit, ShownNumber& shown, uint32_t value);
    // An integer field's value: the value shown when its text is unchanged, 0 for an empty text,
    // else the whole number its text holds; false when that is not within the field's range
    // ("5000000000" in a field that takes up to 1000000000).
    static bool IntegerOf(const QLineEdit* edit, const ShownNumber& shown, uint32_t* value);
    // Whether every general number is one its field takes; else, with report, shows the refusal
    // naming the first that is not.
    bool GeneralNumbersValid(bool report);

    void BuildForm();
    // RefreshFromTables without the configuration-loaded flag: ShowGeneral, then ShowCategories.
    void ShowTables();
    // The images in the general fields and the results-folder field.
    void ShowGeneral();
    // The images in the category count, the table and the category editor's row.
    void ShowCategories();
    // After a category command: ShowCategories and the configuration-loaded flag. The general
    // fields keep what the user left in them, a number they do not take included.
    void RefreshCategories();
    // The images are as the fields show them: the next general edit starts a typing from them.
    void StartTyping();
    QString Tr(const char* text) const;
    void ShowErrorText(const QString& text);
    void ClearSelection();
    // Whether a command may replace the images: nothing is unsaved, or the user answers Yes to the
    // program's question under the title, which says what the command does.
    bool MayDiscardEdits(const char* title, const char* what);
    // Runs a device transfer as the options say; false when it failed (shown in the error box).
    bool Transfer(const std::function<void()>& transfer);
    void SetTestDirectory(const QString& folder);
    void MarkConfigLoaded();
    QString ConfigDir() const;
    void SetConfigDir(const QString& path);

    Kvan* m_kvan;
    ConfigEditorOptions m_options;
    Form* m_form;
    ConfigCategoryModel* m_model;
    MenuRunner m_runMenu;
    bool m_unsaved = false;
    // A transfer may be tried: the program's link is open (SetConnected), or each transfer opens
    // its own.
    bool m_linkUsable = false;
    // The general field typed in last (null: none since the fields were shown or the configuration
    // remembered), and the images as they were when that typing began.
    const QObject* m_typedField = nullptr;
    TestConfig m_beforeTyping{};
    ShownNumber m_shownSummary;
    ShownNumber m_shownFilter;
    ShownNumber m_shownThreshold;
    ShownNumber m_shownQuiescent;
    ShownNumber m_shownConsumption;
    ShownNumber m_shownMinCharge;
    ShownNumber m_shownMaxCharge;
    ShownNumber m_shownMinTime;
    ShownNumber m_shownMaxTime;
    struct Remembered {
        TestConfig config{};
        TestDescriptions names{};
        bool unsaved = false;
    } m_remembered;
};

}  // namespace kyapp
