/*
 * Runs streaming runs on a worker thread that Qt code can start, stop and hear failures from.
 * Start and StartUnless clear m_stop and set m_wake under m_startStop. Run wakes on that event,
 * clears m_idle, runs RunStreaming and sets m_idle again. A run checks the device, starts the
 * transfer, moves blocks from BulkRead into the queue until m_stop is set, then stops the
 * transfer. Failures become StreamingFailed signals only while no stop was requested.
 */
#include "kvan/pc_capture.h"

#include <QtGlobal>

#include <memory>
#include <mutex>

#include "device/errors.h"
#include "kvan/block_queue.h"
#include "kvan/kvan.h"
#include "os/time.h"

namespace pcprocessing {

const char Capture::kCannotCommunicateText[] = "Cannot communicate.  Check Connection";
const char Capture::kTestRunningText[] = "Test Running, Capture Blocked";
const char Capture::kStartErrorText[] = "Error Starting Transfer";
const char Capture::kTransferErrorText[] = "Error In Transfer";

namespace {

// Used on paths that have already failed, so an error while closing is swallowed rather than
// raised.
void CloseQuietly(Protocol& protocol) {
    try {
        protocol.Close();
    } catch (...) {
    }
}

}  // namespace

// The link and the configuration image are set up before the thread starts, so Run never sees them
// half-built.
Capture::Capture(Kvan* facade, QObject* parent) : QObject(parent), KyThread(-1), m_facade(facade) {
    m_facade->ConnectUsb();
    SetStreamingStartConfiguration(m_facade->GetData()->mt304.Image());
    KyThread::Start();
}

Capture::~Capture() {
    // Clearing m_running ends Run within one 100 ms wait, and m_stop ends a run after its current
    // block.
    m_running = false;
    m_stop = true;
    Join(os::kInfinite);
}

void Capture::Start() {
    StartUnless(nullptr);
}

bool Capture::StartUnless(const std::function<bool()>& cancelled) {
    std::lock_guard<std::mutex> lock(m_startStop);
    // An empty function means no check. The check and the start share Stop's mutex, so a stop
    // recorded first cannot be overtaken.
    if (cancelled && cancelled())
        return false;
    m_stop = false;
    m_wake.Set();
    return true;
}

void Capture::Stop() {
    std::lock_guard<std::mutex> lock(m_startStop);
    m_stop = true;
}

bool Capture::WaitIdle(uint32_t milliseconds) {
    // A timeout gives false.
    return m_idle.Wait(milliseconds) == os::WaitResult::Signalled;
}

void Capture::Run() {
    // A raised priority has no effect on this platform; the thread runs at normal priority.
    while (m_running) {
        // The 100 ms timeout lets the loop recheck m_running, so the destructor's Join can return.
        if (m_wake.Wait(100) == os::WaitResult::Timeout)
            continue;
        m_idle.Reset();
        try {
            RunStreaming();
        } catch (...) {
            ReportFailure(kTransferErrorText);
        }
        // This is reached even after an exception, because the catch above swallows it, so m_idle
        // is always set again.
        m_idle.Set();
    }
}

void Capture::ReportFailure(const char* text) {
    // A failure after a stop request ends nothing the user still waits for.
    if (!m_stop)
        emit StreamingFailed(QString::fromUtf8(text));
}

bool Capture::Reconnect() {
    Protocol& protocol = *m_facade->GetProtocol();
    try {
        if (!protocol.IsConnected())
            protocol.Open();
    } catch (...) {
        return false;
    }
    // An Open that returns without throwing still counts only if the protocol then reports a
    // connection.
    return protocol.IsConnected();
}

bool Capture::CheckCommunication() {
    KvanData& data = *m_facade->GetData();
    try {
        data.st001.Read();
        return true;
    } catch (...) {
    }
    CloseQuietly(*m_facade->GetProtocol());
    if (!Reconnect())
        return false;
    try {
        data.st001.Read();
        return true;
    } catch (...) {
        return false;
    }
}

bool Capture::CheckLink() {
    if (!Reconnect() || !CheckCommunication())
        return false;
    // The reference is taken before the read, so after Read fills the image the scale is
    // normalised in place.
    ScaleConfig& scales = m_facade->GetData()->mt301.Image();
    try {
        m_facade->GetData()->mt301.Read();
    } catch (const KyException& e) {
        qInfo("%s", e.What().c_str());
        return false;
    } catch (...) {
        return false;
    }
    scales.NormaliseCurrentScale();
    return true;
}

void Capture::StopTransfer() {
    m_stopAttempts = 0;
    auto round = [this] {
        for (int i = 0; i < kStopAttemptsPerRound; ++i) {
            ++m_stopAttempts;
            try {
                // The returned status is ignored: a request counts as answered when it does not
                // throw.
                m_facade->ControlTransfer(0, 0);
                return true;
            } catch (...) {
            }
        }
        return false;
    };
    // For example, if the first request throws and the second returns, m_stopAttempts is 2, so
    // first is false and the link is reset for another round. The counter keeps counting through
    // that round.
    const bool first = round() && m_stopAttempts == 1;
    if (!first) {
        CloseQuietly(*m_facade->GetProtocol());
        os::Sleep(10);
        // If reconnecting fails, the function returns without draining.
        if (!Reconnect())
            return;
        round();
    }
    // Blocks the device sent before it took the stop must not be taken for the next reply.
    m_facade->GetProtocol()->Drain();
}

std::string Capture::RunStreaming() {
    if (m_stop)
        return "";
    if (!CheckCommunication()) {
        ReportFailure(kCannotCommunicateText);
        return kCannotCommunicateText;
    }
    // Stopped while the device was checked: nothing to start, nor to stop.
    if (m_stop)
        return "";
    try {
        // False means the device answered but refused the start.
        if (!m_facade->ControlTransfer(-1, 0)) {
            ReportFailure(kTestRunningText);
            return kTestRunningText;
        }
    } catch (...) {
        // The request may have reached the device all the same: make sure nothing streams on.
        ReportFailure(kStartErrorText);
        StopTransfer();
        return kStartErrorText;
    }
    ProtocolSimpleC12& protocol = *m_facade->GetProtocol();
    std::string result;
    while (!m_stop) {
        // Without a queue, each block is freed at the end of its iteration.
        std::unique_ptr<SampleBlock> block = m_queue ? m_queue->Take() : std::make_unique<SampleBlock>();
        try {
            protocol.BulkRead(block->current, block->words, int(SampleBlock::kSamples));
        } catch (...) {
            // The failure is told at once; the stop ladder may take a while.
            result = kTransferErrorText;
            ReportFailure(kTransferErrorText);
            break;
        }
        if (m_queue)
            m_queue->Push(std::move(block));
    }
    // This runs after a normal stop and after a read failure alike.
    StopTransfer();
    return result;
}

}  // namespace pcprocessing
