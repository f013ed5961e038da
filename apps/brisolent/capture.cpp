#include "capture.h"

#include <QThread>
#include <QtGlobal>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "device/errors.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/byte_sum.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "kvan/kvan.h"
#include "os/time.h"

namespace brisolent {

const char Capture::kCannotConnectText[] = "Error: Cannot connect to the device.";
const char Capture::kCannotCommunicateText[] = "Cannot communicate.  Check Connection";
const char Capture::kVoltageRangeText[] = "Error Setting Voltage Range";
const char Capture::kReadConfigText[] = "Error Reading Config";
const char Capture::kTestRunningText[] = "Test Running, Capture Blocked";
const char Capture::kStartErrorText[] = "Error Starting Transfer";
const char Capture::kTransferErrorText[] = "Error In Transfer";
const char Capture::kNoMemoryText[] = "Not enough memory for a capture of this length";
const char Capture::kBusyText[] = "A capture is running: the file cannot be loaded now";

namespace {

constexpr size_t kBlock = Capture::kBlockSamples;

// The voltage count (bits 0-11) and the digital lines (bits 12-15) of each word.
void Unpack(const uint16_t* words, int32_t* voltage, uint8_t* digital) {
    for (size_t k = 0; k < kBlock; ++k) {
        voltage[k] = words[k] & 0x0FFF;
        digital[k] = uint8_t(words[k] >> 12);
    }
}

// The memory of containers let go goes back to the system, also the small pieces (summaries) the
// allocator would keep for itself: a capture that replaces one of another length then holds no
// more than its own.
void GiveBackFreedMemory() {
    malloc_trim(0);
}

template <typename T>
void ZeroBlocks(T* data, int from, int to) {
    if (to > from)
        std::memset(data + size_t(from) * kBlock, 0, size_t(to - from) * kBlock * sizeof(T));
}

}  // namespace

// The three containers of one capture, made together so that a failed allocation changes nothing.
struct Capture::Containers {
    int blocks = 0;
    std::unique_ptr<CurrentSeries> current;
    std::unique_ptr<VoltageSeries> voltage;
    std::unique_ptr<DigitalLinesSeries> digital;

    // Throws std::bad_alloc when the memory cannot be had. The arrays are not touched: their pages
    // cost memory only as the samples go in.
    static Containers Make(int blocks, double currentScale, double voltageScale) {
        Containers c;
        const int count = blocks * kBlockSamples;
        c.blocks = blocks;
        c.current = std::make_unique<CurrentSeries>(count, kSampleRate, currentScale);
        c.voltage = std::make_unique<VoltageSeries>(count, kSampleRate, voltageScale);
        c.digital = std::make_unique<DigitalLinesSeries>(count, kSampleRate, 1.0);
        return c;
    }
};

// The samples before the trigger: n blocks of current, voltage and digital, written in turn.
struct Capture::Rings {
    int n = 0;
    std::unique_ptr<int32_t[]> current;
    std::unique_ptr<int32_t[]> voltage;
    std::unique_ptr<uint8_t[]> digital;

    // Left uninitialised: every block is written before it is read.
    bool Allocate(int blocks) {
        const size_t size = size_t(blocks) * kBlock;
        n = blocks;
        current.reset(new (std::nothrow) int32_t[size]);
        voltage.reset(new (std::nothrow) int32_t[size]);
        digital.reset(new (std::nothrow) uint8_t[size]);
        return current && voltage && digital;
    }

    // Puts the `filled` blocks in time order at the start of the arrays: the oldest is at
    // `next` once the ring went round, else at 0.
    template <typename T>
    static void Unroll(const T* ring, T* to, int n, int filled, int next) {
        if (filled == n && next != 0) {
            const size_t older = size_t(n - next) * kBlock;
            std::memcpy(to, ring + size_t(next) * kBlock, older * sizeof(T));
            std::memcpy(to + older, ring, size_t(next) * kBlock * sizeof(T));
        } else {
            std::memcpy(to, ring, size_t(filled) * kBlock * sizeof(T));
        }
    }
};

// What a capture that ends before it takes the held capture's place gives back.
struct Capture::HeldCapture {
    bool held;
    bool valid[3];
    int triggerOffset;
    double currentScale, voltageScale;
    ScaleConfig scaleTable;  // the table its events are processed with: the device's or a file's
};

Capture::Capture(QObject* parent) : QObject(parent), KyThread(-1), m_kvan(std::make_unique<Kvan>()) {
    Install(Containers::Make(kDefaultLength, m_currentScale, m_voltageScale));
    m_captureLength = kDefaultLength;
    connect(this, &Capture::ContainersReplaced, this, &Capture::OnContainersReplaced, Qt::QueuedConnection);
    m_trigger = new Trigger(m_currentScale, m_voltageScale, m_captureLength, this);
    m_kvan->ConnectUsb();
    SetStreamingStartConfiguration(m_kvan->GetData()->mt304.Image());
}

Capture::~Capture() {
    m_stop = true;
    StopThread();
}

void Capture::SetCaptureLength(int blocks, bool notify) {
    if (blocks == m_captureLength)
        return;
    if (blocks < 1 || int64_t(blocks) * kBlockSamples > CaptureFileLayout::kMaxSamples)
        throw KyException("Invalid capture length: %d ms", blocks);
    m_captureLength = blocks;
    if (notify)
        m_trigger->SetCaptureLength(m_captureLength);
}

int Capture::ContainerBlocks() const {
    return m_current->m_count / kBlockSamples;
}

void Capture::Install(Containers&& containers) {
    // The old containers live until the holders of pointers to them have taken the new ones.
    std::swap(m_current, containers.current);
    std::swap(m_voltage, containers.voltage);
    std::swap(m_digital, containers.digital);
    if (!containers.current)
        return;
    emit UpdateSeriesData();
    containers = Containers();
    GiveBackFreedMemory();
}

bool Capture::TakeOver(int blocks, int triggerOffset) {
    if (blocks != ContainerBlocks()) {
        Containers fresh;
        try {
            fresh = Containers::Make(blocks, m_currentScale, m_voltageScale);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (QThread::currentThread() == thread()) {
            Install(std::move(fresh));
        } else {
            // The window's series point at the old containers until its thread has taken the new
            // ones: they are released there, a moment after the capture's first block.
            std::swap(m_current, fresh.current);
            std::swap(m_voltage, fresh.voltage);
            std::swap(m_digital, fresh.digital);
            {
                std::lock_guard<std::mutex> lock(m_retiredLock);
                m_retired.push_back(std::move(fresh));
            }
            emit ContainersReplaced(QPrivateSignal());
        }
    }
    m_current->SetScale(m_currentScale);
    m_voltage->SetScale(m_voltageScale);
    m_capturedLength = 0;
    m_triggerOffset = triggerOffset;
    return true;
}

void Capture::OnContainersReplaced() {
    std::vector<Containers> retired;
    {
        std::lock_guard<std::mutex> lock(m_retiredLock);
        retired.swap(m_retired);
    }
    if (retired.empty())
        return;
    emit UpdateSeriesData();
    retired.clear();  // after the holders took the new containers
    GiveBackFreedMemory();
}

void Capture::SetVoltageRange(int index) {
    if (index != m_voltageRange) {
        m_voltageRange = index;
        m_rangePending = true;
    }
}

void Capture::StartCapture() {
    if (m_capturing.exchange(true))
        return;  // one capture at a time
    m_stop = false;
    m_trigger->ReadPanel();
    m_start.Set();
}

void Capture::Cancel() {
    m_stop = true;
}

void Capture::StopThread() {
    m_running = false;
    Join(os::kInfinite);
}

void Capture::Run() {
    while (m_running) {
        if (m_start.Wait(100) == os::WaitResult::Timeout)
            continue;
        QString message;
        try {
            message = RunCapture();
        } catch (...) {
            // Nothing may leave the thread: whatever failed, the link is closed and nothing held.
            CloseLink();
            message = QString::fromLatin1(kTransferErrorText);
        }
        m_lastMessage = message;
        m_capturing = false;
        emit CaptureComplete(message);
    }
}

bool Capture::Connect() {
    try {
        Protocol& protocol = *m_kvan->GetProtocol();
        if (!protocol.IsConnected())
            protocol.Open();
        return protocol.IsConnected();
    } catch (...) {
        return false;
    }
}

void Capture::CloseLink() {
    try {
        m_kvan->GetProtocol()->Close();
    } catch (...) {
    }
}

bool Capture::CheckCommunication() {
    KvanData& data = *m_kvan->GetData();
    try {
        data.st001.Read();
        return true;
    } catch (...) {
    }
    CloseLink();
    if (!Connect())
        return false;
    try {
        data.st001.Read();
        return true;
    } catch (...) {
        return false;
    }
}

bool Capture::ReadScales() {
    cMT301& table = m_kvan->GetData()->mt301;
    try {
        table.Read();
    } catch (const KyException& e) {
        qInfo("%s", e.What().c_str());
        return false;
    } catch (...) {
        return false;
    }
    ScaleConfig& scales = table.Image();
    scales.NormaliseCurrentScale();
    const uint16_t currentWord = scales.current_scale;
    const uint16_t voltageWord = scales.VoltageScaleWord();
    if (currentWord == 0 || voltageWord == 0) {
        // A zero scale would make every sample zero and the thresholds endless.
        qInfo("Scale word of zero in MT301 (current %u, voltage %u)", currentWord, voltageWord);
        return false;
    }
    // The containers take them when the capture takes the held capture's place.
    m_currentScale = currentWord / 100000.0;
    m_voltageScale = voltageWord / 1000.0;
    return true;
}

void Capture::SetContainersValid(bool valid) {
    m_current->SetValid(valid);
    m_voltage->SetValid(valid);
    m_digital->SetValid(valid);
}

void Capture::Progress(int percent, bool always) {
    if (always || percent != m_lastProgress) {
        m_lastProgress = percent;
        emit SetProgress(percent);
    }
}

void Capture::StopTransfer() {
    m_stopAttempts = 0;
    auto round = [this] {
        for (int k = 0; k < kStopAttemptsPerRound; ++k) {
            ++m_stopAttempts;
            try {
                m_kvan->ControlTransfer(0, 0);
                return true;
            } catch (...) {
            }
        }
        return false;
    };
    if (round() && m_stopAttempts == 1)
        return;
    CloseLink();
    os::Sleep(10);
    if (!Connect())
        return;
    round();
}

QString Capture::RunCapture() {
    m_lastProgress = -1;
    m_keptHeld = false;
    // What a capture that ends before its first block is in gives back: the capture held now, as
    // it is shown now, with the scale table its events are processed with (the device's, or the
    // words of a loaded file), which the scales read below replace.
    ScaleConfig& scaleTable = m_kvan->GetData()->mt301.Image();
    HeldCapture was;
    was.held = m_held;
    was.valid[0] = m_current->IsValid();
    was.valid[1] = m_voltage->IsValid();
    was.valid[2] = m_digital->IsValid();
    was.triggerOffset = m_triggerOffset;
    was.currentScale = m_currentScale;
    was.voltageScale = m_voltageScale;
    was.scaleTable = scaleTable;
    m_held = false;
    SetContainersValid(false);
    auto giveBack = [&](const char* text) {
        m_held = was.held;
        m_triggerOffset = was.triggerOffset;
        m_currentScale = was.currentScale;
        m_voltageScale = was.voltageScale;
        scaleTable = was.scaleTable;
        m_current->SetValid(was.valid[0]);
        m_voltage->SetValid(was.valid[1]);
        m_digital->SetValid(was.valid[2]);
        m_keptHeld = true;
        return QString::fromLatin1(text);
    };

    if (!Connect())
        return giveBack(kCannotConnectText);
    if (!CheckCommunication()) {
        CloseLink();
        return giveBack(kCannotCommunicateText);
    }
    if (m_rangePending) {
        try {
            m_kvan->SetVoltageRange(uint8_t(m_voltageRange));
            m_rangePending = false;
        } catch (...) {
            CloseLink();
            return giveBack(kVoltageRangeText);
        }
    }
    if (!ReadScales()) {
        CloseLink();
        return giveBack(kReadConfigText);
    }

    const int length = m_captureLength;
    const bool triggered = m_trigger->GetType() != Trigger::kDisabled;
    // The blocks before the trigger go into rings of n blocks. Without a trigger the first block
    // goes into a ring of one, so that the held capture stays whole until it has arrived.
    const int n = triggered ? std::clamp(m_trigger->GetPreTriggerBlocks(), 1, std::max(1, length - 1)) : 1;
    // The rings before the transfer, so that a failed allocation leaves nothing streaming.
    Rings rings;
    if (!rings.Allocate(n)) {
        CloseLink();
        return giveBack(kNoMemoryText);
    }
    m_trigger->Arm();
    try {
        if (!m_kvan->ControlTransfer(triggered ? -1 : 2 * length, m_highRangeOnly ? 1 : 0)) {
            CloseLink();
            return giveBack(kTestRunningText);
        }
    } catch (...) {
        // The device may have taken the start all the same: make sure nothing streams on.
        StopTransfer();
        CloseLink();
        return giveBack(kStartErrorText);
    }

    ProtocolSimpleC12& protocol = *m_kvan->GetProtocol();
    int filled = 0;  // blocks in the rings, at most n
    int next = 0;    // the ring block written next
    int captured = length;
    bool tookOver = false;
    try {
        Progress(0, true);
        // Until the trigger fires; without a trigger the first block "fires" (a stop before it
        // reads none).
        bool fired = false;
        int offset = 0;
        while (!fired && !m_stop) {
            const size_t at = size_t(next) * kBlock;
            int32_t* current = rings.current.get() + at;
            int32_t* voltage = rings.voltage.get() + at;
            uint8_t* digital = rings.digital.get() + at;
            protocol.BulkRead(current, m_words, kBlockSamples);
            Unpack(m_words, voltage, digital);
            const int k = triggered ? m_trigger->EvaluateBlock(current, voltage, digital, kBlockSamples) : 0;
            if (k >= 0) {
                fired = true;
                if (triggered)
                    offset = filled < n ? (filled - n) * kBlockSamples + k : k - kBlockSamples;
            }
            next = next + 1 < n ? next + 1 : 0;
            if (filled < n)
                ++filled;
            if (triggered)
                Progress(0);
        }
        if (!fired) {
            StopTransfer();
            CloseLink();
            return giveBack("");
        }
        if (!TakeOver(length, offset)) {
            StopTransfer();
            CloseLink();
            return giveBack(kNoMemoryText);
        }
        tookOver = true;

        Progress(triggered ? 0 : int(int64_t(filled) * 100 / length), triggered);
        for (int j = filled; j < length; ++j) {
            if (m_stop) {
                // j > 0: the blocks so far are the capture.
                m_stop = false;
                captured = j;
                break;
            }
            const size_t at = size_t(j) * kBlock;
            protocol.BulkRead(m_current->m_data + at, m_words, kBlockSamples);
            Unpack(m_words, m_voltage->m_data + at, m_digital->m_data + at);
            Progress(int((int64_t(j) + 1) * 100 / length));
        }
    } catch (...) {
        StopTransfer();
        CloseLink();
        if (!tookOver)
            return giveBack(kTransferErrorText);
        return QString::fromLatin1(kTransferErrorText);
    }
    StopTransfer();
    m_capturedLength = captured;

    // The outcome was decided in the loop: a Stop pressed after the last block changes nothing.
    Rings::Unroll(rings.current.get(), m_current->m_data, n, filled, next);
    Rings::Unroll(rings.voltage.get(), m_voltage->m_data, n, filled, next);
    Rings::Unroll(rings.digital.get(), m_digital->m_data, n, filled, next);
    rings = Rings();
    ZeroBlocks(m_current->m_data, captured, length);
    ZeroBlocks(m_voltage->m_data, captured, length);
    ZeroBlocks(m_digital->m_data, captured, length);
    m_current->BuildSummaries(true);
    m_voltage->BuildSummaries();
    m_digital->BuildSummaries();
    CloseLink();
    m_held = true;
    SetContainersValid(true);
    return QString();
}

bool Capture::LoadFile(const std::string& path) {
    if (m_capturing)
        throw KyException("%s", kBusyText);
    try {
        // Only a regular file is opened: a FIFO could block or take another program's data, a
        // device could act on being opened. Anything else is refused as a file that cannot be read.
        struct stat st;
        if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw KyException("%s", kCaptureFileUnreadableText);
        // The scales also go into the facade's scale table as words: a file whose words could not
        // stand for its scales would have its events found at another scale than it is drawn.
        CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount, CaptureScaleWords::kRequired);
        const CaptureFileHeader& header = reader.Open(path);
        const int blocks = int(header.Blocks());
        const int64_t count = header.sampleCount;
        // With no capture held there is nothing to keep: a file of the same length is read in place.
        const bool inPlace = !m_held && blocks == ContainerBlocks();
        Containers fresh;
        if (inPlace) {
            SetContainersValid(false);
        } else {
            fresh = Containers::Make(blocks, header.currentScale, header.voltageScale);
        }
        CurrentSeries* current = inPlace ? m_current.get() : fresh.current.get();
        VoltageSeries* voltage = inPlace ? m_voltage.get() : fresh.voltage.get();
        DigitalLinesSeries* digital = inPlace ? m_digital.get() : fresh.digital.get();
        reader.ReadSamples(current->m_data, voltage->m_data, digital->m_data, count);
        current->SetScale(header.currentScale);
        voltage->SetScale(header.voltageScale);
        current->BuildSummaries(false);
        voltage->BuildSummaries();
        digital->BuildSummaries();

        // The whole file checked out: commit.
        m_currentScale = header.currentScale;
        m_voltageScale = header.voltageScale;
        ScaleConfig& scales = m_kvan->GetData()->mt301.Image();
        scales.current_scale = header.CurrentWord();
        scales.voltage_scale_5v = header.VoltageWord();
        m_capturedLength = blocks;
        m_held = true;
        m_keptHeld = false;
        if (inPlace) {
            SetContainersValid(true);
        } else {
            fresh.current->SetValid(true);
            fresh.voltage->SetValid(true);
            fresh.digital->SetValid(true);
            Install(std::move(fresh));
        }
        SetCaptureLength(blocks, true);
        return true;
    } catch (const KyException&) {
        throw;
    } catch (...) {
        throw KyException("%s", kCaptureFileLoadErrorText);
    }
}

uint32_t Capture::ByteSum(const void* bytes, size_t length) {
    return ::ByteSum(bytes, length);
}

}  // namespace brisolent
