/*
 * Runs the export dialog: a choice between a capture file, a PNG picture of a widget and CSV text,
 * with CSV's range and column choices shown only for CSV. Capture and CSV saves run through a
 * WorkerJob whose progress comes back to SetProgress; the image is written at once on the GUI
 * thread and reports completion to the same slot. SetProgress ends every export: a negative value
 * is failure or cancel, and kProgressComplete stores the folder, emits CaptureSaved after a
 * capture file and closes the dialog. m_running blocks a second export, and reject cancels and
 * waits for a running job.
 */
#include "export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtDebug>

#include "appcommon/dialogs.h"
#include "appcommon/progress_worker.h"
#include "capture.h"
#include "device/errors.h"
#include "graph/ky_graph.h"
#include "os/error.h"
#include "os/paths.h"
#include "save_capture_worker.h"
#include "save_csv_worker.h"
#include "settings.h"

namespace brisolent {

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("ExportDialog", text);
}

// This keeps the part before the last '/', so "/data/run.csv" gives "/data"; a path with no '/'
// makes lastIndexOf return -1, and QString::left returns the whole string.
QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

}  // namespace

ExportDialog::ExportDialog(QWidget* pictureWidget, KyGraph* selectionGraph, Capture* capture,
                           Settings* settings, QWidget* parent)
    : QDialog(parent),
      m_form(new Form),
      m_selectionGraph(selectionGraph),
      m_pictureWidget(pictureWidget),
      m_capture(capture),
      m_settings(settings) {
    // The bar stays hidden until a save starts. The CSV fields are hidden explicitly because
    // setting index 0 on a combo box already at 0 emits no change signal.
    BuildForm();
    m_form->progressBar->setRange(0, 100);
    m_form->progressBar->hide();
    m_form->csvFormWidget->hide();
    m_form->typeCB->setCurrentIndex(0);
    m_form->radioAll->setChecked(true);
}

ExportDialog::~ExportDialog() {
    delete m_form;
}

void ExportDialog::BuildForm() {
    Form& f = *m_form;
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(Tr("Export"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    f.formLayoutWidget = new QWidget(this);
    f.formLayoutWidget->setObjectName(QStringLiteral("formLayoutWidget"));
    f.formLayout = new QFormLayout(f.formLayoutWidget);
    f.formLayout->setContentsMargins(0, 0, 0, 0);
    f.label = new QLabel(Tr("Type: "), f.formLayoutWidget);
    f.label->setObjectName(QStringLiteral("label"));
    f.typeCB = new QComboBox(f.formLayoutWidget);
    f.typeCB->setObjectName(QStringLiteral("typeCB"));
    f.typeCB->addItems({Tr("Waveform (*.cap)"), Tr("Image (*.png)"), Tr("CSV (*.csv)")});
    f.formLayout->addRow(f.label, f.typeCB);

    f.progressBar = new QProgressBar(this);
    f.progressBar->setObjectName(QStringLiteral("progressBar"));
    f.progressBar->setValue(0);

    f.csvFormWidget = new QWidget(this);
    f.csvFormWidget->setObjectName(QStringLiteral("csvFormWidget"));
    f.dataGroupBox = new QGroupBox(Tr("Data"), f.csvFormWidget);
    f.dataGroupBox->setObjectName(QStringLiteral("dataGroupBox"));
    // The group keeps the three data-range radio buttons mutually exclusive.
    f.buttonGroup = new QButtonGroup(this);
    f.buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    auto* data = new QVBoxLayout(f.dataGroupBox);
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(Tr(text), f.dataGroupBox);
        r->setObjectName(QLatin1String(name));
        f.buttonGroup->addButton(r);
        data->addWidget(r);
        return r;
    };
    f.radioAll = radio("radioAll", "All");
    f.radioCurrentView = radio("radioCurrentView", "Current View");
    f.radioSelection = radio("radioSelection", "Selection");
    data->addStretch(1);

    f.fieldsGroupBox = new QGroupBox(Tr("Fields"), f.csvFormWidget);
    f.fieldsGroupBox->setObjectName(QStringLiteral("fieldsGroupBox"));
    auto* fields = new QVBoxLayout(f.fieldsGroupBox);
    auto check = [&](const char* name, const char* text) {
        auto* c = new QCheckBox(Tr(text), f.fieldsGroupBox);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        fields->addWidget(c);
        return c;
    };
    f.fieldsTime = check("fieldsTime", "Time");
    f.fieldsCurrent = check("fieldsCurrent", "Current");
    f.fieldsVoltage = check("fieldsVoltage", "Voltage");
    f.fieldsDigital1 = check("fieldsDigital1", "Digital 1");
    f.fieldsDigital2 = check("fieldsDigital2", "Digital 2");
    f.fieldsDigital3 = check("fieldsDigital3", "Digital 3");
    f.fieldsDigital4 = check("fieldsDigital4", "Digital 4");
    auto* csv = new QHBoxLayout(f.csvFormWidget);
    csv->setContentsMargins(0, 0, 0, 0);
    csv->addWidget(f.dataGroupBox);
    csv->addWidget(f.fieldsGroupBox);

    f.buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    f.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(f.buttonBox, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(f.buttonBox, &QDialogButtonBox::rejected, this, &ExportDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(f.formLayoutWidget);
    layout->addWidget(f.progressBar);
    layout->addWidget(f.csvFormWidget);
    layout->addStretch(1);
    layout->addWidget(f.buttonBox);
    // With a fixed size constraint, the dialog resizes itself whenever the progress bar or the CSV
    // fields show or hide.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // This links on_typeCB_currentIndexChanged by the combo box's object name "typeCB".
    QMetaObject::connectSlotsByName(this);
}

void ExportDialog::showEvent(QShowEvent* event) {
    int start = -1, length = -1;
    m_selectionGraph->GetSelection(start, length);
    // A selection is offered only when it spans at least two samples; the graph's -1 defaults
    // count as no selection.
    m_form->radioSelection->setEnabled(length >= 2);
    // A selection that is gone is not offered: the choice falls back to the whole capture.
    if (!m_form->radioSelection->isEnabled() && m_form->radioSelection->isChecked())
        m_form->radioAll->setChecked(true);
    QDialog::showEvent(event);
}

void ExportDialog::on_typeCB_currentIndexChanged(int index) {
    m_form->csvFormWidget->setVisible(index == kCsv);
}

void ExportDialog::GetOptions(ExportOptions& options) const {
    const Form& f = *m_form;
    uint8_t* flags[] = {&options.time,     &options.current,  &options.voltage, &options.digital1,
                        &options.digital2, &options.digital3, &options.digital4};
    const QCheckBox* boxes[] = {f.fieldsTime,     f.fieldsCurrent,  f.fieldsVoltage, f.fieldsDigital1,
                                f.fieldsDigital2, f.fieldsDigital3, f.fieldsDigital4};
    bool any = false;
    // flags and boxes pair by index, so both arrays must keep the same column order.
    for (int k = 0; k < 7; ++k) {
        *flags[k] = boxes[k]->isChecked() ? 1 : 0;
        any = any || *flags[k];
    }
    // With no box checked, every column is exported instead of empty rows.
    if (!any)
        for (uint8_t* flag : flags)
            *flag = 1;

    int start = 0, length = 0;
    if (f.radioCurrentView->isChecked()) {
        m_selectionGraph->GetView(start, length);
    } else if (f.radioSelection->isChecked()) {
        m_selectionGraph->GetSelection(start, length);
    } else {
        // "All" uses the captured samples, not L: a capture stopped after 3 blocks exports 3000
        // samples.
        start = 0;
        length = int(m_capture->GetCapturedSamples());
    }
    options.first = start;
    options.count = length;
}

void ExportDialog::accept() {
    // A second Save press while a worker runs is ignored.
    if (m_running)
        return;  // an export is running
    const Form& f = *m_form;
    const QString folder = m_settings->GetWaveformDir();
    switch (f.typeCB->currentIndex()) {
        case kWaveform: {
            const QString path =
                kyapp::GetSaveFileName(nullptr, Tr("Save Capture"), folder, Tr("Capture Files (*.cap)"));
            if (path.isEmpty())
                return;
            f.progressBar->setValue(0);
            f.progressBar->show();
            auto* worker = new SaveCaptureWorker(m_capture, path);
            // The worker's error text is kept in m_error and shown by SetProgress when the job
            // reports a negative value.
            connect(worker, &SaveCaptureWorker::Error, this, [this](const QString& text) { m_error = text; });
            Start(worker, path, true);
            break;
        }
        case kImage: {
            const QString path =
                kyapp::GetSaveFileName(nullptr, Tr("Save Image"), folder, Tr("PNG files (*.png)"));
            if (!path.isEmpty())
                SaveImage(path);
            break;
        }
        case kCsv: {
            ExportOptions options;
            GetOptions(options);
            // The range is checked before a file is asked for. For example, with 5000 captured
            // samples, a view starting at 4500 that is 1000 long reaches 5500 and is refused.
            if (options.count < 1 || options.first < 0 ||
                int64_t(options.first) + options.count > m_capture->GetCapturedSamples()) {
                kyapp::ShowMessage(QMessageBox::NoIcon, Tr("Export"),
                                   Tr("The chosen range holds no samples: nothing was exported."));
                return;
            }
            f.progressBar->setValue(0);
            f.progressBar->show();
            const QString path =
                kyapp::GetSaveFileName(nullptr, Tr("Save CSV"), folder, Tr("CSV Files (*.csv)"));
            if (path.isEmpty())
                return;
            auto* worker = new SaveCSVWorker(m_capture, options, path);
            connect(worker, &SaveCSVWorker::Error, this, [this](const QString& text) { m_error = text; });
            Start(worker, path, false);
            break;
        }
        default:
            break;
    }
}

void ExportDialog::Start(kyapp::CancellableProgressReportingWorker* worker, const QString& path,
                         bool capture) {
    // This resets the state of the previous job; Save stays disabled until Idle.
    m_error.clear();
    m_cancelling = false;
    m_running = true;
    m_savingCapture = capture;
    m_folder = FolderOf(path);
    m_form->buttonBox->button(QDialogButtonBox::Save)->setEnabled(false);
    m_job = new kyapp::WorkerJob(this);
    // The job deletes itself once it has finished.
    connect(m_job, &kyapp::WorkerJob::Finished, m_job, &QObject::deleteLater);
    m_job->Start(worker, this, &ExportDialog::SetProgress);
}

// The picture goes to a temporary file that replaces the target only once it is written whole.
void ExportDialog::SaveImage(const QString& path) {
    // The rectangle (0, 0, -1, -1) grabs the whole widget.
    const QPixmap picture = m_pictureWidget->grab(QRect(0, 0, -1, -1));
    // The format follows the file's suffix, or png without one. A suffix Qt cannot write makes
    // save fail with no file error, which is reported as "unknown format".
    QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (format.isEmpty())
        format = "png";
    QSaveFile file(path);
    // If commit is never reached, QSaveFile discards its temporary file and the target stays as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, format.constData()) || !file.commit()) {
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : Tr("unknown format");
        kyapp::ShowMessage(QMessageBox::NoIcon, Tr("Error"),
                           Tr("Could not write image file '%1': %2").arg(path, reason));
        return;
    }
    // In place; complete once its new name is on disk too. A failure now is told as every save
    // whose folder could not be flushed tells it: the file was replaced.
    if (!os::SyncFolderOf(QFile::encodeName(path).toStdString())) {
        const KyEFolderNotFlushed failure("image file", path.toUtf8().toStdString(),
                                          static_cast<int32_t>(os::GetLastError()));
        kyapp::ShowMessage(QMessageBox::NoIcon, Tr("Error"), QString::fromStdString(failure.What()));
        return;
    }
    // The image ends through the same SetProgress path as worker saves, which closes the dialog.
    SetProgress(kyapp::kProgressComplete);
}

// Idle returns the dialog to its ready state after every export, whether it succeeded, failed or
// was cancelled.
void ExportDialog::Idle() {
    m_running = false;
    m_savingCapture = false;
    m_form->buttonBox->button(QDialogButtonBox::Save)->setEnabled(true);
    m_form->progressBar->hide();
}

void ExportDialog::SetProgress(int progress) {
    m_progress = progress;
    // A negative value ends the job. The error is shown only when the user did not cancel, with a
    // general text when the worker sent none.
    if (progress < 0) {
        Idle();
        if (!m_cancelling)
            kyapp::ShowMessage(QMessageBox::NoIcon, Tr("Error"),
                               m_error.isEmpty() ? Tr("The file could not be written") : m_error);
        return;
    }
    m_form->progressBar->setValue(progress);
    // A completion that arrives during a cancel is ignored; reject then closes the dialog.
    if (progress == kyapp::kProgressComplete && !m_cancelling) {
        qDebug("Progress complete");
        m_settings->SetWaveformDir(m_folder);
        // This is read first because Idle clears m_savingCapture.
        const bool savedCapture = m_savingCapture;
        Idle();
        if (savedCapture)
            emit CaptureSaved();
        QDialog::accept();
    }
}

void ExportDialog::reject() {
    if (m_cancelling)
        return;  // a cancel further up the stack waits for the worker, then closes the dialog
    // Cancelling waits for the worker to stop, so the dialog does not close while it still writes;
    // m_cancelling also silences SetProgress's error message for that job.
    if (m_job && !m_job->IsFinished()) {
        m_cancelling = true;
        m_job->CancelAndWait();
    }
    m_cancelling = false;
    Idle();
    QDialog::reject();
}

}  // namespace brisolent
