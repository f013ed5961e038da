/*
 * Writes the held capture to a file on the worker thread. It gathers the capture's two scales, its
 * captured sample count and its current, voltage and digital series into a CaptureFileSource. It
 * hands these to WriteCaptureFile with callbacks that forward progress and poll for an
 * interruption. Any exception becomes an Error signal followed by the failed progress value.
 */
#include "save_capture_worker.h"

#include <exception>
#include <stdexcept>

#include "capture.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/capture_file.h"

namespace brisolent {

SaveCaptureWorker::SaveCaptureWorker(Capture* capture, const QString& path, QObject* parent)
    : CancellableProgressReportingWorker(parent, kyapp::ProgressText::NumbersOnly),
      m_capture(capture),
      m_path(path) {}

void SaveCaptureWorker::DoWork() {
    try {
        if (!m_capture->IsHeld())
            throw std::runtime_error("No capture available to save");
        CaptureFileSource source;
        source.currentScale = m_capture->GetCurrentScale();
        source.voltageScale = m_capture->GetVoltageScale();
        // The captured sample count, not the series' full length, bounds what is written.
        source.sampleCount = m_capture->GetCapturedSamples();
        source.current = m_capture->GetCurrentSeries()->m_data;
        source.voltage = m_capture->GetVoltageSeries()->m_data;
        source.digital = m_capture->GetDigitalSeries()->m_data;
        CaptureWriteCallbacks callbacks;
        callbacks.progress = [this](int progress) { Report(progress); };
        callbacks.interrupted = [this] { return IsInterruptionRequested(); };
        // The path reaches the writer as UTF-8; an interrupted write is reported as complete here.
        if (WriteCaptureFile(m_path.toUtf8().toStdString(), source, callbacks) ==
            CaptureWriteResult::kInterrupted)
            Report(kyapp::kProgressComplete);
    } catch (const std::exception& e) {
        emit Error(QString::fromUtf8(e.what()));
        Report(kyapp::kProgressFailed);
    } catch (...) {
        emit Error(QStringLiteral("The capture file could not be written"));
        Report(kyapp::kProgressFailed);
    }
    emit finished();
}

}  // namespace brisolent
