// The event-processing dialog "Event Processing" (window class "TProcessingDlg"), modeless: runs
// the event detection over the current samples of the capture and lists the events; a double-click
// shows the event last clicked in the capture window, only while the dialog holds the samples (not
// while a capture rewrites them). The events listed, and the one a double-click shows, are always
// those of the capture shown: a new capture or file takes the list of the one before away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "processing.h"
#include "vcl/vcl.h"

class Kvan;

namespace pellicorn {

using namespace vcl;

class TProcessingDlg : public TForm {
public:
    TBevel* Bevel1;
    TButton* ProcessButton;
    TLabel* Label1;
    TLabel* NumEventsLabel;
    TrStringGridEd* EventGrid;
    TButton* OKBtn;

    using ShowRangeCallback = std::function<int32_t(int32_t start, int32_t length)>;

    explicit TProcessingDlg(TComponent* Owner);
    ~TProcessingDlg() override;

    // A new detector reading this facade's configuration (not owned).
    void SetDevice(Kvan* device);
    void SetShowRangeCallback(ShowRangeCallback callback) { m_showRange = std::move(callback); }
    // The samples of a valid capture (not copied): the grid is emptied to its header, "0" shown
    // and Process enabled; the last run's events and the event clicked, which were another
    // capture's, are forgotten. Null: no capture, the grid and the events emptied the same way and
    // Process disabled.
    void SetData(const int32_t* samples, int32_t count);
    // Forgets the samples (a capture is about to rewrite or free them): Process is disabled and
    // the grid ignores double-clicks until the next SetData; the grid and the events stay.
    void DropData();
    // Gives back the samples DropData forgot, unchanged (the capture that was to rewrite them was
    // cancelled first): Process and the double-click work again, and the grid keeps the events it
    // lists, which were found in these samples.
    void RestoreData(const int32_t* samples, int32_t count);

    void ProcessButtonClick(TObject* Sender);
    void EventGridCellClick(TObject* Sender, int ACol, int ARow);
    void EventGridDblClick(TObject* Sender);
    void OKBtnClick(TObject* Sender);

    const Processing* Detector() const { return m_detector.get(); }
    int32_t RememberedEvent() const { return m_remembered; }

private:
    void BuildForm();

    std::unique_ptr<Processing> m_detector;
    Kvan* m_device = nullptr;
    const int32_t* m_samples = nullptr;
    int32_t m_count = 0;
    ShowRangeCallback m_showRange;
    int32_t m_remembered = INT32_MAX;
};

extern TProcessingDlg* ProcessingDlg;

}  // namespace pellicorn
