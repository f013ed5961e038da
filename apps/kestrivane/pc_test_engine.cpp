#include "pc_test_engine.h"

#include <QMetaObject>
#include <QMetaType>
#include <QTimer>

#include "appcommon/dialogs.h"
#include "device/errors.h"
#include "device/layouts.h"
#include "kvan/pc_capture.h"
#include "kvan/pc_processing.h"
#include "kvan/waveform_link.h"

namespace kestrivane {

PcTestEngine::PcTestEngine(QObject* parent) : QObject(parent) {
    // Status records cross from the engine's thread to the GUI thread as pointers.
    qRegisterMetaType<TestStatus*>();
}

PcTestEngine::~PcTestEngine() = default;

namespace {

// The library's PC Processing engine behind the window's interface.
class StreamingPcTestEngine : public PcTestEngine {
public:
    StreamingPcTestEngine(Kvan* kvan, QObject* parent) : PcTestEngine(parent), m_engine(kvan) {
        // Forwarded on the engine's thread; the window's receivers queue them to the GUI thread.
        connect(&m_engine, &pcprocessing::Processing::UpdateStatus, this, &PcTestEngine::UpdateStatus,
                Qt::DirectConnection);
        connect(&m_engine, &pcprocessing::Processing::UpdateEvents, this, &PcTestEngine::UpdateEvents,
                Qt::DirectConnection);
        connect(&m_engine, &pcprocessing::Processing::TestError, this, &PcTestEngine::TestFailed,
                Qt::DirectConnection);
        // The engine's threads finish a test after it stopped, however it stopped: watched from
        // the event loop until they have.
        m_finishWatch.setInterval(kFinishWatchMs);
        connect(&m_finishWatch, &QTimer::timeout, this, [this] {
            if (IsBusy())
                return;
            m_finishWatch.stop();
            emit TestFinished();
        });
    }

    void StartTest() override {
        try {
            m_engine.StartTest();
            m_finishWatch.start();
        } catch (const KyException& e) {
            ReportLater(QString::fromStdString(e.What()));
        } catch (const std::exception& e) {
            ReportLater(QString::fromLocal8Bit(e.what()));
        }
    }
    void StopTest() override { m_engine.StopTest(); }
    bool IsTestRunning() const override { return m_engine.IsTestRunning(); }
    bool IsBusy() const override {
        return m_engine.IsTestRunning() || !m_engine.IsIdle() || !m_engine.GetCapture()->IsIdle();
    }
    uint64_t WaveformFilesPending() const override { return m_engine.WaveformFilesPending(); }
    uint64_t BlocksPending() const override { return m_engine.BlocksPending(); }
    bool SavingResults() const override { return m_engine.SavingResults(); }
    uint64_t WaveformFilesSkipped() const override { return m_engine.WaveformFilesSkipped(); }
    uint64_t WaveformFilesFailed() const override { return m_engine.WaveformFilesFailed(); }
    bool ResultsSaved() const override { return m_engine.ResultsSaved(); }
    void SetResultsFolder(const QString& folder) override { m_engine.SetResultsFolder(folder); }
    void OpenEventWaveform(int record) override { m_engine.OpenEventWaveform(record); }
    void SetRunningSaveInterval(std::chrono::milliseconds interval, CaptureFileSync* sync) {
        m_engine.SetRunningSaveInterval(interval, sync);
    }

private:
    // A refused start is reported from the event loop, as the engine reports its own failures,
    // after the Status page has shown the test as started.
    void ReportLater(const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { emit TestFailed(text); }, Qt::QueuedConnection);
    }

    static constexpr int kFinishWatchMs = 20;

    pcprocessing::Processing m_engine;
    QTimer m_finishWatch;
};

}  // namespace

std::unique_ptr<PcTestEngine> CreatePcTestEngine(Kvan* kvan, QObject* parent) {
    // The engine's own messages (the capture program cannot be started, a path too long to hand
    // over) appear as the program's message boxes, without an icon.
    pcprocessing::SetMessageHook([](const QString& title, const QString& text) {
        kyapp::ShowMessage(QMessageBox::NoIcon, title, text);
    });
    return std::make_unique<StreamingPcTestEngine>(kvan, parent);
}

std::unique_ptr<PcTestEngine> CreatePcTestEngineSavingEvery(std::chrono::milliseconds runningSaveInterval,
                                                            Kvan* kvan, QObject* parent,
                                                            CaptureFileSync* resultsSync) {
    std::unique_ptr<PcTestEngine> engine = CreatePcTestEngine(kvan, parent);
    static_cast<StreamingPcTestEngine*>(engine.get())
        ->SetRunningSaveInterval(runningSaveInterval, resultsSync);
    return engine;
}

}  // namespace kestrivane
