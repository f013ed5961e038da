#include "pc_test_engine.h"

#include <QMetaObject>
#include <QMetaType>

#include "device/layouts.h"

namespace kestrivane {

PcTestEngine::PcTestEngine(QObject* parent) : QObject(parent) {
    // Status records cross from the engine's thread to the GUI thread as pointers.
    qRegisterMetaType<TestStatus*>("TestStatus*");
}

PcTestEngine::~PcTestEngine() = default;

namespace {

// Stands in while the program is built without the streaming engine: every start is reported as
// failed, so the Status page returns to "Stopped" and says why.
class UnavailablePcTestEngine : public PcTestEngine {
public:
    using PcTestEngine::PcTestEngine;

    void StartTest() override {
        // Reported from the event loop, as the engine's own thread would report it.
        QMetaObject::invokeMethod(
            this,
            [this] { emit TestFailed(QStringLiteral("PC Processing is not available in this build.")); },
            Qt::QueuedConnection);
    }
    void StopTest() override {}
    bool IsTestRunning() const override { return false; }
    void SetResultsFolder(const QString& folder) override { m_resultsFolder = folder; }
    void OpenEventWaveform(int) override {}

private:
    QString m_resultsFolder;
};

}  // namespace

std::unique_ptr<PcTestEngine> CreatePcTestEngine(Kvan* kvan, QObject* parent) {
    (void)kvan;
    return std::make_unique<UnavailablePcTestEngine>(parent);
}

}  // namespace kestrivane
