/*
 * Runs one capture behind an application-modal dialog. Showing the dialog sets the bar, label and
 * button for a triggered or untriggered capture and starts the engine. The engine's SetProgress
 * and CaptureComplete signals, connected in the constructor, then move it from waiting to
 * capturing and close it. The button only asks the engine to cancel; the dialog closes through
 * CaptureComplete, which accepts on an empty message and rejects otherwise. It calls
 * QDialog::reject directly because this class's own reject does nothing.
 */
#include "capture_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "capture.h"

namespace brisolent {

CaptureProgressDialog::CaptureProgressDialog(Capture* capture, QWidget* parent)
    : QDialog(parent), m_capture(capture) {
    setObjectName(QStringLiteral("CaptureProgressDialog"));
    setWindowTitle(QStringLiteral("Capturing waveform"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    resize(400, 153);
    setMinimumWidth(400);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_cancelButton = new QPushButton(QStringLiteral("PushButton"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_messageLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    // This links on_cancelButton_clicked to the button's clicked signal through the object name
    // "cancelButton" set above, so renaming either the slot or the object silently drops the link.
    QMetaObject::connectSlotsByName(this);

    // These signals are emitted on the capture thread; with the default connection type they are
    // queued to this dialog's thread, so the slots touch widgets only on the GUI thread.
    connect(capture, &Capture::SetProgress, this, &CaptureProgressDialog::SetProgress);
    connect(capture, &Capture::CaptureComplete, this, &CaptureProgressDialog::CaptureComplete);
}

void CaptureProgressDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show made by the window system, such as a restore, must not start a second capture, and
    // neither may any show while one runs.
    if (event->spontaneous() || m_capture->IsCapturing())
        return;
    if (m_capture->GetTrigger()->GetType() != Trigger::kDisabled) {
        // With minimum and maximum both 0, the bar shows a busy indicator until the first positive
        // progress value restores the range.
        m_progressBar->setMaximum(0);  // busy
        m_messageLabel->setText(QStringLiteral("Waiting on trigger..."));
        m_cancelButton->setText(QStringLiteral("Cancel"));
    } else {
        m_progressBar->setMaximum(100);
        m_messageLabel->setText(QStringLiteral("Capturing Data"));
        m_cancelButton->setText(QStringLiteral("Stop"));
    }
    // Resetting to 0 makes the first positive SetProgress switch the dialog into capturing mode
    // again.
    m_value = 0;
    m_progressBar->setValue(0);
    m_capture->StartCapture();
}

void CaptureProgressDialog::SetProgress(int progress) {
    // Equal values are dropped, but 0 always passes, so a capture whose early blocks still give 0
    // percent stays in waiting mode. For example, with 1000 blocks, block 9 gives (9 + 1) x 100 /
    // 1000 = 1, the first positive value.
    if (progress == m_value && progress != 0)
        return;
    // The first positive value after 0 means blocks are arriving: label, button and bar leave
    // waiting mode.
    if (m_value == 0 && progress > 0) {
        m_messageLabel->setText(QStringLiteral("Capturing Data"));
        m_cancelButton->setText(QStringLiteral("Stop"));
        m_progressBar->setMaximum(100);
    }
    m_value = progress;
    m_progressBar->setValue(progress);
}

void CaptureProgressDialog::CaptureComplete(const QString& message) {
    if (message.isEmpty())
        QDialog::accept();
    else
        QDialog::reject();
}

// The dialog stays open here; it closes only when the engine's CaptureComplete arrives.
void CaptureProgressDialog::on_cancelButton_clicked() {
    m_capture->Cancel();
}

void CaptureProgressDialog::reject() {}

}  // namespace brisolent
