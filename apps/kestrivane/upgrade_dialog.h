// The firmware upgrade: UpgradeWorker uploads the image loaded on the Device page on a thread of its
// own, waits 15 s while the device restarts and reads the device's identification table to learn
// its new version; UpgradeDialog is the modal progress dialog that runs it.
//
// Progress: 0 to 90 from the upload (reported as the image goes out, chunk by chunk), 91 to 95
// during the wait, 100 once the identification table was read; a failure reports -1 with the
// error's text ("Upgrade Failed" for anything that is not a device or image error). The upload
// cannot be interrupted: Cancel waits until the worker has ended, and a worker that got to 100 is
// still taken as a completed upgrade.
//
// Over TCP the device ends the link when it restarts after accepting the image: the
// identification read then fails on the link the device closed. That is the expected end of an
// upgrade the device confirmed, reported as complete (100) after LinkEndedByRestart; the new
// version is read when the user connects again. A link cut before the device confirmed the image
// stays a failure.
#pragma once

#include <functional>

#include "appcommon/progress_worker.h"

class FirmwareImage;
class Kvan;

namespace kestrivane {

// How the worker waits while the device restarts (milliseconds); called on the worker's thread.
using UpgradeWait = std::function<void(int ms)>;

class UpgradeWorker : public kyapp::CancellableProgressReportingWorker {
    Q_OBJECT

public:
    static constexpr int kRestartSteps = 5;
    static constexpr int kRestartStepMs = 3000;

    // Without a wait of the caller's the worker sleeps.
    UpgradeWorker(Kvan* kvan, FirmwareImage* image, UpgradeWait wait);

    // The image's progress callback: reports the upload's percentage from the uploading thread.
    static void ReportUpload(void* worker, int32_t percent);

public slots:
    void DoWork() override;

signals:
    // The device accepted the image and ended the link as it restarted (before the final 100).
    void LinkEndedByRestart();

private:
    Kvan* m_kvan;
    FirmwareImage* m_image;
    UpgradeWait m_wait;
};

class UpgradeDialog : public kyapp::ProgressDialog {
    Q_OBJECT

public:
    // Registers the progress callback on the image and starts the worker.
    UpgradeDialog(FirmwareImage* image, Kvan* kvan, QWidget* parent, UpgradeWait wait = UpgradeWait());
    // Clears the image's progress callback.
    ~UpgradeDialog() override;

    // The upgrade completed with the device ending the link as it restarted: its new version is
    // not known until the user connects again.
    bool LinkEndedByRestart() const { return m_linkEnded; }

private:
    FirmwareImage* m_image;
    bool m_linkEnded = false;
};

}  // namespace kestrivane
