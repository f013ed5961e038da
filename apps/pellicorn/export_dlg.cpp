/*
 * Builds and runs the export dialog: the controls are made in code, the chosen type picks the save
 * filter, and the export runs at once for a bitmap of the capture window or on an ExportThread
 * otherwise. The thread reports through a static callback that posts WM_EXPORT_PROGRESS to the
 * window found by class name, and Dispatch routes it to OnExportProgress. On a negative value or
 * on 100 that handler joins and frees the thread, then reports the failure or cancellation or
 * closes the dialog with mrOk. While m_thread is set an export runs: closing is refused and Cancel
 * becomes a stop request.
 */
#include "export_dlg.h"

#include <algorithm>

#include "capture.h"
#include "capture_form.h"
#include "device/errors.h"
#include "ky_graph.h"

namespace pellicorn {

// Filled by CreateForm at start-up.
TExportDlg* ExportDlg = nullptr;

namespace {

// Makes an 80 × 17 checkbox in parent, owned by form; each starts checked, so CSV writes every
// field until one is cleared.
TCheckBox* AddField(TForm* form, TWinControl* parent, const char* name, const QString& caption, int left,
                    int top) {
    TCheckBox* box = New<TCheckBox>(form, parent, QString::fromLatin1(name));
    box->SetBounds(left, top, 80, 17);
    box->SetCaption(caption);
    box->SetChecked(true);
    return box;
}

// "Export failed", and on a line of its own what the writer said: the file and the reason.
QString FailedText(const QString& why) {
    const QString text = QStringLiteral("Export failed");
    // With no reason given, only the first line remains.
    return why.isEmpty() ? text : text + QLatin1Char('\n') + why;
}

}  // namespace

TExportDlg::TExportDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TExportDlg")) {
    BuildForm();
    // The CSV-only controls and the progress bar stay hidden until needed; item 0, the capture
    // file, is the starting type.
    RadioGroup1->SetVisible(false);
    FieldsGroupBox->SetVisible(false);
    for (TCheckBox* box : {FieldsTime, FieldsCurrent, FieldsVoltage, FieldsDigital1, FieldsDigital2,
                           FieldsDigital3, FieldsDigital4})
        box->SetVisible(false);
    ProgressBar1->SetVisible(false);
    ComboxBoxExportType->SetItemIndex(0);
    RadioGroup1->SetItemIndex(0);
    ProgressBar1->SetPosition(0);
}

TExportDlg::~TExportDlg() {
    // The thread reads the capture: it ends before anything else goes.
    m_thread.reset();
}

void TExportDlg::BuildForm() {
    SetCaption(QStringLiteral("Export"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(394);
    SetClientHeight(285);
    Font->SetName(QStringLiteral("Tahoma"));
    Font->SetHeight(-11);

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 378, 230);
    Bevel1->SetShape(bsFrame);
    LabelExportType = New<TLabel>(this, this, QStringLiteral("LabelExportType"));
    LabelExportType->SetBounds(24, 24, 0, 0);
    LabelExportType->SetCaption(QStringLiteral("Type:"));
    ComboxBoxExportType = New<TComboBox>(this, this, QStringLiteral("ComboxBoxExportType"));
    ComboxBoxExportType->SetStyle(csDropDownList);
    ComboxBoxExportType->SetBounds(72, 20, 150, 22);
    ComboxBoxExportType->Items->Add(QStringLiteral("Waveform (*.cap)"));
    ComboxBoxExportType->Items->Add(QStringLiteral("Image (*.bmp)"));
    ComboxBoxExportType->Items->Add(QStringLiteral("CSV (*.csv)"));
    RadioGroup1 = New<TRadioGroup>(this, this, QStringLiteral("RadioGroup1"));
    RadioGroup1->SetBounds(24, 56, 120, 90);
    RadioGroup1->SetCaption(QStringLiteral("Data"));
    RadioGroup1->Items->Add(QStringLiteral("All"));
    RadioGroup1->Items->Add(QStringLiteral("Current View"));
    RadioGroup1->Items->Add(QStringLiteral("Selection"));
    FieldsGroupBox = New<TGroupBox>(this, this, QStringLiteral("FieldsGroupBox"));
    FieldsGroupBox->SetBounds(160, 56, 210, 110);
    FieldsGroupBox->SetCaption(QStringLiteral("Fields"));
    FieldsTime = AddField(this, FieldsGroupBox, "FieldsTime", QStringLiteral("Time"), 12, 20);
    FieldsCurrent = AddField(this, FieldsGroupBox, "FieldsCurrent", QStringLiteral("Current"), 12, 42);
    FieldsVoltage = AddField(this, FieldsGroupBox, "FieldsVoltage", QStringLiteral("Voltage"), 12, 64);
    FieldsDigital1 = AddField(this, FieldsGroupBox, "FieldsDigital1", QStringLiteral("Digital 1"), 110, 20);
    FieldsDigital2 = AddField(this, FieldsGroupBox, "FieldsDigital2", QStringLiteral("Digital 2"), 110, 42);
    FieldsDigital3 = AddField(this, FieldsGroupBox, "FieldsDigital3", QStringLiteral("Digital 3"), 110, 64);
    FieldsDigital4 = AddField(this, FieldsGroupBox, "FieldsDigital4", QStringLiteral("Digital 4"), 110, 86);
    ProgressBar1 = New<TProgressBar>(this, this, QStringLiteral("ProgressBar1"));
    ProgressBar1->SetBounds(24, 200, 346, 17);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ExportBtn = New<TButton>(this, this, QStringLiteral("ExportBtn"));
    ExportBtn->SetBounds(116, 250, 75, 25);
    ExportBtn->SetCaption(QStringLiteral("Export"));
    ExportBtn->SetDefault(true);
    CancelBtn = New<TButton>(this, this, QStringLiteral("CancelBtn"));
    CancelBtn->SetBounds(202, 250, 75, 25);
    CancelBtn->SetCaption(QStringLiteral("Cancel"));
    CancelBtn->SetCancel(true);
    SaveDialog1 = New<TSaveDialog>(this, nullptr, QStringLiteral("SaveDialog1"));

    OnShow = Bind(this, &TExportDlg::FormShow);
    OnCloseQuery = Bind(this, &TExportDlg::FormCloseQuery);
    ComboxBoxExportType->OnChange = Bind(this, &TExportDlg::ComboxBoxExportTypeChange);
    ExportBtn->OnClick = Bind(this, &TExportDlg::ExportBtnClick);
    CancelBtn->OnClick = Bind(this, &TExportDlg::CancelBtnClick);
}

void TExportDlg::FormShow(TObject*) {
    // Per showing: the saved flag and progress start over, and Export is usable again.
    m_savedCapture = false;
    ProgressBar1->SetPosition(0);
    ExportBtn->SetEnabled(true);
}

void TExportDlg::FormCloseQuery(TObject*, bool& CanClose) {
    // The export reads the capture the window holds: the dialog stays until it has ended.
    if (m_thread)
        CanClose = false;
}

void TExportDlg::ComboxBoxExportTypeChange(TObject*) {
    // Index 2 is CSV by the order of the items added in BuildForm.
    const bool csv = ComboxBoxExportType->ItemIndex() == 2;
    RadioGroup1->SetVisible(csv);
    FieldsGroupBox->SetVisible(csv);
    for (TCheckBox* box : {FieldsTime, FieldsCurrent, FieldsVoltage, FieldsDigital1, FieldsDigital2,
                           FieldsDigital3, FieldsDigital4})
        box->SetVisible(csv);
    // The bar is hidden only when leaving CSV; a running export shows it again through
    // OnExportProgress.
    if (!csv)
        ProgressBar1->SetVisible(false);
}

void TExportDlg::ExportBtnClick(TObject*) {
    // Disabled until the save dialog is cancelled or the export ends, so only one export starts at
    // a time.
    ExportBtn->SetEnabled(false);
    SaveDialog1->SetFileName(QString());
    const int type = ComboxBoxExportType->ItemIndex();
    if (type == 0) {
        SaveDialog1->SetFilter(QStringLiteral("CaptureFiles (*.cap)|*.cap"));
        SaveDialog1->SetDefaultExt(QStringLiteral("cap"));
    } else if (type == 1) {
        SaveDialog1->SetFilter(QStringLiteral("Bitmap (*.bmp)|*.bmp"));
        SaveDialog1->SetDefaultExt(QStringLiteral("bmp"));
    } else {
        SaveDialog1->SetFilter(QStringLiteral("Comma Seperated Value (*.csv)|*.csv"));
        SaveDialog1->SetDefaultExt(QStringLiteral("csv"));
    }
    // A cancelled save dialog ends here with nothing written.
    if (!SaveDialog1->Execute()) {
        ExportBtn->SetEnabled(true);
        return;
    }
    if (type == 0) {
        ExportWaveform(SaveDialog1->FileName());
    } else if (type == 1) {
        ExportImage(SaveDialog1->FileName());
    } else {
        ExportCSV(SaveDialog1->FileName());
    }
}

void TExportDlg::CancelBtnClick(TObject*) {
    if (m_thread) {
        // While an export runs, Cancel only asks the thread to stop; the dialog learns of its end
        // through OnExportProgress.
        m_thread->SignalStop();
        return;
    }
    SetModalResult(mrCancel);
}

void TExportDlg::StartExport(int32_t mode, const QString& fileName, const ExportOptions& options) {
    // Only one thread is held, so any earlier one is waited for and freed first.
    DisposeThread();
    m_mode = mode;
    // The path goes to the thread as the file system's UTF-8, whatever it holds.
    m_thread = std::make_unique<ExportThread>(mode, CaptureForm->Engine(), options, ToAnsi(fileName),
                                              &TExportDlg::ExportProgressCallback);
    ProgressBar1->SetPosition(0);
    // A thread that fails to start is dropped at once, so the dialog can close again, and the
    // reason is shown.
    try {
        m_thread->Start();
    } catch (const std::exception& e) {
        m_thread.reset();
        ExportEnded(FailedText(QString::fromUtf8(e.what())));
    }
}

void TExportDlg::ExportWaveform(const QString& fileName) {
    StartExport(ExportThread::kCaptureFile, fileName, ExportOptions());
}

ExportOptions TExportDlg::CsvOptions() const {
    ExportOptions options;
    options.time = FieldsTime->Checked();
    options.current = FieldsCurrent->Checked();
    options.voltage = FieldsVoltage->Checked();
    options.digital1 = FieldsDigital1->Checked();
    options.digital2 = FieldsDigital2->Checked();
    options.digital3 = FieldsDigital3->Checked();
    options.digital4 = FieldsDigital4->Checked();
    // No field checked means all of them.
    if (!(options.time || options.current || options.voltage || options.digital1 || options.digital2 ||
          options.digital3 || options.digital4))
        options.time = options.current = options.voltage = options.digital1 = options.digital2 =
            options.digital3 = options.digital4 = 1;

    const int64_t n = CaptureForm->Engine()->sampleCount;
    const KyGraph* graph = CaptureForm->SelectionGraph;
    int64_t start = 0;
    int64_t length = n;
    // Index 1 is the view and 2 the selection when it is not empty; anything else keeps the whole
    // capture.
    if (RadioGroup1->ItemIndex() == 1) {
        start = graph->MinX;
        length = static_cast<int64_t>(graph->MaxX) - graph->MinX;
    } else if (RadioGroup1->ItemIndex() == 2 && graph->HighlightStart != graph->HighlightEnd) {
        start = graph->HighlightStart;
        length = static_cast<int64_t>(graph->HighlightEnd) - graph->HighlightStart;
    }
    // Cut to the capture: a start outside it falls back to 0 and a length past the end is
    // shortened; with 1000 samples, view 900..1200 exports 100 samples from 900.
    if (start < 0 || start >= n)
        start = 0;
    if (length < 0 || start + length > n)
        length = n - start;
    options.startSample = static_cast<int32_t>(start);
    options.sampleCount = static_cast<int32_t>(length);
    return options;
}

void TExportDlg::ExportCSV(const QString& fileName) {
    StartExport(ExportThread::kCsv, fileName, CsvOptions());
}

void TExportDlg::ExportImage(const QString& fileName) {
    // Synchronous: the capture window's client area is copied from its canvas into the bitmap and
    // saved without a thread.
    TForm* window = CaptureForm;
    TBitmap bitmap;
    bitmap.SetSize(window->ClientWidth(), window->ClientHeight());
    const TRect area(0, 0, window->ClientWidth(), window->ClientHeight());
    bitmap.Canvas->CopyRect(area, window->Canvas, area);
    try {
        bitmap.SaveToFile(fileName);
    } catch (const EFolderNotFlushed& e) {
        // In place, though not confirmed stored: said as every save of a file says it.
        const KyEFolderNotFlushed failure("image file", ToAnsi(fileName),
                                          static_cast<int32_t>(e.SystemError()));
        ExportEnded(FailedText(QString::fromUtf8(failure.what())));
        return;
    } catch (const std::exception& e) {
        // Any other failure reports its text; either way the dialog stays open.
        ExportEnded(FailedText(QString::fromUtf8(e.what())));
        return;
    }
    // Success closes the dialog; m_savedCapture stays false, since no capture file was written.
    SetModalResult(mrOk);
}

void TExportDlg::ExportProgressCallback(int32_t progress) {
    // Runs on the export thread, so it touches no control: it posts the value to the window with
    // class name TExportDlg, the name passed to TForm in the constructor, and Dispatch takes it on
    // the UI thread.
    PostMessageA(FindWindowA("TExportDlg", nullptr), WM_EXPORT_PROGRESS, 0, static_cast<LPARAM>(progress));
}

void TExportDlg::Dispatch(TMessage& Message) {
    // The posted progress is handled here; every other message goes to the form's own handling.
    if (Message.Msg == WM_EXPORT_PROGRESS) {
        OnExportProgress(Message);
        return;
    }
    TForm::Dispatch(Message);
}

int32_t TExportDlg::DisposeThread(QString* failure) {
    if (!m_thread)
        return 0;
    // Waits with no limit: after a final report the thread may still be closing the file, and its
    // outcome counts only once it has ended.
    m_thread->Join(os::kInfinite);
    // OnExportProgress compares this outcome against 100 to tell success.
    const int32_t outcome = m_thread->LastReport();
    if (failure)
        *failure = QString::fromUtf8(m_thread->FailureText().c_str());
    // Freeing the thread marks that no export runs, which lets the dialog close and makes Cancel
    // close it.
    m_thread.reset();
    return outcome;
}

void TExportDlg::ExportEnded(const QString& message) {
    // Puts the dialog back as it was before the export, then shows the message.
    ProgressBar1->SetPosition(0);
    ProgressBar1->SetVisible(false);
    ExportBtn->SetEnabled(true);
    ShowMessage(message);
}

void TExportDlg::OnExportProgress(TMessage& Message) {
    const int32_t p = static_cast<int32_t>(Message.LParam);
    // Reports that come after the export they belong to was disposed of (a second 100, a failure
    // already handled) change nothing.
    if (!m_thread)
        return;
    // A negative value ends the export without success: kStopped after Cancel, any other a failure
    // whose text the thread holds.
    if (p < 0) {
        QString failure;
        DisposeThread(&failure);
        ExportEnded(p == ExportThread::kStopped ? QStringLiteral("Export Canceled.") : FailedText(failure));
        return;
    }
    // Each non-negative value is a percentage for the bar.
    ProgressBar1->SetVisible(true);
    ProgressBar1->SetPosition(p);
    if (p == 100) {
        // The thread may still be closing the file: its outcome counts once it has ended.
        QString failure;
        if (DisposeThread(&failure) != 100) {
            ExportEnded(FailedText(failure));
            return;
        }
        // Only a capture-file export counts as having saved the capture.
        m_savedCapture = m_mode == ExportThread::kCaptureFile;
        SetModalResult(mrOk);
    }
}

}  // namespace pellicorn
