/*
 * Captures current, voltage and digital samples from a USB device on a thread of its own, into
 * block arrays with a per-block average, minimum and maximum. StartCapture, on the window's
 * thread, sets the start event; Run waits for it and calls RunCapture. RunCapture sets the voltage
 * range, reads the scale table, arms the trigger and starts the transfer. It may fill a
 * pre-trigger ring until the trigger fires, reads blocks into the arrays, unrolls the ring in
 * front of them and filters glitches. A capture that stores no block restores the scales, range,
 * scale table and valid flag it found. The status text is shared between threads under
 * m_statusLock.
 */
#include "capture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "device/layouts.h"
#include "graph/current_series.h"
#include "graph/sample_scan.h"
#include "kvan/kvan.h"

namespace pellicorn {

const char Capture::kIdleText[] = "Idle";
const char Capture::kVoltageRangeErrorText[] = "Error Setting Voltage Range";
const char Capture::kConfigErrorText[] = "Error Reading Config";
const char Capture::kStartErrorText[] = "Error Starting Transfer";
const char Capture::kTestRunningText[] = "Test Running, Capture Blocked";
const char Capture::kTransferErrorText[] = "Error In Transfer";
const char Capture::kCanceledText[] = "Capture Canceled";
const char Capture::kInvalidFileText[] = "Invalid File Format";
const char Capture::kNoMemoryText[] = "Not enough memory for the capture";

namespace {

// x truncated toward zero and saturated to [lo, hi]; NaN gives 0.
int64_t TruncateSaturated(double x, int64_t lo, int64_t hi) {
    // The comparison is false only for NaN.
    if (!(x == x))
        return 0;
    // The comparisons are made in double: with hi INT32_MAX, 3e9 gives 2147483647, and -2.7
    // truncates to -2.
    if (x <= static_cast<double>(lo))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(x);
}

inline int32_t MedianOfThree(int32_t a, int32_t b, int32_t c) {
    // For example, (5, 1, 3): min(5, 1) = 1, max(5, 1) = 5, min(5, 3) = 3, and max(1, 3) = 3 is
    // the median.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

Capture::Capture() : KyThread(-1), m_device(new Kvan), m_statusText(kIdleText) {
    m_device->ConnectUsb();
    // Starts with 1000 blocks, so the capture thread finds arrays before any size is chosen.
    SetBufferSize(1000);
    SetStreamingStartConfiguration(m_device->GetData()->mt304.Image());
}

Capture::~Capture() {
    Stop();
}

bool Capture::Connect() {
    try {
        if (!m_device->GetLink()->IsConnected())
            m_device->GetProtocol()->Open();
        return m_device->GetLink()->IsConnected();
    } catch (...) {
        return false;
    }
}

bool Capture::IsConnected() {
    return m_device->GetLink()->IsConnected();
}

void Capture::StartCapture() {
    // The flag is cleared for the capture to come, and its earlier value is kept so that
    // RunCapture can give it back if no block gets stored. Cancel is cleared before the event is
    // set, so that the thread never starts on an old cancel.
    m_heldValid = valid.exchange(false);
    m_cancelRequested = false;
    m_startEvent.Set();
}

void Capture::Cancel() {
    // Only sets the flag; the trigger wait and the block loop check it once per block.
    m_cancelRequested = true;
}

void Capture::Stop() {
    m_cancelRequested = true;
    m_running = false;
    // Clearing m_running ends Run's loop within its 100 ms wait; the cancel makes a capture in
    // progress end at its next block first.
    Join(os::kInfinite);
}

std::string Capture::GetStatusText() const {
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_statusText;
}

void Capture::SetStatus(const char* text) {
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_statusText = text;
}

// ---- Arrays -------------------------------------------------------------------------------------

bool Capture::Arrays::Allocate(int32_t count) {
    // Computed in size_t, so count times kBlockSamples cannot overflow 32 bits.
    const size_t n = static_cast<size_t>(count) * kBlockSamples;
    const size_t b = static_cast<size_t>(count);
    current.reset(new (std::nothrow) int32_t[n]);
    voltage.reset(new (std::nothrow) int32_t[n]);
    digital.reset(new (std::nothrow) uint8_t[n]);
    averages.reset(new (std::nothrow) int32_t[b]);
    maxima.reset(new (std::nothrow) int32_t[b]);
    minima.reset(new (std::nothrow) int32_t[b]);
    blocks = count;
    if (current && voltage && digital && averages && maxima && minima)
        return true;
    *this = Arrays();
    return false;
}

void Capture::SwapArrays(Arrays& arrays) {
    std::swap(currentSamples, arrays.current);
    std::swap(voltageSamples, arrays.voltage);
    std::swap(digitalSamples, arrays.digital);
    std::swap(blockAverages, arrays.averages);
    std::swap(blockMaxima, arrays.maxima);
    std::swap(blockMinima, arrays.minima);
    const int32_t blocks = arrays.blocks;
    // The caller's Arrays receives the old arrays and the old block count, so they are freed with
    // it.
    arrays.blocks = blockCount;
    blockCount = blockArrayLength = blocks;
    sampleCount = blocks * kBlockSamples;
}

void Capture::FreeArrays() {
    Arrays none;
    SwapArrays(none);
}

bool Capture::SetBufferSize(int32_t blocks) {
    if (blocks < 1 || blocks > kMaxBlocks)
        return false;
    // A request for the same size keeps the arrays and the capture they hold.
    if (blocks * kBlockSamples == sampleCount)
        return true;
    // Freed first: a 100 s capture holds about 900 MB, which must not be held twice.
    const int32_t previous = blockCount;
    FreeArrays();
    Arrays arrays;
    if (arrays.Allocate(blocks)) {
        SwapArrays(arrays);
        return true;
    }
    // The old capture was freed before the allocation, so nothing valid is held any more.
    valid = false;
    // Tries the previous size again so that a capture can still run, though the data it held is
    // gone.
    if (previous > 0 && arrays.Allocate(previous))
        SwapArrays(arrays);
    return false;
}

// ---- Measurements -------------------------------------------------------------------------------

void Capture::WidenOverviewRange() {
    // Widens the range to at least 2 x half counts around its midpoint, working in 64 bits and
    // clamping back to 32. For example, scale 0.01 gives half = 500, so min 100 and max 200
    // (midpoint 150) become -350 and 650.
    const int64_t half = TruncateSaturated(5.0 / currentScale, INT32_MIN, INT32_MAX);
    int64_t min = overallMin;
    int64_t max = overallMax;
    const int64_t mid = (min + max) / 2;
    if (min > mid - half)
        min = mid - half;
    if (max < mid + half)
        max = mid + half;
    overallMin = static_cast<int32_t>(std::clamp<int64_t>(min, INT32_MIN, INT32_MAX));
    overallMax = static_cast<int32_t>(std::clamp<int64_t>(max, INT32_MIN, INT32_MAX));
}

void Capture::GetMinMax(int32_t first, int32_t end, int32_t& min, int32_t& max) const {
    if (!currentSamples) {
        min = max = 0;
        return;
    }
    // The range [first, end) is cut to the samples held; an empty range leaves min at INT32_MAX
    // and max at INT32_MIN.
    first = std::max(first, 0);
    end = std::min(end, sampleCount);
    min = INT32_MAX;
    max = INT32_MIN;
    if (first < end)
        samplescan::MinMax(currentSamples.get() + first, static_cast<size_t>(end - first), &min, &max);
}

double Capture::GetConsumption(int32_t first, int32_t last) const {
    if (!currentSamples)
        return 0;
    first = std::max(first, 0);
    // last is inclusive. The result is the sum times currentScale / 1e6; for example, a sum of
    // 1,000,000 counts at scale 0.01 gives 0.01.
    last = std::min(last, sampleCount - 1);
    if (first > last)
        return 0;
    const int64_t sum = samplescan::Sum(currentSamples.get() + first, static_cast<size_t>(last - first) + 1);
    return static_cast<double>(sum) / 1000000.0 * currentScale;
}

// ---- The capture thread -------------------------------------------------------------------------

void Capture::Run() {
    // A raised thread priority needs privileges this platform does not give a program; the thread
    // runs at normal priority and keeps up by doing constant work per sample.
    while (m_running) {
        // The 100 ms timeout lets the loop see m_running cleared by Stop.
        if (m_startEvent.Wait(100) == os::WaitResult::Timeout)
            continue;
        const char* failure;
        try {
            failure = RunCapture();
        } catch (...) {
            // An exception escaping RunCapture also leaves the capture invalid and the link
            // closed.
            failure = kTransferErrorText;
            valid = false;
            CloseLink();
        }
        if (failure)
            SetStatus(failure);
        // Exceptions from the callback are swallowed, so that the thread goes on waiting for the
        // next start.
        try {
            if (m_completeCallback)
                m_completeCallback();
        } catch (...) {
        }
    }
}

const char* Capture::RunCapture() {
    // What a capture that ends before any of its samples reached the arrays gives back: the
    // capture held now, with its scales, its overview range and the scale table its events are
    // processed with (the device's, or the words of a loaded file), which the scale read below
    // replaces.
    ScaleConfig& scaleTable = m_device->GetData()->mt301.Image();
    // Copied before ReadScales overwrites the table image and the scales.
    const ScaleConfig heldScaleTable = scaleTable;
    const double heldScales[2] = {currentScale, voltageScale};
    const int32_t heldRange[2] = {overallMin, overallMax};
    m_keptHeld = false;
    // valid was cleared by StartCapture, on the window's thread, before this one began; the held
    // capture gives back the flag as StartCapture found it.
    auto keepHeld = [&](const char* text) {
        valid = m_heldValid;
        currentScale = heldScales[0];
        voltageScale = heldScales[1];
        overallMin = heldRange[0];
        overallMax = heldRange[1];
        scaleTable = heldScaleTable;
        m_keptHeld = true;
        return text;
    };
    // sampleCount is 0 after a failed allocation in SetBufferSize.
    if (sampleCount == 0)
        return kNoMemoryText;
    if (voltageRangePending) {
        try {
            m_device->SetVoltageRange(static_cast<uint8_t>(voltageRange));
        } catch (...) {
            CloseLink();
            return keepHeld(kVoltageRangeErrorText);
        }
        // Cleared only after success, so that the next capture tries the range again.
        voltageRangePending = false;
    }
    if (const char* failure = ReadScales())
        return keepHeld(failure);
    ArmTrigger();

    const int32_t count = triggerType != kTriggerDisabled ? -1 : 2 * blockCount;
    try {
        // A false return means the device refused the transfer while a test is running.
        if (!m_device->ControlTransfer(count, disableAutoranging ? 1 : 0))
            return keepHeld(kTestRunningText);
    } catch (...) {
        // The request may have reached the device all the same: make sure nothing streams on.
        StopTransfer();
        CloseLink();
        return keepHeld(kStartErrorText);
    }

    // The overview range is rebuilt by BlockStatistics from this capture's blocks only.
    overallMin = INT32_MAX;
    overallMax = -1000;
    int32_t filled = 0;
    int32_t next = 0;
    int32_t received = 0;  // blocks stored into the arrays
    try {
        // WaitForTrigger sets filled and next; without a trigger, filled stays 0 and the blocks
        // are read from block 0.
        if (triggerType != kTriggerDisabled)
            WaitForTrigger(filled, next);
        waitingForTrigger = false;
        if (m_progressCallback)
            m_progressCallback(0);
        // ReceiveBlocks starts at block filled, after the room the ring blocks will take once
        // unrolled.
        ReceiveBlocks(filled, received);
    } catch (...) {
        // What was stored stays; no unrolling and no filter. The device is stopped as after a
        // cancel, so it does not stream into the next capture.
        ReleaseRing();
        StopTransfer();
        CloseLink();
        // Once a block is stored, the arrays no longer hold the earlier capture, so nothing is
        // restored and valid stays cleared.
        return received == 0 ? keepHeld(kTransferErrorText) : kTransferErrorText;
    }
    StopTransfer();
    const bool cancelled = m_cancelRequested;
    if (cancelled && received == 0) {
        ReleaseRing();
        return keepHeld(kCanceledText);
    }
    if (triggerType != kTriggerDisabled && !cancelled)
        UnrollRing(filled, next);
    ReleaseRing();
    // Runs on a cancelled capture as well, but valid is only set when the capture was not
    // cancelled.
    FilterGlitches();
    if (cancelled)
        return kCanceledText;
    valid = true;
    return nullptr;
}

const char* Capture::ReadScales() {
    cMT301& table = m_device->GetData()->mt301;
    try {
        table.Read();
    } catch (...) {
        CloseLink();
        return kConfigErrorText;
    }
    ScaleConfig& image = table.Image();
    // Normalised before the word is read, so that the scale uses the normalised value.
    image.NormaliseCurrentScale();
    const uint16_t currentWord = image.current_scale;
    const uint16_t voltageWord = image.VoltageScaleWord();
    // A zero word would make every count zero current and the thresholds infinite.
    if (currentWord == 0 || voltageWord == 0)
        return kConfigErrorText;
    // A current word of 1000 gives 0.01, and a voltage word of 2000 gives 0.002.
    currentScale = currentWord / 100000.0;
    voltageScale = voltageWord / 1000000.0;
    return nullptr;
}

void Capture::ArmTrigger() {
    referenceTaken = false;
    holdCount = 0;
    switch (triggerType) {
        case kTriggerCurrent:
            // The trigger value is turned into counts: 5.0 at scale 0.01 gives 500.
            currentThresholdCounts =
                static_cast<int32_t>(TruncateSaturated(triggerValue / currentScale, INT32_MIN, INT32_MAX));
            break;
        case kTriggerVoltage:
            // The value is first cut to 16 bits; 3000 at scale 0.002 gives 3000 / 0.002 / 1000 =
            // 1500.
            voltageThresholdCounts = static_cast<uint16_t>(TruncateSaturated(
                static_cast<uint16_t>(triggerValue) / voltageScale / 1000.0, 0, UINT16_MAX));
            break;
        case kTriggerDigitalMatch:
        case kTriggerDigitalLine:
            digitalPattern = static_cast<uint8_t>(triggerValue);
            break;
        default:
            break;
    }
    // The ring holds at least one block and never more than the capture.
    if (triggerType != kTriggerDisabled)
        preTriggerBlocks = std::clamp(preTriggerBlocks, 1, blockCount);
}

bool Capture::CheckTrigger(int32_t current, uint16_t voltage, uint8_t digital) {
    // The first sample after ArmTrigger becomes the reference for the whole wait, so an edge only
    // starts when that first sample lay on the other side of the threshold.
    if (!referenceTaken) {
        referenceCurrent = current;
        referenceVoltage = voltage;
        referenceDigital = digital;
        referenceTaken = true;
    }
    const bool rising = triggerEdge == kEdgeRising;
    bool start = false;
    bool hold = false;
    switch (triggerType) {
        case kTriggerCurrent:
            if (rising) {
                // The comparisons are strict, so a sample equal to the threshold neither starts
                // nor holds.
                hold = current > currentThresholdCounts;
                start = hold && referenceCurrent < currentThresholdCounts;
            } else {
                hold = current < currentThresholdCounts;
                start = hold && referenceCurrent > currentThresholdCounts;
            }
            break;
        case kTriggerVoltage:
            if (rising) {
                hold = voltage > voltageThresholdCounts;
                start = hold && referenceVoltage < voltageThresholdCounts;
            } else {
                hold = voltage < voltageThresholdCounts;
                start = hold && referenceVoltage > voltageThresholdCounts;
            }
            break;
        case kTriggerDigitalMatch:
            start = hold = digital == digitalPattern;
            break;
        case kTriggerDigitalLine:
            if (rising) {
                hold = (digital & digitalPattern) != 0;
                start = hold && (referenceDigital & digitalPattern) == 0;
            } else {
                hold = (digital & digitalPattern) == 0;
                start = hold && (referenceDigital & digitalPattern) != 0;
            }
            break;
        default:
            break;
    }
    // Counts consecutive holding samples from a start, and fires when the count reaches
    // triggerDuration. With a duration of 3, the start sample gives 1 and two more holding samples
    // give 3; a duration of 0 or less fires at the first sample.
    if (holdCount == 0) {
        if (start)
            holdCount = 1;
    } else if (hold) {
        if (holdCount < INT32_MAX)
            ++holdCount;
    } else {
        holdCount = 0;
    }
    return holdCount >= triggerDuration;
}

void Capture::WaitForTrigger(int32_t& filled, int32_t& next) {
    waitingForTrigger = true;
    m_ringBlocks = preTriggerBlocks;
    const size_t ringSamples = static_cast<size_t>(m_ringBlocks) * kBlockSamples;
    // These allocations throw on failure, which ends in RunCapture's handler with the held capture
    // restored.
    m_ringCurrent.reset(new int32_t[ringSamples]);
    m_ringVoltage.reset(new int32_t[ringSamples]);
    m_ringDigital.reset(new uint8_t[ringSamples]);
    ProtocolSimpleC12& protocol = *m_device->GetProtocol();
    int32_t slot = 0;
    filled = 0;
    bool fired = false;
    for (;;) {
        const size_t at = static_cast<size_t>(slot) * kBlockSamples;
        int32_t* current = m_ringCurrent.get() + at;
        int32_t* voltage = m_ringVoltage.get() + at;
        uint8_t* digital = m_ringDigital.get() + at;
        protocol.BulkRead(current, m_words, kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) {
            // The upper bits of each word are the digital lines and the low 12 bits the voltage:
            // 0x3ABC gives digital 3 and voltage 0xABC.
            digital[i] = static_cast<uint8_t>(m_words[i] >> 12);
            voltage[i] = m_words[i] & 0x0FFF;
        }
        // Once the trigger fires, the rest of the block goes unchecked but stays in the ring.
        for (int i = 0; i < kBlockSamples && !fired; ++i)
            fired = CheckTrigger(current[i], static_cast<uint16_t>(voltage[i]), digital[i]);
        // The slot wraps around the ring. When it returns, next is the slot after the last one
        // written, which is the oldest block once the ring has filled.
        slot = slot + 1 < m_ringBlocks ? slot + 1 : 0;
        if (filled < m_ringBlocks)
            ++filled;
        if (fired || m_cancelRequested) {
            next = slot;
            return;
        }
    }
}

void Capture::ReceiveBlocks(int32_t first, int32_t& stored) {
    ProtocolSimpleC12& protocol = *m_device->GetProtocol();
    int64_t received = 0;  // samples of this phase so far
    stored = 0;
    for (int32_t j = first; j < blockCount; ++j) {
        // Checked before each read, so a cancel stops between blocks.
        if (m_cancelRequested)
            return;
        const size_t at = static_cast<size_t>(j) * kBlockSamples;
        int32_t* current = currentSamples.get() + at;
        if (stored == 0) {
            // Nothing of this capture is in the arrays yet: its first block is read aside, so that
            // a read that fails half-way leaves the held capture whole.
            protocol.BulkRead(m_firstBlock, m_words, kBlockSamples);
            // Copied only after the whole read returned.
            std::memcpy(current, m_firstBlock, sizeof m_firstBlock);
        } else {
            protocol.BulkRead(current, m_words, kBlockSamples);
        }
        ++stored;

        // The median of three over the raw samples; the first two of the phase stay raw.
        int32_t h1 = m_history1;
        int32_t h2 = m_history2;
        int i = 0;
        // m_history1 and m_history2 carry the last two raw samples across blocks; here they are
        // only seeded from the first two samples of the call. For example, raw 10, 90, 12 gives a
        // median of 12 in place of 12.
        for (; i < kBlockSamples && received + i < 2; ++i) {
            h1 = h2;
            h2 = current[i];
        }
        for (; i < kBlockSamples; ++i) {
            const int32_t s = current[i];
            current[i] = MedianOfThree(h1, h2, s);
            h1 = h2;
            h2 = s;
        }
        m_history1 = h1;
        m_history2 = h2;
        // Counts the samples of this call, so the seeding applies only to the first block.
        received += kBlockSamples;

        int32_t* voltage = voltageSamples.get() + at;
        uint8_t* digital = digitalSamples.get() + at;
        for (int k = 0; k < kBlockSamples; ++k) {
            digital[k] = static_cast<uint8_t>(m_words[k] >> 12);
            voltage[k] = m_words[k] & 0x0FFF;
        }
        // Taken after the median filter, so the statistics describe the filtered samples.
        BlockStatistics(j);
        if (m_progressCallback)
            m_progressCallback(j);
    }
}

void Capture::BlockStatistics(int32_t block) {
    const int32_t* current = currentSamples.get() + static_cast<size_t>(block) * kBlockSamples;
    int32_t min = INT32_MAX;
    int32_t max = 0;  // so a block of negative samples has a maximum of 0
    samplescan::MinMax(current, kBlockSamples, &min, &max);
    const int64_t sum = samplescan::Sum(current, kBlockSamples);  // 64 bits: large counts must not wrap
    blockMaxima[block] = max;
    blockMinima[block] = min;
    // The integer division truncates toward zero.
    blockAverages[block] = static_cast<int32_t>(sum / kBlockSamples);
    overallMax = std::max(overallMax, max);
    overallMin = std::min(overallMin, min);
}

void Capture::StopTransfer() {
    Protocol& protocol = *m_device->GetProtocol();
    // Holds the protocol's mutex across both the stop and the reset. Errors are ignored, since
    // this runs as cleanup after failures too.
    std::lock_guard<std::recursive_mutex> lock(protocol.Mutex());
    try {
        m_device->ControlTransfer(0, 0);
    } catch (...) {
    }
    try {
        if (CInterface* link = m_device->GetLink())
            link->Reset();
    } catch (...) {
    }
}

void Capture::CloseLink() {
    try {
        m_device->GetProtocol()->Close();
    } catch (...) {
    }
}

void Capture::UnrollRing(int32_t filled, int32_t next) {
    auto copyBlocks = [this](int32_t from, int32_t blocks, int32_t to) {
        const size_t src = static_cast<size_t>(from) * kBlockSamples;
        const size_t dst = static_cast<size_t>(to) * kBlockSamples;
        const size_t n = static_cast<size_t>(blocks) * kBlockSamples;
        std::memcpy(currentSamples.get() + dst, m_ringCurrent.get() + src, n * sizeof(int32_t));
        std::memcpy(voltageSamples.get() + dst, m_ringVoltage.get() + src, n * sizeof(int32_t));
        std::memcpy(digitalSamples.get() + dst, m_ringDigital.get() + src, n);
    };
    // If the ring never wrapped, or wrapped exactly, the blocks are already in order from slot 0.
    // Otherwise, with a ring of 4 and next 1, slots 1 to 3 go to blocks 0 to 2 and slot 0 to block
    // 3.
    if (filled < m_ringBlocks || next == 0) {
        copyBlocks(0, filled, 0);
    } else {
        copyBlocks(next, m_ringBlocks - next, 0);
        copyBlocks(0, next, m_ringBlocks - next);
    }
    // ReceiveBlocks computed statistics only for the blocks it read, so the copied ring blocks get
    // theirs here.
    for (int32_t b = 0; b < filled; ++b)
        BlockStatistics(b);
}

void Capture::ReleaseRing() {
    m_ringCurrent.reset();
    m_ringVoltage.reset();
    m_ringDigital.reset();
    m_ringBlocks = 0;
}

// ---- The glitch filter --------------------------------------------------------------------------

void Capture::FilterGlitches() {
    // Without arrays there is nothing to filter.
    if (currentSamples)
        GlitchFilter(currentSamples.get(), sampleCount, currentScale);
}

}  // namespace pellicorn
