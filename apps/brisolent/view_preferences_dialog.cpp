/*
 * Implements the view preferences dialog. The constructor builds a form of three combo boxes and
 * four label fields beside a vertical OK/Cancel box, and connects the two scaling combos so that
 * each index change is written into the Settings at once. exec copies the current settings into
 * the snapshot and loads the controls from it before running modally. accept writes the labels and
 * voltage range and then saves. reject restores only the two scaling values from the snapshot, so
 * exec must have run before any change is made.
 */
#include "view_preferences_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <exception>

#include "appcommon/dialogs.h"
#include "settings.h"

namespace brisolent {

ViewPreferencesDialog::ViewPreferencesDialog(Settings* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("View Preferences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* form = new QFormLayout;
    m_selectionScaling = new QComboBox(this);
    m_selectionScaling->addItems({QStringLiteral("Full Scale"), QStringLiteral("Decade Boundary Scale")});
    m_voltageScaling = new QComboBox(this);
    m_voltageScaling->setMaxVisibleItems(10);
    m_voltageScaling->addItems(
        {QStringLiteral("Full Scale"), QStringLiteral("Decade Boundaries"), QStringLiteral("No Scaling")});
    m_voltageRange = new QComboBox(this);
    m_voltageRange->addItems({QStringLiteral("0 - 5V"), QStringLiteral("0 - 10V")});
    form->addRow(QStringLiteral("Selection Graph Scaling:"), m_selectionScaling);
    form->addRow(QStringLiteral("Voltage Graph Scaling:"), m_voltageScaling);
    form->addRow(QStringLiteral("Voltage Range:"), m_voltageRange);
    form->addRow(new QLabel(QStringLiteral("Digital Channel Labels:"), this));
    for (int line = 0; line < 4; ++line) {
        m_labels[line] = new QLineEdit(this);
        form->addRow(QStringLiteral("Channel %1").arg(line + 1), m_labels[line]);
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ViewPreferencesDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ViewPreferencesDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    // These connections come after the combos are filled. Adding the first item to an empty combo
    // moves its index from -1 to 0 and emits currentIndexChanged, so connecting earlier would
    // write index 0 into the settings while the dialog is built.
    connect(m_selectionScaling, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ViewPreferencesDialog::OnSelectionGraphScalingCBChanged);
    connect(m_voltageScaling, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ViewPreferencesDialog::OnVoltageGraphScalingCBChanged);
}

int ViewPreferencesDialog::exec() {
    // The two scaling values taken here are what reject puts back. They must be read before the
    // combos are set below, since setting the combos writes straight into the settings.
    m_snapshot.selectionScaleType = m_settings->GetSelectionScaleType();
    m_snapshot.voltageScaleType = m_settings->GetVoltageScaleType();
    m_snapshot.voltageRange = m_settings->GetVoltageRange();
    m_snapshot.configDir = m_settings->GetConfigDir();
    m_snapshot.waveformDir = m_settings->GetWaveformDir();
    for (int line = 0; line < 4; ++line)
        m_snapshot.labels[line] = m_settings->GetDigitalLabel(line);

    // When the stored index equals the combo's current one, no signal fires and nothing is
    // written. That does no harm, because the values already match.
    m_selectionScaling->setCurrentIndex(m_snapshot.selectionScaleType);
    m_voltageScaling->setCurrentIndex(m_snapshot.voltageScaleType);
    m_voltageRange->setCurrentIndex(m_snapshot.voltageRange);
    for (int line = 0; line < 4; ++line)
        m_labels[line]->setText(m_snapshot.labels[line]);
    return QDialog::exec();
}

// The scaling values already reached the settings through the slots, so only the labels and range
// are written here. They are set before Save so the saved state includes them. If Save fails, they
// stay set in memory.
void ViewPreferencesDialog::accept() {
    for (int line = 0; line < 4; ++line)
        m_settings->SetDigitalLabel(line, m_labels[line]->text());
    m_settings->SetVoltageRange(m_voltageRange->currentIndex());
    try {
        m_settings->Save();
    } catch (const std::exception& e) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
    QDialog::accept();
}

// The range and labels were never written before OK, so the scaling values are all that needs
// undoing.
void ViewPreferencesDialog::reject() {
    m_settings->SetSelectionScaleType(m_snapshot.selectionScaleType);
    m_settings->SetVoltageScaleType(m_snapshot.voltageScaleType);
    QDialog::reject();
}

// Runs on every index change, including those exec makes while loading the snapshot.
void ViewPreferencesDialog::OnSelectionGraphScalingCBChanged(int index) {
    m_settings->SetSelectionScaleType(index);
}

void ViewPreferencesDialog::OnVoltageGraphScalingCBChanged(int index) {
    m_settings->SetVoltageScaleType(index);
}

}  // namespace brisolent
