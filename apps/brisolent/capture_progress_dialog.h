// The application-modal dialog that runs one capture: showing it starts the capture on the
// engine's thread; it tells whether the engine waits for the trigger ("Waiting on trigger...",
// a busy bar, "Cancel") or captures ("Capturing Data", percent, "Stop"), and closes itself when the
// engine reports the end: accepted for success or a stop, rejected for an error (the engine's
// last message says which). Escape and the close button do nothing; only the end of the capture
// closes it. A show that the window system makes on its own (a restore) starts nothing.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brisolent {

class Capture;

class CaptureProgressDialog : public QDialog {
    Q_OBJECT

public:
    CaptureProgressDialog(Capture* capture, QWidget* parent);

    QProgressBar* ProgressBar() const { return m_progressBar; }
    QLabel* MessageLabel() const { return m_messageLabel; }
    QPushButton* CancelButton() const { return m_cancelButton; }

public slots:
    void SetProgress(int progress);
    void CaptureComplete(const QString& message);
    void on_cancelButton_clicked();
    // Does nothing: a capture cannot be walked away from.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Capture* m_capture;
    QProgressBar* m_progressBar;
    QLabel* m_messageLabel;
    QPushButton* m_cancelButton;
    int m_value = 0;
};

}  // namespace brisolent
