/*
 * Runs the firmware upload and the restart wait on a worker and reports their progress to the
 * dialog. The dialog creates the worker, sets the image's progress callback to the static
 * ReportUpload with the worker as its context, and starts the worker. DoWork uploads the image,
 * waits while the device restarts and reads the identification table, then always reports either
 * complete or failed before emitting finished. The destructor clears the callback, so that the
 * image no longer calls into the worker.
 */
#include "upgrade_dialog.h"

#include <QThread>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "kvan/kvan.h"

namespace kestrivane {

UpgradeWorker::UpgradeWorker(Kvan* kvan, FirmwareImage* image, UpgradeWait wait)
    : m_kvan(kvan), m_image(image), m_wait(std::move(wait)) {
    if (!m_wait)
        m_wait = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
}

void UpgradeWorker::ReportUpload(void* worker, int32_t percent) {
    static_cast<UpgradeWorker*>(worker)->Report(percent);
}

void UpgradeWorker::DoWork() {
    try {
        m_image->Upload();
        // The device restarts with its new firmware meanwhile.
        for (int step = 1; step <= kRestartSteps; ++step) {
            m_wait(kRestartStepMs);
            Report(90 + step);
        }
        try {
            m_kvan->GetData()->st001.Read();
        } catch (const KyException& e) {
            // Only a link that the restart ended is accepted. Any other error goes to the outer
            // handler and is reported as a failure.
            if (!FirmwareImage::RestartEndedLink(e))
                throw;
            emit LinkEndedByRestart();
        }
        Report(kyapp::kProgressComplete);
    } catch (const KyException& e) {
        Report(kyapp::kProgressFailed, QString::fromStdString(e.What()));
    } catch (...) {
        Report(kyapp::kProgressFailed, QStringLiteral("Upgrade Failed"));
    }
    emit finished();
}

UpgradeDialog::UpgradeDialog(FirmwareImage* image, Kvan* kvan, QWidget* parent, UpgradeWait wait)
    : kyapp::ProgressDialog(parent, "UpgradeDialog", "Upgrading Device"), m_image(image) {
    auto* worker = new UpgradeWorker(kvan, image, std::move(wait));
    // Queued from the worker's thread, so it arrives before the final progress report.
    connect(worker, &UpgradeWorker::LinkEndedByRestart, this, [this] { m_linkEnded = true; });
    m_image->SetProgressCallback(&UpgradeWorker::ReportUpload, worker);
    StartWorker(worker);
}

UpgradeDialog::~UpgradeDialog() {
    m_image->SetProgressCallback(nullptr, nullptr);
}

}  // namespace kestrivane
