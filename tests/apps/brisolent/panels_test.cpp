// The trigger panel and the view preferences dialog, offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>

#include "device/registry_key.h"
#include "scripted_dialogs.h"
#include "settings.h"
#include "support/temp_dir.h"
#include "trigger.h"
#include "view_preferences_dialog.h"

namespace {

using brisolent::DigitalLineThresholdRow;
using brisolent::DigitalMatchThresholdRow;
using brisolent::IVThresholdRow;
using brisolent::Settings;
using brisolent::Trigger;
using brisolent::ViewPreferencesDialog;

// Panel builds the trigger's widgets inside a shown group box, which makes isVisible meaningful in
// the tests. The scale and length fields are declared before trigger, so they are set before its
// constructor reads them. The grid layout is parented to the group box, which owns it.
struct Panel {
    Panel() : trigger(currentScale, voltageScale, length) {
        grid = new QGridLayout(&group);
        trigger.BuildPanel(grid, &group);
        // Child widgets report isVisible true only when their top-level ancestor is shown, so
        // without this every visibility check would read false.
        group.show();
    }
    double currentScale = 0.001;
    double voltageScale = 1.0;
    int length = 1000;
    QGroupBox group;
    QGridLayout* grid;
    Trigger trigger;
};

TEST(TriggerPanel, OnlyTheChosenTypesRowShowsAndItsFieldsAreRead) {
    Panel p;
    Trigger& t = p.trigger;
    auto* current = static_cast<IVThresholdRow*>(t.Row(Trigger::kCurrent));
    auto* line = static_cast<DigitalLineThresholdRow*>(t.Row(Trigger::kDigitalLine));
    auto* match = static_cast<DigitalMatchThresholdRow*>(t.Row(Trigger::kDigitalMatch));
    // At first, only the disabled type's row is visible; the loop checks that every row from
    // kCurrent up to kTypes is hidden.
    EXPECT_TRUE(t.Row(Trigger::kDisabled)->m_label->isVisible());
    for (int type = Trigger::kCurrent; type < Trigger::kTypes; ++type)
        EXPECT_FALSE(t.Row(type)->m_label->isVisible()) << type;
    EXPECT_EQ(t.DurationEdit()->text(), "");
    t.ReadPanel();
    // ReadPanel writes the value it uses back into an empty duration field, so "" becomes "1".
    EXPECT_EQ(t.DurationEdit()->text(), "1");
    EXPECT_EQ(t.GetSettings().duration, 1);

    t.TypeCombo()->setCurrentIndex(Trigger::kCurrent);
    EXPECT_TRUE(current->m_value->isVisible());
    EXPECT_FALSE(t.Row(Trigger::kDisabled)->m_label->isVisible());
    EXPECT_EQ(t.GetType(), Trigger::kCurrent);
    EXPECT_EQ(current->m_value->text(), "1");  // the empty field was taken as 1
    EXPECT_EQ(current->m_unit->text(), "uA");
    EXPECT_EQ(static_cast<IVThresholdRow*>(t.Row(Trigger::kVoltage))->m_unit->text(), "mV");

    // Fields the validator does not take whole become "1".
    const std::pair<const char*, int> thresholds[] = {
        {"2000000", 2000000}, {"2000001", 1}, {"0", 1}, {"", 1}};
    for (const auto& c : thresholds) {
        current->m_value->setText(c.first);
        t.ReadPanel();
        EXPECT_EQ(t.GetSettings().threshold, c.second) << c.first;
    }
    // setText bypasses keystroke checks, so a duration of 1000 reaches ReadPanel and falls back to
    // 1, while 0 is kept as 0. Checking the edge button turns the slope from rising to falling.
    t.DurationEdit()->setText("1000");
    current->m_edge->setChecked(true);
    t.ReadPanel();
    EXPECT_EQ(t.GetSettings().duration, 1);
    EXPECT_FALSE(t.GetSettings().rising);
    t.DurationEdit()->setText("0");
    t.ReadPanel();
    EXPECT_EQ(t.GetSettings().duration, 0);

    t.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);
    EXPECT_TRUE(line->m_line->isVisible());
    EXPECT_FALSE(current->m_value->isVisible());
    // Line index 2 becomes the one-bit mask 1 << 2 = 4.
    line->m_line->setCurrentIndex(2);
    t.ReadPanel();
    EXPECT_EQ(t.GetSettings().lineMask, 4);
    EXPECT_TRUE(t.GetSettings().rising);

    t.TypeCombo()->setCurrentIndex(Trigger::kDigitalMatch);
    match->m_lines[0]->setChecked(true);
    match->m_lines[3]->setChecked(true);
    t.ReadPanel();
    EXPECT_EQ(t.GetSettings().pattern, 9);

    // The buttons show the drawn pictures, one for each state.
    EXPECT_FALSE(QPixmap(":/images/resources/images/low-to-high.ico").isNull());
    EXPECT_FALSE(QPixmap(":/images/resources/images/logic-high.ico").isNull());
    // The edge button's icon must draw its checked and unchecked states differently, or the user
    // could not tell the chosen slope.
    const QIcon icon = line->m_edge->icon();
    EXPECT_NE(icon.pixmap(16, QIcon::Normal, QIcon::Off).toImage(),
              icon.pixmap(16, QIcon::Normal, QIcon::On).toImage());
}

// A typed threshold or duration cannot leave its field's range: the keystroke that would is
// refused, so the trigger never fires on a threshold of 1 the user did not type.
TEST(TriggerPanel, TypedValuesStayInTheirFieldsRange) {
    Panel p;
    Trigger& t = p.trigger;
    QLineEdit* current = static_cast<IVThresholdRow*>(t.Row(Trigger::kCurrent))->m_value;
    QLineEdit* voltage = static_cast<IVThresholdRow*>(t.Row(Trigger::kVoltage))->m_value;
    // typed is what the keystrokes send; shown is what the field keeps after any refused
    // keystroke.
    const struct {
        int type;
        QLineEdit* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {Trigger::kCurrent, current, "3000000", "300000"},
        {Trigger::kCurrent, current, "2000000", "2000000"},
        {Trigger::kCurrent, current, "0", ""},
        {Trigger::kCurrent, current, "-5", "5"},
        {Trigger::kVoltage, voltage, "6000", "600"},
        {Trigger::kVoltage, voltage, "5000", "5000"},
    };
    // Keystrokes that would leave the range are dropped one at a time. For current, "3000000"
    // loses its last 0 and stays "300000", "0" leaves the field empty, and "-5" loses its minus.
    // For voltage, "6000" keeps "600" while "5000" is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        t.TypeCombo()->setCurrentIndex(c.type);
        c.field->clear();
        QTest::keyClicks(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.field->text(), c.shown);
        t.ReadPanel();
        // An empty field still reads as threshold 1, the same fallback the previous test shows.
        EXPECT_EQ(t.GetSettings().threshold, *c.shown ? QString::fromLatin1(c.shown).toInt() : 1);
    }
    t.DurationEdit()->clear();
    QTest::keyClicks(t.DurationEdit(), "1000");
    // The duration field refuses the fourth digit of "1000", keeping "100".
    EXPECT_EQ(t.DurationEdit()->text(), "100");
}

TEST(TriggerPanel, PositionGivesThePreTriggerBlocksAndItsLabel) {
    struct Case {
        int length;
        int slider;
        const char* label;
        int n;
    };
    // In these cases, the slider is a percentage of the capture length, and a block reads as one
    // millisecond. So 10 of 1000 gives 100 blocks and "100 ms". The block count is capped at
    // length - 1 (999 of 1000, 1499 of 1500) and never drops below 1: with length 2 at 10 the
    // count is 1 although the label reads "0 s". A one-block capture shows "-- ms" and disables
    // the slider.
    const Case cases[] = {
        {1000, 10, "100 ms", 100}, {1000, 100, "1 s", 999}, {1500, 100, "1.5 s", 1499},
        {2, 10, "0 s", 1},         {2, 100, "2 ms", 1},     {1, 50, "-- ms", 1},
    };
    for (const Case& c : cases) {
        // Length and slider are traced as one number, e.g. 1000010 for length 1000 at slider 10.
        SCOPED_TRACE(c.length * 1000 + c.slider);
        Panel p;
        p.length = c.length;
        p.trigger.SetCaptureLength(c.length);
        p.trigger.PositionSlider()->setValue(c.slider);
        p.trigger.ReadPanel();
        EXPECT_EQ(p.trigger.PositionLabel()->text(), c.label);
        EXPECT_EQ(p.trigger.GetPreTriggerBlocks(), c.n);
        EXPECT_EQ(p.trigger.PositionSlider()->isEnabled(), c.length > 1);
    }
}

class ViewPreferencesTest : public ::testing::Test {
protected:
    ViewPreferencesTest() : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")) {}

    // Runs the dialog; `act` works it once it is up.
    int Run(ViewPreferencesDialog& dialog, const std::function<void()>& act) {
        // exec blocks in its own event loop, so act is queued to run once that loop starts. act
        // must end the dialog, or exec never returns.
        QTimer::singleShot(0, &dialog, act);
        return dialog.exec();
    }
    // "<missing>" tells an absent value apart from a stored empty string.
    static std::string Stored(const std::string& name) {
        RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Brisolent\\View", true);
        return key.GetString(name, "<missing>");
    }

    TempDir m_dir;
    ScopedEnv m_registry;
    ScriptedDialogs m_dialogs;
};

TEST_F(ViewPreferencesTest, ScalingFollowsAtOnceAndCancelTakesItBack) {
    Settings settings;
    ViewPreferencesDialog dialog(&settings);
    int updates = 0;
    QObject::connect(&settings, &Settings::SignalSettingsUpdate, [&] { ++updates; });
    int seenWhileOpen = -1;
    // Scaling changes reach the settings while the dialog is still open. Cancel then restores
    // scaling 2, range 0 and the label, emits at least two updates (change and restore), and
    // stores nothing.
    const int result = Run(dialog, [&] {
        EXPECT_EQ(dialog.VoltageScalingCombo()->currentIndex(), 2);
        EXPECT_EQ(dialog.LabelEdit(2)->text(), "Digital 3");
        dialog.VoltageScalingCombo()->setCurrentIndex(0);
        seenWhileOpen = settings.GetVoltageScaleType();
        dialog.VoltageRangeCombo()->setCurrentIndex(1);
        dialog.LabelEdit(2)->setText("Changed");
        dialog.Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(seenWhileOpen, 0);
    EXPECT_EQ(settings.GetVoltageScaleType(), 2);
    EXPECT_EQ(settings.GetVoltageRange(), 0);
    EXPECT_EQ(settings.GetDigitalLabel(2), "Digital 3");
    EXPECT_GE(updates, 2);
    EXPECT_EQ(Stored("Voltage Range"), "<missing>");

    // The next run shows the stored values again.
    Run(dialog, [&] {
        EXPECT_EQ(dialog.LabelEdit(2)->text(), "Digital 3");
        EXPECT_EQ(dialog.VoltageRangeCombo()->currentIndex(), 0);
        dialog.reject();
    });
}

TEST_F(ViewPreferencesTest, OkStoresRangeAndLabelsAndSaves) {
    Settings settings;
    ViewPreferencesDialog dialog(&settings);
    const int result = Run(dialog, [&] {
        dialog.VoltageRangeCombo()->setCurrentIndex(1);
        // An empty label is kept as empty in memory and stored as such, but a fresh Settings falls
        // back to "Digital 1" when it loads. Label index 3 is stored under "Digital Label 4".
        dialog.LabelEdit(0)->setText("");
        dialog.LabelEdit(3)->setText("Sync");
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(settings.GetVoltageRange(), 1);
    EXPECT_EQ(settings.GetDigitalLabel(0), "");
    EXPECT_EQ(Stored("Voltage Range"), "1");
    EXPECT_EQ(Stored("Digital Label 4"), "Sync");
    Settings next;
    next.Load();
    EXPECT_EQ(next.GetDigitalLabel(0), "Digital 1");  // empty labels keep their default at load
    EXPECT_EQ(next.GetDigitalLabel(3), "Sync");
}

TEST_F(ViewPreferencesTest, RegistryFailureOnOkIsShownAndTheDialogCloses) {
    // The registry file's folder is a plain file: nothing can be written.
    const std::string blocker = m_dir.File("blocker");
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ScopedEnv unwritable("KESTRIVANE_REGISTRY", blocker + "/registry.reg");
    Settings settings;
    ViewPreferencesDialog dialog(&settings);
    // Accepting still returns Accepted and keeps range 1 in memory even though the save fails; the
    // failure shows as one "Error" message.
    const int result = Run(dialog, [&] {
        dialog.VoltageRangeCombo()->setCurrentIndex(1);
        dialog.accept();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(settings.GetVoltageRange(), 1);
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_EQ(m_dialogs.messages[0].title, "Error");
}

}  // namespace
