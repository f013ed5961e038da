// The form of the test configuration editor: every control with its texts, positions, hints and
// bindings.
#include "form_build.h"
#include "test_config_dlg.h"

namespace forms11 {
namespace {

// Every number field is 21 pixels high, the same height the TEdit fields get, so fields in one row
// line up. The kind chooses integer or floating entry.
TrEditNum* AddNumber(TForm* form, TWinControl* parent, const char* name, int left, int top, int width,
                     TrEditNumKind kind, int tabOrder) {
    TrEditNum* edit = New<TrEditNum>(form, parent, QString::fromLatin1(name));
    edit->SetBounds(left, top, width, 21);
    edit->SetKind(kind);
    edit->SetTabOrder(tabOrder);
    return edit;
}

// All the form's buttons but OK and Cancel come from here, at a fixed width of 75 and with a
// tool-tip hint.
TButton* NewButton(TForm* form, TWinControl* parent, const char* name, int left, int top,
                   const QString& caption, int tabOrder, const QString& hint) {
    TButton* button = AddButton(form, parent, name, left, top, 75, caption, tabOrder);
    button->SetHint(hint);
    return button;
}

}  // namespace

// The controls are laid out at fixed pixel positions, kept in the dialog's members, and get their
// handlers only at the end. The client area is 802 by 562. The frame covers x 8 to 713, and the
// OK/Cancel column at x 719 lies just right of it.
void TTestConfigDlg::BuildForm() {
    SetCaption(QStringLiteral("Test Configuration"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(802);
    SetClientHeight(562);
    SetColor(clBtnFace);
    SetShowHint(true);  // every hint of the form shows as a tool tip

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 705, 546);
    Bevel1->SetShape(bsFrame);
    // OK and Cancel are placed at left 719, 6 pixels past the frame's right edge of 8 + 705 = 713.
    AddOkCancel(this, 719, OKBtn, CancelBtn);
    // Write and Read take tab orders 2 and 3, ahead of the two group boxes at 4 and 5.
    WriteButton = NewButton(this, this, "WriteButton", 256, 22, QStringLiteral("Write"), 2,
                            QStringLiteral("Write the configuration to the connected instrument"));
    ReadButton = NewButton(this, this, "ReadButton", 358, 22, QStringLiteral("Read"), 3,
                           QStringLiteral("Read the configuration from the connected instrument"));

    // "Current Config": the general fields and the grid.
    GroupBox1 = New<TGroupBox>(this, this, QStringLiteral("GroupBox1"));
    // The box spans y 53 to 406 (53 + 353), and the New Category box below starts at 412.
    GroupBox1->SetBounds(24, 53, 689, 353);
    GroupBox1->SetCaption(QStringLiteral("Current Config"));
    GroupBox1->SetTabOrder(4);
    Label11 = AddLabel(this, GroupBox1, "Label11", 16, 32, QStringLiteral("Test Description:"),
                       QStringLiteral("Name of current test configuration"));
    TestDescriptionEdit = New<TEdit>(this, GroupBox1, QStringLiteral("TestDescriptionEdit"));
    TestDescriptionEdit->SetBounds(103, 29, 360, 21);
    TestDescriptionEdit->SetMaxLength(63);
    TestDescriptionEdit->SetTabOrder(2);
    Label1 = AddLabel(this, GroupBox1, "Label1", 16, 78, QStringLiteral("Num Event Categories"),
                      QStringLiteral("Number of defined event categories"));
    // The category count is shown but cannot be typed. It is also left out of the change-handler
    // list at the end.
    NumCategoriesEdit = AddNumber(this, GroupBox1, "NumCategoriesEdit", 137, 75, 56, enInteger, 1);
    NumCategoriesEdit->SetReadOnly(true);
    Label12 = AddLabel(this, GroupBox1, "Label12", 199, 78, QStringLiteral("Quiescent Current (uA):"),
                       QStringLiteral("Quiescent current of device.  If unknown, estimate high."));
    // The general number fields set no limits, which would clamp a typed value when the field
    // loses the focus: the dialog refuses a value outside a field's range with a message instead.
    QuiescentCurrentEdit = AddNumber(this, GroupBox1, "QuiescentCurrentEdit", 321, 75, 63, enFloat, 3);
    // These values are what the fields show before any configuration fills them: 1 uA, 20 uA, 50
    // usec and 0.1 uA*sec.
    QuiescentCurrentEdit->SetValue(1);
    Label13 = AddLabel(this, GroupBox1, "Label13", 403, 78, QStringLiteral("Event Current Threshold (uA):"),
                       QStringLiteral("Current Threshold to start recording an event"));
    // Tab order inside this box does not follow the screen. It runs description (2), quiescent
    // current (3), consumption threshold (4), current threshold (5), filter time (6), summary
    // period (7).
    CurrentThresholdEdit = AddNumber(this, GroupBox1, "CurrentThresholdEdit", 598, 75, 72, enFloat, 5);
    CurrentThresholdEdit->SetValue(20);
    Label16 = AddLabel(this, GroupBox1, "Label16", 16, 105, QStringLiteral("Summary Log Period (s)"));
    SummaryPeriodEdit = AddNumber(this, GroupBox1, "SummaryPeriodEdit", 137, 102, 56, enInteger, 7);
    Label14 =
        AddLabel(this, GroupBox1, "Label14", 199, 105, QStringLiteral("Filter Time (usec):"),
                 QStringLiteral("Amount of time after current returns to quiescent before the event ends"));
    FilterEdit = AddNumber(this, GroupBox1, "FilterEdit", 321, 102, 63, enInteger, 6);
    FilterEdit->SetValue(50);
    Label15 =
        AddLabel(this, GroupBox1, "Label15", 403, 105, QStringLiteral("Event Consumption Threshold (uA*sec)"),
                 QStringLiteral("Minimum current consumption to record an event"));
    ConsumptionThresholdEdit =
        AddNumber(this, GroupBox1, "ConsumptionThresholdEdit", 598, 102, 72, enFloat, 4);
    ConsumptionThresholdEdit->SetValue(0.1L);

    // Seven columns and seventeen rows with one fixed column and one fixed row leave 16 data rows
    // of 6 data columns. Seventeen rows of 17 pixels (289) exceed the grid's height of 206, so not
    // all rows show at once.
    ConfigStringGrid = New<TrStringGridEd>(this, GroupBox1, QStringLiteral("ConfigStringGrid"));
    ConfigStringGrid->SetBounds(8, 140, 665, 206);
    ConfigStringGrid->SetColCount(7);
    ConfigStringGrid->SetRowCount(17);
    ConfigStringGrid->SetFixedCols(1);
    ConfigStringGrid->SetFixedRows(1);
    ConfigStringGrid->SetDefaultColWidth(90);
    ConfigStringGrid->SetDefaultRowHeight(17);
    ConfigStringGrid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing);
    // The grid is never typed into; categories change only through the New Category fields and the
    // popup menu.
    ConfigStringGrid->SetEditing(false);
    ConfigStringGrid->SetDefaultDrawing(false);
    // The fixed column 0 and the last column 6 are typed as integers.
    ConfigStringGrid->SetColType(0, ctInteger);
    ConfigStringGrid->SetColType(6, ctInteger);
    ConfigStringGrid->SetTabOrder(0);

    // "New Category": the category fields.
    GroupBox2 = New<TGroupBox>(this, this, QStringLiteral("GroupBox2"));
    GroupBox2->SetBounds(16, 412, 689, 129);
    GroupBox2->SetCaption(QStringLiteral("New Category"));
    GroupBox2->SetTabOrder(5);
    Label2 = AddLabel(this, GroupBox2, "Label2", 24, 24, QStringLiteral("Description:"),
                      QStringLiteral("Description of the event category"));
    DescriptionEdit = New<TEdit>(this, GroupBox2, QStringLiteral("DescriptionEdit"));
    DescriptionEdit->SetBounds(102, 16, 315, 21);
    DescriptionEdit->SetMaxLength(31);
    DescriptionEdit->SetTabOrder(0);
    Label3 = AddLabel(this, GroupBox2, "Label3", 24, 56, QStringLiteral("Min Duration:"),
                      QStringLiteral("Lower threshold for event duration"));
    // In this box tab runs description (0), min and max duration (1, 2), min and max current (3,
    // 4), Add (5), Log Event (6), Update (7).
    MinDurationEdit = AddNumber(this, GroupBox2, "MinDurationEdit", 102, 56, 75, enInteger, 1);
    Label7 = AddLabel(this, GroupBox2, "Label7", 183, 56, QStringLiteral("uSec"));
    Label4 = AddLabel(this, GroupBox2, "Label4", 28, 88, QStringLiteral("Max Duration:"),
                      QStringLiteral("Upper threshold for event duration"));
    MaxDurationEdit = AddNumber(this, GroupBox2, "MaxDurationEdit", 102, 83, 75, enInteger, 2);
    Label8 = AddLabel(this, GroupBox2, "Label8", 183, 88, QStringLiteral("uSec"));
    Label5 = AddLabel(this, GroupBox2, "Label5", 240, 56, QStringLiteral("Min Current:"),
                      QStringLiteral("Lower current consumption threshold for this category"));
    MinCurrentEdit = AddNumber(this, GroupBox2, "MinCurrentEdit", 321, 56, 96, enFloat, 3);
    Label9 = AddLabel(this, GroupBox2, "Label9", 423, 56, QStringLiteral("uA*sec"));
    Label6 = AddLabel(this, GroupBox2, "Label6", 240, 88, QStringLiteral("Max Current:"),
                      QStringLiteral("Upper current consumption threshold for this category"));
    MaxCurrentEdit = AddNumber(this, GroupBox2, "MaxCurrentEdit", 321, 83, 96, enFloat, 4);
    Label10 = AddLabel(this, GroupBox2, "Label10", 423, 88, QStringLiteral("uA*sec"));
    LogEventCB = New<TCheckBox>(this, GroupBox2, QStringLiteral("LogEventCB"));
    LogEventCB->SetBounds(496, 16, 97, 17);
    LogEventCB->SetCaption(QStringLiteral("Log Event"));
    LogEventCB->SetHint(QStringLiteral("Selects whether or not to add the event to the log"));
    LogEventCB->SetTabOrder(6);
    UpdateButton = NewButton(this, GroupBox2, "UpdateButton", 496, 41, QStringLiteral("Update"), 7,
                             QStringLiteral("Update the parameters of the selected category"));
    // Update starts disabled because no category row is chosen when the form opens.
    UpdateButton->SetEnabled(false);
    AddButton = NewButton(this, GroupBox2, "AddButton", 496, 72, QStringLiteral("Add"), 5,
                          QStringLiteral("Add new category to list"));

    // The menu and its items have the form as owner but no parent control. Attached to the grid,
    // they open on a right-click there and offer Remove category and Move Up.
    CategoryMenu = New<TPopupMenu>(this, nullptr, QStringLiteral("CategoryMenu"));
    Removecategory1 = New<TMenuItem>(this, nullptr, QStringLiteral("Removecategory1"));
    Removecategory1->SetCaption(QStringLiteral("Remove category"));
    CategoryMenu->Items->Add(Removecategory1);
    MoveUp1 = New<TMenuItem>(this, nullptr, QStringLiteral("MoveUp1"));
    MoveUp1->SetCaption(QStringLiteral("Move Up"));
    CategoryMenu->Items->Add(MoveUp1);
    ConfigStringGrid->SetPopupMenu(CategoryMenu);

    // Bindings last: building the form raises no event.
    OnShow = Bind(this, &TTestConfigDlg::FormShow);
    OnClose = Bind(this, &TTestConfigDlg::FormClose);
    OKBtn->OnClick = Bind(this, &TTestConfigDlg::OKBtnClick);
    // The number edits are cast to TEdit so that one list holds all six general fields, which
    // share one change handler. The read-only category count is not among them.
    for (TEdit* edit :
         {static_cast<TEdit*>(TestDescriptionEdit), static_cast<TEdit*>(QuiescentCurrentEdit),
          static_cast<TEdit*>(ConsumptionThresholdEdit), static_cast<TEdit*>(CurrentThresholdEdit),
          static_cast<TEdit*>(FilterEdit), static_cast<TEdit*>(SummaryPeriodEdit)})
        edit->OnChange = Bind(this, &TTestConfigDlg::GeneralEditChange);
    ConfigStringGrid->OnCellClick = Bind(this, &TTestConfigDlg::ConfigStringGridCellClick);
    AddButton->OnClick = Bind(this, &TTestConfigDlg::AddButtonClick);
    UpdateButton->OnClick = Bind(this, &TTestConfigDlg::UpdateButtonClick);
    Removecategory1->OnClick = Bind(this, &TTestConfigDlg::Removecategory1Click);
    MoveUp1->OnClick = Bind(this, &TTestConfigDlg::MoveUp1Click);
    WriteButton->OnClick = Bind(this, &TTestConfigDlg::WriteButtonClick);
    ReadButton->OnClick = Bind(this, &TTestConfigDlg::ReadButtonClick);
}

}  // namespace forms11
