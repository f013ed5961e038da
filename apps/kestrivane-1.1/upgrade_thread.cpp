// The upgrade worker and its messages to the dialog.
#include <chrono>
#include <string>
#include <thread>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "upgrade_dlg.h"

namespace kestrivane11 {
namespace {

// The dialog of this process (the form registry knows no other process's windows).
void Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    PostMessageA(FindWindowA("TUpgradeDlg", nullptr), msg, wParam, lParam);
}

}  // namespace

void TUpgradeDlg::PostClear() {
    Post(WM_UPGRADE_CLEAR, 0, 0);
}

void TUpgradeDlg::PostText(const char* text) {
    auto* copy = new std::string(text);
    // The receiver frees what arrives; what cannot be posted is freed here.
    if (!PostMessageA(FindWindowA("TUpgradeDlg", nullptr), WM_UPGRADE_TEXT, 0,
                      reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

void TUpgradeDlg::PostProgress(int32_t percent) {
    Post(WM_UPGRADE_PROGRESS, 0, percent);
}

void TUpgradeDlg::PostVersion(int32_t major, int32_t minor) {
    Post(WM_UPGRADE_VERSION, static_cast<WPARAM>(major), minor);
}

void TUpgradeDlg::PostRestarted() {
    Post(WM_UPGRADE_RESTARTED, 0, 0);
}

void TUpgradeDlg::PostDone(bool linkFailed) {
    Post(WM_UPGRADE_DONE, linkFailed ? 1 : 0, 0);
}

void TUpgradeDlg::RestartWait(int ms) const {
    if (m_wait)
        m_wait(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void UpgradeProgressCallback(void*, int32_t percent) {
    UpgradeDlg->PostProgress(percent);
}

CUpgradeThread::~CUpgradeThread() {
    // Execute runs on this object: it has ended before the object goes.
    WaitFor();
}

void CUpgradeThread::Execute() {
    NameThreadForDebugging("UpgradeThread");
    TUpgradeDlg* dialog = UpgradeDlg;
    // Any failure ends the upgrade with its text alone; the dialog always gets its last message.
    bool failed = true;
    bool linkFailed = false;
    std::string failure;
    try {
        dialog->PostText("Upgrading Device...");
        dialog->GetImage()->Upload();
        int remaining = kRestartMs;
        int progress = 90;
        while (remaining > 0) {
            dialog->RestartWait(kRestartStepMs);
            remaining -= kRestartStepMs;
            UpgradeProgressCallback(this, ++progress);
        }
        cST001& identification = dialog->GetDevice()->GetData()->st001;
        bool linkEnded = false;
        try {
            identification.Read();
        } catch (const KyException& e) {
            // The device confirmed the image: a link it ended as it restarted is the expected end.
            if (!FirmwareImage::RestartEndedLink(e))
                throw;
            linkEnded = true;
        }
        UpgradeProgressCallback(this, 100);
        if (linkEnded)
            dialog->PostRestarted();
        else
            dialog->PostVersion(identification.Image().major_version, identification.Image().minor_version);
        failed = false;
    } catch (const KyException& e) {
        failure = e.What();
        linkFailed = IsLinkFailure(e);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Upgrade Failed";
    }
    if (failed) {
        dialog->PostClear();
        dialog->PostText(failure.c_str());
    }
    dialog->PostDone(linkFailed);
}

}  // namespace kestrivane11
