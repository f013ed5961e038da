// The firmware upgrade: UpgradeWorker uploads the image loaded on the Device page on a thread of its
// own, waits 15 s while the device restarts and reads the device's identification table to learn
// its new version; UpgradeDialog is the modal progress dialog that runs it.
//
// Progress: 0 to 90 from the upload (reported as the image goes out, chunk by chunk), 91 to 95
// during the wait, 100 once the identification table was read; a failure reports -1 with the
// error's text ("Upgrade Failed" for anything that is not a device or image error). The upload
// cannot be interrupted: Cancel waits until the worker has ended, and a worker that got to 100 is
// still taken as a completed upgrade.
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

private:
    FirmwareImage* m_image;
};

}  // namespace kestrivane
