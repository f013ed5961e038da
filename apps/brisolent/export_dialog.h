// The Export dialog: the held capture as a capture file (.cap), as a picture of the window's graph
// area (.png, or another format its name asks for), or as CSV text of chosen columns over all the
// captured samples, the selection graph's view or its selection. "Selection" is offered only while
// the selection graph has one; when it is gone the choice falls back to "All". A range without
// samples is never written: "The chosen range holds no samples: nothing was exported.".
//
// Capture files and CSV texts are written by a worker on its own thread while the dialog shows its
// progress; Cancel stops the worker between two chunks, and the file it was writing is removed.
// Every file is written under a temporary name and put in place whole, so a failure leaves no file;
// the failure is shown in an "Error" box and the dialog stays open for another try. The dialog
// closes as accepted once the file is in place, and only then is its folder remembered as the
// waveform folder. It lives as long as the main window, so the chosen type, range and columns stay
// as the user left them.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "appcommon/progress_worker.h"
#include "csv_export.h"

class KyGraph;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QRadioButton;

namespace brisolent {

class Capture;
class Settings;

class ExportDialog : public QDialog {
    Q_OBJECT

public:
    enum Type { kWaveform = 0, kImage = 1, kCsv = 2 };

    struct Form {
        QWidget* formLayoutWidget = nullptr;
        QFormLayout* formLayout = nullptr;
        QLabel* label = nullptr;
        QComboBox* typeCB = nullptr;
        QProgressBar* progressBar = nullptr;
        QWidget* csvFormWidget = nullptr;
        QGroupBox* dataGroupBox = nullptr;
        QButtonGroup* buttonGroup = nullptr;
        QRadioButton* radioAll = nullptr;
        QRadioButton* radioCurrentView = nullptr;
        QRadioButton* radioSelection = nullptr;
        QGroupBox* fieldsGroupBox = nullptr;
        QCheckBox* fieldsTime = nullptr;
        QCheckBox* fieldsCurrent = nullptr;
        QCheckBox* fieldsVoltage = nullptr;
        QCheckBox* fieldsDigital1 = nullptr;
        QCheckBox* fieldsDigital2 = nullptr;
        QCheckBox* fieldsDigital3 = nullptr;
        QCheckBox* fieldsDigital4 = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    ExportDialog(QWidget* pictureWidget, KyGraph* selectionGraph, Capture* capture, Settings* settings,
                 QWidget* parent);
    ~ExportDialog() override;

    const Form& GetForm() const { return *m_form; }
    // The range and columns the form asks for: the chosen columns (all of them when none is
    // checked); the selection graph's view, its selection (length -1 without one: no rows), or
    // every captured sample.
    void GetOptions(ExportOptions& options) const;
    // The job of the last export until it has finished and gone, or null.
    kyapp::WorkerJob* Job() const { return m_job; }

public slots:
    // Save: asks for the file and starts the export of the chosen type.
    void accept() override;
    // Cancel, Escape, the close button: stops a running export, waits for its worker, and closes.
    // Another one while it waits changes nothing: the dialog stays until the worker has ended.
    void reject() override;
    // The worker's progress: 100 closes the dialog as accepted; a failure shows its text.
    void SetProgress(int progress);
    void on_typeCB_currentIndexChanged(int index);

signals:
    // The held capture was saved whole as a capture file.
    void CaptureSaved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    // `capture`: the worker writes the held capture as a capture file.
    void Start(kyapp::CancellableProgressReportingWorker* worker, const QString& path, bool capture);
    void SaveImage(const QString& path);
    void Idle();

    Form* m_form;
    int m_progress = 0;
    QPointer<kyapp::WorkerJob> m_job;
    KyGraph* m_selectionGraph;
    QWidget* m_pictureWidget;
    Capture* m_capture;
    Settings* m_settings;
    QString m_error;   // the running worker's failure text
    QString m_folder;  // where the running worker writes: the waveform folder once it succeeded
    bool m_cancelling = false;
    bool m_running = false;        // from the start of a worker to its last report
    bool m_savingCapture = false;  // the running worker writes a capture file
};

}  // namespace brisolent
