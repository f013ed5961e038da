/*
 * Builds the Event Processing dialog in code and connects it to a Processing detector. SetDevice
 * creates the detector, SetData, DropData and RestoreData lend it the capture's samples, and
 * Process fills the grid from the detector's events. Grid row k + 1 shows event k, so a clicked
 * row maps back to the event index that a double-click passes to the show-range callback. The
 * samples are only borrowed, not copied.
 */
#include "processing_dlg.h"

#include <cstdio>
#include <cstring>

#include "device/text.h"
#include "kvan/kvan.h"

namespace pellicorn {

TProcessingDlg* ProcessingDlg = nullptr;

TProcessingDlg::TProcessingDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TProcessingDlg")) {
    BuildForm();
    // Row 0 is the fixed header, and event rows start at 1.
    static const char* const kTitles[] = {"Time", "Category", "Duration", "Consumption"};
    for (int c = 0; c < 4; ++c)
        EventGrid->SetCells(c, 0, QString::fromLatin1(kTitles[c]));
}

TProcessingDlg::~TProcessingDlg() = default;

void TProcessingDlg::BuildForm() {
    SetCaption(QStringLiteral("Event Processing"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(500);
    SetClientHeight(291);
    Font->SetName(QStringLiteral("Tahoma"));
    Font->SetHeight(-11);

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 484, 240);
    Bevel1->SetShape(bsFrame);
    ProcessButton = New<TButton>(this, this, QStringLiteral("ProcessButton"));
    ProcessButton->SetBounds(20, 20, 75, 25);
    ProcessButton->SetCaption(QStringLiteral("Process"));
    // Stays disabled until both samples and a detector are set.
    ProcessButton->SetEnabled(false);
    Label1 = New<TLabel>(this, this, QStringLiteral("Label1"));
    Label1->SetBounds(20, 60, 0, 0);
    Label1->SetCaption(QStringLiteral("Num Events:"));
    NumEventsLabel = New<TLabel>(this, this, QStringLiteral("NumEventsLabel"));
    NumEventsLabel->SetBounds(96, 60, 0, 0);
    NumEventsLabel->SetCaption(QStringLiteral("0"));
    EventGrid = New<TrStringGridEd>(this, this, QStringLiteral("EventGrid"));
    EventGrid->SetBounds(120, 20, 364, 220);
    EventGrid->SetColCount(4);
    EventGrid->SetRowCount(1);
    EventGrid->SetFixedCols(0);
    EventGrid->SetFixedRows(1);
    EventGrid->SetDefaultColWidth(90);
    EventGrid->SetDefaultRowHeight(17);
    EventGrid->SetOptions(EventGrid->Options() | goColSizing);
    OKBtn = New<TButton>(this, this, QStringLiteral("OKBtn"));
    OKBtn->SetBounds(212, 258, 75, 25);
    OKBtn->SetCaption(QStringLiteral("Close"));
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);

    ProcessButton->OnClick = Bind(this, &TProcessingDlg::ProcessButtonClick);
    EventGrid->OnCellClick = Bind(this, &TProcessingDlg::EventGridCellClick);
    EventGrid->OnDblClick = Bind(this, &TProcessingDlg::EventGridDblClick);
    OKBtn->OnClick = Bind(this, &TProcessingDlg::OKBtnClick);
}

void TProcessingDlg::SetDevice(Kvan* device) {
    m_device = device;
    // Each call replaces the detector, so the previous detector's events are gone. A null device
    // leaves no detector and disables Process.
    if (device)
        m_detector = std::make_unique<Processing>(device);
    else
        m_detector.reset();
    ProcessButton->SetEnabled(m_samples && m_detector);
}

void TProcessingDlg::SetData(const int32_t* samples, int32_t count) {
    EventGrid->SetRowCount(1);
    if (m_detector)
        m_detector->Clear();
    // INT32_MAX is at least any event count, so a double-click does nothing until a data row is
    // clicked.
    m_remembered = INT32_MAX;
    RestoreData(samples, count);
    NumEventsLabel->SetCaption(QStringLiteral("0"));
}

void TProcessingDlg::DropData() {
    RestoreData(nullptr, 0);
}

void TProcessingDlg::RestoreData(const int32_t* samples, int32_t count) {
    m_samples = samples;
    // A null pointer forces the count to 0, so no stale count survives beside it.
    m_count = samples ? count : 0;
    ProcessButton->SetEnabled(m_samples && m_detector);
}

void TProcessingDlg::ProcessButtonClick(TObject*) {
    if (!m_samples || !m_detector)
        return;
    m_detector->FindEvents(m_samples, m_count);
    const int32_t count = m_detector->EventCount();
    // Twenty characters hold any int32_t count, and the same buffer is reused for each formatted
    // cell.
    char text[20];
    std::snprintf(text, sizeof text, "%i", count);
    NumEventsLabel->SetCaption(QString::fromLatin1(text));
    // The grid gets one header row plus one row per event, so a run with no events leaves just the
    // header.
    EventGrid->SetRowCount(count + 1);
    // The fixed header row is set again only when at least one data row lies beneath it.
    if (EventGrid->RowCount() >= 2)
        EventGrid->SetFixedRows(1);
    const TestDescriptions& names = m_device->GetData()->mt305.Image();
    const CaptureEvent* events = m_detector->Events();
    for (int32_t k = 0; k < count; ++k) {
        const CaptureEvent& e = events[k];
        EventGrid->SetCells(0, k + 1, QString::fromLatin1(FormatTime(e.start, text, sizeof text)));
        if (e.category >= 1 && e.category <= static_cast<int32_t>(kMaxCategories)) {
            // Categories 1 to kMaxCategories index the MT305 descriptions from 0. At most 32 bytes
            // are read, so a name that fills its field without a terminating zero still ends
            // there.
            const char* name = names.description[e.category - 1];
            EventGrid->SetCells(1, k + 1, QString::fromUtf8(name, static_cast<int>(strnlen(name, 32))));
        } else {
            EventGrid->SetCells(1, k + 1, QStringLiteral("Uncategorized"));
        }
        EventGrid->SetCells(2, k + 1, QString::fromLatin1(FormatTime(e.length, text, sizeof text)));
        EventGrid->SetCells(
            3, k + 1,
            QString::fromLatin1(FormatCharge(static_cast<double>(e.consumption) / 1000, text, sizeof text)));
    }
}

void TProcessingDlg::EventGridCellClick(TObject*, int, int ARow) {
    // Only data rows of the current list are remembered. A click on the header or beyond the list
    // keeps the previous choice. The choice survives a new Process run and is checked against the
    // new count at the double-click.
    if (m_detector && ARow >= 1 && ARow <= m_detector->EventCount())
        m_remembered = ARow - 1;
}

void TProcessingDlg::EventGridDblClick(TObject*) {
    // All conditions must hold: the samples are not dropped, a detector exists, the remembered
    // event lies within the current list and a callback is set. The callback's return value is not
    // used.
    if (!m_samples || !m_detector || m_remembered >= m_detector->EventCount() || !m_showRange)
        return;
    const CaptureEvent& e = m_detector->Events()[m_remembered];
    m_showRange(e.start, e.length);
}

void TProcessingDlg::OKBtnClick(TObject*) {
    Close();
}

}  // namespace pellicorn
