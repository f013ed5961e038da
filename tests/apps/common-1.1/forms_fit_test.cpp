// Every form of both 1.1 programs, made as their start-ups make them and drawn in the form font:
// no caption is wider than its control, no control reaches past its parent or the bevel it sits
// on, and no control covers another, with the value fields holding the widest texts the programs
// write there.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include <map>
#include <vector>

#include "about_box.h"
#include "cal_dialog.h"
#include "capture_form.h"
#include "capture_start.h"
#include "control_dlg.h"
#include "device/text.h"
#include "export_dlg.h"
#include "gen_config_dlg.h"
#include "main_form.h"
#include "main_start.h"
#include "page_texts.h"
#include "processing_dlg.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "support/temp_dir.h"
#include "test_config_dlg.h"
#include "trigger_dlg.h"
#include "upgrade_dlg.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

// The widest text a program writes into each value field, by form and control name.
using ValueTexts = std::map<QString, std::map<QString, QString>>;

// Measures each line of the text in the widget's own font and keeps the widest, so a caption with
// line breaks is judged by its longest line, not by its whole length; an empty text gives 0.
int TextWidth(const QWidget* widget, const QString& text) {
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, QFontMetrics(widget->font()).horizontalAdvance(line));
    return width;
}

// The control's rectangle in its parent's client coordinates, the frame that Check compares with
// the parent's client area and with the control's siblings.
QRect Bounds(const TControl* control) {
    return QRect(control->Left(), control->Top(), control->Width(), control->Height());
}

// Whether the control shows when its form does.
bool Shown(const TControl* control) {
    // Walks up the parents and stops at the first form, so the form's own visibility never counts;
    // one hidden control on the way hides the control, and running out of parents counts as shown.
    for (; control && !dynamic_cast<const TForm*>(control); control = control->Parent())
        if (!control->Visible())
            return false;
    return true;
}

// Where the caption of a push button, check box or radio button has room, as the style draws it.
QRect ButtonContents(QAbstractButton* button, QStyle::SubElement element) {
    // The option takes its state from the button but puts its rectangle at the origin, so the
    // returned rectangle is in the button's own coordinates and its width is the room the style
    // leaves the caption beside its frame or indicator.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = QRect(QPoint(0, 0), button->size());
    return button->style()->subElementRect(element, &option, button);
}

// The fixture's members are made before each test body, so the forms a test creates already see
// the registry variable pointing into the temporary folder.
class FormsFitTest : public VclTest {
protected:
    // The problems of one form, each as "form.control: what".
    QStringList Check(TForm* form, const ValueTexts& values) {
        QStringList problems;
        // A form with no entry in `values` is still checked, with the captions its creation gave
        // its labels.
        const auto formValues = values.find(form->WindowClass());
        std::vector<TControl*> controls;
        for (int i = 0; i < form->ComponentCount(); ++i) {
            auto* control = dynamic_cast<TControl*>(form->Components(i));
            // Hidden controls and components that are not controls are left out of every check, so
            // they are neither reported nor counted as overlapping.
            if (!control || !Shown(control))
                continue;
            // A label named in the form's entry gets the widest text before anything is measured;
            // labels not named keep their captions.
            if (auto* label = dynamic_cast<TLabel*>(control); label && formValues != values.end()) {
                const auto text = formValues->second.find(label->Name());
                if (text != formValues->second.end())
                    label->SetCaption(text->second);
            }
            controls.push_back(control);
        }
        Grab(form);  // lays out what only a shown widget lays out (the memos' lines)
        for (size_t i = 0; i < controls.size(); ++i) {
            TControl* control = controls[i];
            // For example "TGenConfigDlg.IPAddressLabel: ", put before each problem of that
            // control.
            const QString name =
                form->WindowClass() + QLatin1Char('.') + control->Name() + QStringLiteral(": ");
            for (const QString& problem : CaptionProblems(control))
                problems << name + problem;
            const QRect bounds = Bounds(control);
            if (TWinControl* parent = control->Parent()) {
                const TRect client = parent->ClientRect();
                // The client area is taken to start at (0, 0) with Right and Bottom as its width
                // and height, so a negative Left or Top is reported as well as a control that runs
                // past the right or bottom edge.
                if (!QRect(0, 0, client.Right, client.Bottom).contains(bounds))
                    problems << name + QStringLiteral("reaches past its parent %1").arg(parent->Name());
            }
            // Only siblings are compared. A control whose top-left corner lies on a bevel must fit
            // wholly inside it: a bevel at (8, 8) sized 200 by 100 and a label at (10, 90) 20 high
            // ends at 109, past the bevel's 107, and is reported. Other pairs are checked once (j
            // > i), never with a bevel as the later one, and never when the earlier one is a bevel
            // or a tab sheet.
            for (size_t j = 0; j < controls.size(); ++j) {
                TControl* other = controls[j];
                if (j == i || other->Parent() != control->Parent())
                    continue;
                const QRect otherBounds = Bounds(other);
                if (dynamic_cast<TBevel*>(other)) {
                    if (otherBounds.contains(bounds.topLeft()) && !otherBounds.contains(bounds))
                        problems << name + QStringLiteral("reaches past the bevel %1").arg(other->Name());
                } else if (j > i && !dynamic_cast<TBevel*>(control) && !dynamic_cast<TTabSheet*>(control) &&
                           bounds.intersects(otherBounds)) {
                    problems << name + QStringLiteral("overlaps %1").arg(other->Name());
                }
            }
        }
        return problems;
    }

    // The captions of a control that its own box cuts.
    static QStringList CaptionProblems(TControl* control) {
        QStringList problems;
        QWidget* peer = control->Peer();
        // Equal width and room fits; only a wider text adds a line.
        auto tooWide = [&](const QString& text, int width, int room) {
            if (width > room)
                problems
                    << QStringLiteral("\"%1\" is %2 pixels wide, room for %3").arg(text).arg(width).arg(room);
        };
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            // A label's room is its whole width, with no margin taken off.
            tooWide(label->Caption(), TextWidth(peer, label->Caption()), label->Width());
        } else if (auto* button = qobject_cast<QPushButton*>(peer)) {
            tooWide(button->text(), TextWidth(button, button->text()),
                    ButtonContents(button, QStyle::SE_PushButtonContents).width());
        } else if (auto* box = qobject_cast<QCheckBox*>(peer)) {
            tooWide(box->text(), TextWidth(box, box->text()),
                    ButtonContents(box, QStyle::SE_CheckBoxContents).width());
        } else if (auto* group = qobject_cast<QGroupBox*>(peer)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.rect = QRect(QPoint(0, 0), group->size());
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            // The style's label rectangle must end inside the box: its right edge plus one is the
            // width the title needs from the box's left side.
            tooWide(group->title(), title.right() + 1, group->width());
            // Every radio button inside the group, however deep, is checked as well, each against
            // its own caption room.
            for (QRadioButton* radio : group->findChildren<QRadioButton*>())
                tooWide(radio->text(), TextWidth(radio, radio->text()),
                        ButtonContents(radio, QStyle::SE_RadioButtonContents).width());
        } else if (auto* combo = qobject_cast<QComboBox*>(peer)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.rect = QRect(QPoint(0, 0), combo->size());
            // The room is the edit field's width, and every item is checked against it, not only
            // the one currently selected.
            const int room =
                combo->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                    .width();
            for (int i = 0; i < combo->count(); ++i)
                tooWide(combo->itemText(i), TextWidth(combo, combo->itemText(i)), room);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(peer)) {
            // A scroll range above zero means the lines are taller than the view; this depends on
            // the layout that Grab triggers in Check.
            if (memo->verticalScrollBar()->maximum() > 0)
                problems << QStringLiteral("its lines need scrolling");
        }
        return problems;
    }

    // Every form the Application owns is checked, and all their problems are gathered into one
    // list.
    QStringList CheckAll(const ValueTexts& values) {
        QStringList problems;
        for (int i = 0; i < Application->ComponentCount(); ++i)
            if (auto* form = dynamic_cast<TForm*>(Application->Components(i)))
                problems << Check(form, values);
        return problems;
    }

    TempDir dir;
    // For the fixture's life the registry variable names a file in the temporary folder.
    ScopedEnv registry{"KESTRIVANE_REGISTRY", dir.File("registry.reg")};
};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Formats into a 32-character buffer on the stack and reads the pointer the formatter returns as
// Latin-1; the buffer lives only until the QString is made.
template <class T>
QString Formatted(char* (*format)(T, char*, size_t), T value) {
    char text[32];
    return QString::fromLatin1(format(value, text, sizeof text));
}

TEST_F(FormsFitTest, EveryCaptionOfTheMainProgramFits) {
    // The forms are created as the main program's start-up creates them, before any caption is
    // replaced.
    kestrivane11::CreateForms();
    using namespace kestrivane11;
    SDIAppForm->FillEventFilter();  // the items the event filter offers once a test is known
    // One current text serves the three current labels.
    const QString current = Text(CurrentText(-999999000.0));
    const QString count = QStringLiteral("2147483647");
    const QString address = QStringLiteral("255.255.255.255");
    // Forms not listed here are checked with their own captions.
    const QStringList problems = CheckAll({
        {"TSDIAppForm",
         {{"ConsumptionLabel", Text(ChargeText(999999000.0))},
          {"CurrentLabel", current},
          {"TotalEventsLabel", count},
          {"StartTimeLabel", Text(StartTimeText(2000000000))},
          {"PercentageLabel", QStringLiteral("100 %")},
          {"NoCategoryLabel", count},
          {"ElapsedTimeLabel", Text(ElapsedTimeText(0xFFFFFFFF))},
          {"InstCurrentLabel", current},
          {"QuiescentCurrentLabel", current},
          {"TestRunningLabel", QStringLiteral("False")},
          {"NumEntriesLabel", count},
          {"NumFilteredEntriesLabel", count}}},
        {"TGenConfigDlg",
         {{"DHCPStatusLabel", QStringLiteral("DHCP Initializing. . .")},
          {"IPAddressLabel", address},
          {"SubnetMaskLabel", address},
          {"GatewayLabel", address}}},
    });
    // On failure every problem is printed, one per line.
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FormsFitTest, EveryCaptionOfTheCaptureProgramFits) {
    // The capture program's forms, created as its start-up creates them.
    pellicorn::CreateForms();
    // The extreme values are formatted by the same functions the capture program uses for these
    // labels.
    const QString charge = Formatted(FormatCharge, 999999.0);
    const QString current = Formatted(FormatCurrent, -999999.0);
    const QString time = Formatted(FormatTime, 999999);
    const QStringList problems = CheckAll({
        {"TCaptureForm",
         {{"StatusLabel", QStringLiteral("Waiting for Trigger. . .")},
          {"CaptureConsumptionLabel", charge},
          {"CaptureAvgLabel", current},
          {"CaptureDurationLabel", time},
          {"ViewConsumptionLabel", charge},
          {"ViewAvgLabel", current},
          {"ViewDurationLabel", time},
          {"SelectionConsumptionLabel", charge},
          {"SelectionAvgLabel", current},
          {"SelectionDurationLabel", time},
          {"CurrentLabel", current},
          {"VoltageLabel", Formatted(FormatVoltage, -99.999)},
          {"TimeLabel", time}}},
        {"TTriggerDlg",
         {{"CaptureLabel", pellicorn::CaptureTimeText(999)},
          {"TriggerLabel", pellicorn::CaptureTimeText(999)}}},
        // Four digits, the room the form gives the count before its grid.
        {"TProcessingDlg", {{"NumEventsLabel", QStringLiteral("9999")}}},
    });
    // On failure every problem is printed, one per line.
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
