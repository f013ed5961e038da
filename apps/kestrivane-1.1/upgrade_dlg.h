// The firmware upgrade: TUpgradeDlg ("Upgrade Device") loads and checks an image file on the GUI
// thread; CUpgradeThread uploads it, waits while the device restarts and reads the new version
// back, reporting every step to the dialog by posted messages (WM_UPGRADE_CLEAR to
// WM_UPGRADE_RESTARTED); the dialog shows them in its text area and gauge.
//
// Over TCP the device ends the link as it restarts after confirming the image, so its version
// cannot be read back: the worker then reports the upgrade complete with WM_UPGRADE_RESTARTED,
// and the dialog says that the device restarts and shows no version until the next connect; once
// the worker has ended, the main window shows the link as lost (no old version line either).
// An upgrade that failed on the link itself (IsLinkFailure: the device unplugged, its connection
// closed or its port removed before it confirmed the image) says so in WM_UPGRADE_DONE, and the
// main window then shows the link as lost too, after the dialog has shown the failure.
//
// The image path is read-only: it names the file Browse loaded last, which is the image Start
// uploads, so the dialog never shows one file while another is sent.
//
// The dialog follows the main window's link: while the window shows it closed (an upgrade that
// ended it, over TCP by the restart too) Start stays disabled, an image loaded or not, and starts
// nothing, since the image object would open a closed link for the upload.
//
// One user of the link at a time: from Start until WM_UPGRADE_DONE (or the dialog's close, which
// waits for the worker) the main window holds back its device commands and its status refresh,
// and Start stays disabled whatever the path text does, so a worker is never started twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vcl/vcl.h"

class FirmwareImage;
class Kvan;

namespace kestrivane11 {

using namespace vcl;

constexpr UINT WM_UPGRADE_CLEAR = WM_USER + 1;
constexpr UINT WM_UPGRADE_TEXT = WM_USER + 2;  // LParam: a heap std::string the receiver frees
constexpr UINT WM_UPGRADE_PROGRESS = WM_USER + 3;
constexpr UINT WM_UPGRADE_VERSION = WM_USER + 4;    // WParam major, LParam minor
constexpr UINT WM_UPGRADE_DONE = WM_USER + 5;       // WParam 1: the upgrade failed on the link itself
constexpr UINT WM_UPGRADE_RESTARTED = WM_USER + 6;  // complete; the restart ended the link

// How the worker waits while the device restarts (milliseconds, on the worker's thread).
using UpgradeWait = std::function<void(int ms)>;

// The worker: one upgrade per object, started once by the dialog, deleted by it.
class CUpgradeThread : public TThread {
public:
    static constexpr int kRestartMs = 15000;
    static constexpr int kRestartStepMs = 3000;

    explicit CUpgradeThread(bool CreateSuspended) : TThread(CreateSuspended) {}
    ~CUpgradeThread() override;

protected:
    void Execute() override;
};

// The image's progress callback: posts the percentage to the dialog (on the uploading thread).
void UpgradeProgressCallback(void* user, int32_t percent);

class TUpgradeDlg : public TForm {
public:
    TButton* CloseBtn;
    TBevel* Bevel1;
    TGauge* Gauge1;
    TButton* BrowseFileButton;
    TEdit* FilenameTextEdit;
    TLabel* Label1;
    TButton* StartButton;
    TOpenDialog* OpenDialog1;
    TMemo* Memo1;
    TLabel* CurrentVersionLabel;
    TEdit* TextEditCurrentVersion;

    explicit TUpgradeDlg(TComponent* Owner);
    // Waits for a worker still running.
    ~TUpgradeDlg() override;
    void Dispatch(TMessage& Message) override;

    void SetDevice(Kvan* Device) { device = Device; }
    void ShowVersion(int major, int minor);

    // Handlers.
    void FormShow(TObject* Sender);
    void BrowseFileButtonClick(TObject* Sender);
    void StartUpgradeClick(TObject* Sender);
    void FilePathChange(TObject* Sender);
    void OnClose(TObject* Sender, TCloseAction& Action);
    void HandleMessages(TMessage& Message);

    // Posted to the dialog from the worker's thread.
    void PostClear();
    void PostText(const char* text);
    void PostProgress(int32_t percent);
    void PostVersion(int32_t major, int32_t minor);
    void PostRestarted();
    void PostDone(bool linkFailed);

    // What the worker works on; unchanged while it runs.
    Kvan* GetDevice() const { return device; }
    FirmwareImage* GetImage() const { return image; }
    // The restart wait: by default the worker sleeps; tests move the simulated device's clock.
    void SetRestartWait(UpgradeWait wait) { m_wait = std::move(wait); }
    void RestartWait(int ms) const;
    // From Start until the worker's last message.
    bool Upgrading() const { return m_upgrading; }

private:
    void BuildForm();
    void DeleteWorker();
    // The end of an upgrade: the main window gets the link back.
    void Finished();
    // Whether the main window shows its link open (no window to follow counts as open).
    bool LinkShownOpen() const;

    Kvan* device = nullptr;            // never owned
    FirmwareImage* image = nullptr;    // owned; a new one at each showing
    CUpgradeThread* worker = nullptr;  // owned
    UpgradeWait m_wait;
    bool m_upgrading = false;
};

extern TUpgradeDlg* UpgradeDlg;

}  // namespace kestrivane11
