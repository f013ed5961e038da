// The export dialog "Export" (window class "TExportDlg"): writes the capture of the capture
// window's engine as a capture file (.cap) or CSV on an export thread, or the window's picture as a
// bitmap at once. Made once at start-up; the choices stay from one opening to the next.
//
// CSV ranges: "All" the whole capture, "Current View" the view [MinX, MaxX) of the current graph,
// "Selection" the selection [HighlightStart, HighlightEnd) (the whole capture when nothing is
// selected); each cut to the capture. A stopped export says "Export Canceled.", a failed one
// "Export failed" and, on the next line, the file and the reason; neither leaves a file, and the dialog stays
// open with Export enabled. The dialog cannot be closed while an export runs (Cancel asks it to stop).
#pragma once

#include <cstdint>
#include <memory>

#include "export_thread.h"
#include "vcl/vcl.h"

namespace pellicorn {

using namespace vcl;

constexpr UINT WM_EXPORT_PROGRESS = WM_USER + 10;

class TExportDlg : public TForm {
public:
    TBevel* Bevel1;
    TLabel* LabelExportType;
    TComboBox* ComboxBoxExportType;
    TRadioGroup* RadioGroup1;
    TGroupBox* FieldsGroupBox;
    TCheckBox* FieldsTime;
    TCheckBox* FieldsCurrent;
    TCheckBox* FieldsVoltage;
    TCheckBox* FieldsDigital1;
    TCheckBox* FieldsDigital2;
    TCheckBox* FieldsDigital3;
    TCheckBox* FieldsDigital4;
    TProgressBar* ProgressBar1;
    TButton* ExportBtn;
    TButton* CancelBtn;
    TSaveDialog* SaveDialog1;

    explicit TExportDlg(TComponent* Owner);
    ~TExportDlg() override;

    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void ComboxBoxExportTypeChange(TObject* Sender);
    void ExportBtnClick(TObject* Sender);
    void CancelBtnClick(TObject* Sender);
    void ExportWaveform(const QString& fileName);
    void ExportImage(const QString& fileName);
    void ExportCSV(const QString& fileName);
    // On the export thread: posts the progress to the dialog.
    static void ExportProgressCallback(int32_t progress);
    void Dispatch(TMessage& Message) override;
    void OnExportProgress(TMessage& Message);

    bool Exporting() const { return m_thread != nullptr; }
    // Whether this showing of the dialog wrote the whole capture to a capture file.
    bool SavedCapture() const { return m_savedCapture; }
    // The options of a CSV export as the controls and the capture window give them now.
    ExportOptions CsvOptions() const;

private:
    void BuildForm();
    void StartExport(int32_t mode, const QString& fileName, const ExportOptions& options);
    // Waits for the export thread to end and frees it; the outcome it reported last, and in
    // `failure` (when given) why it failed.
    int32_t DisposeThread(QString* failure = nullptr);
    void ExportEnded(const QString& message);

    std::unique_ptr<ExportThread> m_thread;
    int32_t m_mode = ExportThread::kCaptureFile;  // of the export last started
    bool m_savedCapture = false;
};

extern TExportDlg* ExportDlg;

}  // namespace pellicorn
