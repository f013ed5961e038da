#include "kvan/pc_detector.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "device/kvan_data.h"
#include "kvan/capture_file.h"

namespace pcprocessing {

namespace {

using u128 = unsigned __int128;

constexpr int64_t kLargeSum = 900000000000000;  // beyond it a sum is divided before it is scaled
// Samples an event is followed over at once while no sample falls below the end level.
constexpr size_t kStretch = 64;

int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t SatSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

uint32_t Sat32(u128 v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}
uint64_t Sat64(u128 v) {
    return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v);
}
uint16_t Sat16(uint64_t v) {
    return v > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(v);
}

// A charge in counts x samples over one second as a current in nA; a negative charge (a current
// below zero) reads as 0.
uint32_t NanoampsFromCharge(int64_t charge, uint16_t word) {
    if (charge <= 0)
        return 0;
    return Sat32(u128(uint64_t(charge)) * word / 100000000u);
}

// A current count as nA; below zero reads as 0.
uint32_t NanoampsFromCount(int32_t count, uint16_t word) {
    if (count <= 0)
        return 0;
    return Sat32(u128(uint32_t(count)) * word / 100u);
}

// An average in counts as nA, divided first when large as the device does.
uint32_t NanoampsFromAverage(uint64_t average, uint16_t word) {
    if (average >= 200000)
        return Sat32(u128(average / 100) * word);
    return Sat32(u128(average) * word / 100u);
}

uint16_t Millivolts(uint16_t count, uint16_t word) {
    return Sat16(uint64_t(count) * word / 1000u);
}

int32_t Level(int32_t nanoamps, uint16_t word) {
    if (word == 0)
        return 0;
    const int64_t level = int64_t(nanoamps) * 100 / word;
    return level > INT32_MAX ? INT32_MAX : level < INT32_MIN ? INT32_MIN : static_cast<int32_t>(level);
}

}  // namespace

static_assert(cMT303::kMaxRecords <= WaveformWriter::kTrackedRecords,
              "the writer keeps the state of every record's file");

Detector::Detector(KvanData& data, DetectorListener* listener, BlockPool* pool, CaptureFileSync* sync,
                   size_t maxPendingBlocks)
    : m_data(data), m_listener(listener), m_pool(pool), m_writer(pool, sync, maxPendingBlocks) {
    m_kept.reserve(kKeptListRoom);
    m_lead.reserve(kKeptListRoom);
}

Detector::~Detector() {
    DropKeptBlocks();
}

void Detector::DropKeptBlocks() {
    Discard();
    DropLead();
    // Only left over when a block's processing failed part-way.
    for (size_t k = 0; k < m_endedCount; ++k) {
        for (SampleBlock* p : m_ended[k].blocks)
            if (p != m_current)
                Recycle(p);
        m_ended[k].blocks.clear();
    }
    m_endedCount = 0;
    m_current = nullptr;
}

void Detector::Recycle(SampleBlock* block) {
    if (m_pool)
        m_pool->Give(std::unique_ptr<SampleBlock>(block));
    else
        delete block;
}

SampleBlock* Detector::TakeCurrent() {
    if (!m_currentGone) {
        m_currentGone = true;
        return m_current;
    }
    // An event that ended earlier in this block has it: this list gets a copy.
    std::unique_ptr<SampleBlock> copy = m_pool ? m_pool->Take() : std::make_unique<SampleBlock>();
    std::memcpy(copy.get(), m_current, sizeof(SampleBlock));
    return copy.release();
}

// Keeps the block being processed for the event in progress.
void Detector::Keep() {
    if (m_kept.size() >= kMaxWaveformBlocks)
        return;
    m_kept.push_back(TakeCurrent());
    m_keptThisBlock = true;
}

void Detector::TakeLead(size_t i) {
    // Detected at the (start hold + 1)th sample at or above the start level: within the first
    // start-hold samples of this block, the first of them lie in the blocks before it. Otherwise
    // those blocks were another run's.
    if (i >= m_config.start_hold) {
        DropLead();
        return;
    }
    for (SampleBlock* p : m_lead) {
        if (m_kept.size() < kMaxWaveformBlocks)
            m_kept.push_back(p);
        else
            Recycle(p);
    }
    m_lead.clear();
}

void Detector::KeepLead(uint32_t hold) {
    // The samples may have begun in this block: the blocks before it hold none of them.
    if (hold <= SampleBlock::kSamples)
        DropLead();
    // Else they go on from the blocks kept already; more than a file holds are not needed.
    if (m_lead.size() < kMaxWaveformBlocks)
        m_lead.push_back(TakeCurrent());
}

void Detector::DropLead() {
    for (SampleBlock* p : m_lead)
        if (p != m_current)  // only the case when a block's processing failed part-way
            Recycle(p);
    m_lead.clear();
}

// Drops the blocks of the event in progress; the block being processed goes back to its caller.
void Detector::Discard() {
    for (SampleBlock* p : m_kept) {
        if (p == m_current)
            m_currentGone = false;
        else
            Recycle(p);
    }
    m_kept.clear();
    m_keptThisBlock = false;
}

void Detector::PrepareTest(uint32_t startTime) {
    std::memset(&m_status, 0, sizeof m_status);
    m_status.start_time = startTime;
    m_status.test_running = 1;
    m_data.mt303.Allocate(cMT303::kMaxRecords);
    PutStatusInTable(m_status);
    m_samplesDone.store(0, std::memory_order_relaxed);
    ForgetFiles();
}

void Detector::ForgetFiles() {
    m_writer.Flush();
    m_writer.ClearFileStates();
    m_skippedBefore.store(m_writer.FilesSkipped(), std::memory_order_relaxed);
    m_failedBefore.store(m_writer.FilesLeftOut(), std::memory_order_relaxed);
}

void Detector::BeginTest(const std::string& resultsFolder) {
    DropKeptBlocks();
    ForgetFiles();
    m_folder = resultsFolder;
    m_eventStart = 0;
    m_periodMaxCurrent = INT32_MIN;
    m_periodMinVoltage = 65535;
    m_periodMaxVoltage = 0;
    m_eventMaxCurrent = 0;
    m_eventMinVoltage = 0;
    m_eventMaxVoltage = 0;
    m_inEvent = false;
    m_hold = 0;
    m_eventSum = 0;
    m_blockCharge = m_blockChargeAtStatus = 0;
    m_totalCharge = m_totalChargeAtSummary = 0;
    m_idleAtLastStatus = false;
    m_eventChargeSinceStatus = 0;
    m_lastSecondCharge = m_quiescentCharge = 0;
    m_sampleCounter = 0;
    m_elapsedSeconds = 0;
    m_activeSamples = 0;
    m_average = 0;
    m_blockCounter = m_summaryCounter = 0;
    m_samplesDone.store(0, std::memory_order_relaxed);

    m_config = m_data.mt304.Image();
    const ScaleConfig& scales = m_data.mt301.Image();
    m_currentWord = scales.current_scale;
    m_voltageWord = scales.VoltageScaleWord();
    m_startLevel = Level(m_config.current_threshold, m_currentWord);
    m_endLevel = Level(m_config.current_threshold_low, m_currentWord);
}

std::unique_ptr<SampleBlock> Detector::ProcessBlock(std::unique_ptr<SampleBlock> block) {
    constexpr size_t n = SampleBlock::kSamples;
    SampleBlock* const b = block.get();
    const int32_t* const c = b->current;
    const uint16_t* const w = b->words;
    m_current = b;
    m_currentGone = false;
    m_keptThisBlock = false;

    // What the whole block adds, in a pass the compiler turns into vector code.
    int64_t blockSum = 0;
    int32_t blockMax = INT32_MIN, blockMin = INT32_MAX;
    uint16_t blockMinV = 0xFFFF, blockMaxV = 0;
    for (size_t i = 0; i < n; ++i) {
        blockSum += c[i];
        blockMax = std::max(blockMax, c[i]);
        blockMin = std::min(blockMin, c[i]);
        const uint16_t v = w[i] & 0xFFF;
        blockMinV = std::min(blockMinV, v);
        blockMaxV = std::max(blockMaxV, v);
    }
    m_periodMaxCurrent = std::max(m_periodMaxCurrent, blockMax);
    m_periodMinVoltage = std::min(m_periodMinVoltage, blockMinV);
    m_periodMaxVoltage = std::max(m_periodMaxVoltage, blockMaxV);

    // The detector, sample by sample, with the hold count in a register: a count that follows a
    // sample without a branch on it, since a signal at a level crosses it unpredictably.
    const uint32_t startHold = m_config.start_hold;
    const uint32_t filter = m_config.filter_time;
    const int32_t startLevel = m_startLevel;
    const int32_t endLevel = m_endLevel;
    uint32_t hold = m_hold;
    size_t i = 0;
    if (m_inEvent && blockMin >= endLevel) {
        // The event goes on through the whole block: it adds what the block adds.
        m_eventSum = SatAdd(m_eventSum, blockSum);
        m_eventMaxCurrent = std::max(m_eventMaxCurrent, blockMax);
        m_eventMinVoltage = std::min(m_eventMinVoltage, blockMinV);
        m_eventMaxVoltage = std::max(m_eventMaxVoltage, blockMaxV);
        hold = 0;
        i = n;
    }
    while (i < n) {
        if (!m_inEvent) {
            if (blockMax < startLevel) {
                hold = 0;  // no sample left here reaches the start level
                break;
            }
            bool started = false;
            for (; i < n; ++i) {
                hold = c[i] >= startLevel ? hold + 1 : 0;
                if (hold > startHold) {
                    started = true;
                    break;
                }
            }
            if (started) {
                hold = 0;
                StartEvent(i);
                TakeLead(i);
                Keep();
                ++i;
            }
            continue;
        }
        int64_t sum = 0;
        int32_t maxCurrent = m_eventMaxCurrent;
        uint16_t minV = m_eventMinVoltage, maxV = m_eventMaxVoltage;
        bool ended = false;
        while (i < n && !ended) {
            // A stretch without a sample below the end level cannot end the event: it only adds
            // to the sums (vector code), and leaves the hold count at 0.
            if (i + kStretch <= n) {
                uint32_t below = 0;
                for (size_t j = i; j < i + kStretch; ++j)
                    below += c[j] < endLevel;
                if (below == 0) {
                    for (size_t j = i; j < i + kStretch; ++j) {
                        sum += c[j];
                        const uint16_t v = w[j] & 0xFFF;
                        minV = std::min(minV, v);
                        maxV = std::max(maxV, v);
                        maxCurrent = std::max(maxCurrent, c[j]);
                    }
                    hold = 0;
                    i += kStretch;
                    continue;
                }
            }
            for (const size_t stop = std::min(n, i + kStretch); i < stop; ++i) {
                const int32_t x = c[i];
                sum += x;
                const uint16_t v = w[i] & 0xFFF;
                minV = std::min(minV, v);
                maxV = std::max(maxV, v);
                maxCurrent = std::max(maxCurrent, x);
                hold = x < endLevel ? hold + 1 : 0;
                if (hold > filter) {
                    ended = true;
                    break;
                }
            }
        }
        m_eventSum = SatAdd(m_eventSum, sum);
        m_eventMaxCurrent = maxCurrent;
        m_eventMinVoltage = minV;
        m_eventMaxVoltage = maxV;
        if (ended) {
            hold = 0;
            if (!m_keptThisBlock)
                Keep();
            EndEvent(i);
            ++i;
        }
    }
    m_hold = hold;

    if (blockSum < -int64_t(m_config.noise_floor) || blockSum > int64_t(m_config.noise_floor))
        m_blockCharge = SatAdd(m_blockCharge, blockSum);
    m_sampleCounter += n;
    m_samplesDone.store(m_sampleCounter, std::memory_order_relaxed);
    if (++m_blockCounter >= 1000) {
        PublishStatus();
        m_blockCounter = 0;
    }
    if (m_inEvent) {
        if (!m_keptThisBlock)
            Keep();
    } else if (hold > 0) {
        KeepLead(hold);  // the next block may start an event that began here
    } else if (!m_lead.empty()) {
        DropLead();
    }
    // The files of the events that ended here, now that the block is read to its end (and copied
    // where it is needed again). A file the writer has no room for is left out: its blocks are
    // spent, the block being processed goes back with the others.
    for (size_t k = 0; k < m_endedCount; ++k) {
        Ended& e = m_ended[k];
        if (m_writer.TrySubmit(m_folder, e.recordNumber, m_currentWord / 100000.0,
                               VoltageScaleFromWord(m_voltageWord, VoltageScaleUnit::kMillivoltsPerCount),
                               e.blocks))
            continue;
        for (SampleBlock* p : e.blocks) {
            if (p == m_current)
                m_currentGone = false;
            else
                Recycle(p);
        }
        e.blocks.clear();
    }
    m_endedCount = 0;
    m_current = nullptr;
    if (m_currentGone) {
        block.release();  // kept for an event, or on its way to a file
        return nullptr;
    }
    return block;
}

void Detector::StartEvent(size_t i) {
    m_eventStart = m_sampleCounter + i;
    m_eventSum = 0;
    m_eventMaxCurrent = 0;
    m_eventMinVoltage = 65535;
    m_eventMaxVoltage = 0;
    m_inEvent = true;
}

uint32_t Detector::Consumption(int64_t sum) const {
    // nA·s = counts x samples x word / 100 nA / 1,000,000 µs.
    if (sum <= 0)
        return 0;
    if (sum >= kLargeSum)
        return Sat32(u128(uint64_t(sum) / 100) * m_currentWord / 1000000u);
    return Sat32(u128(uint64_t(sum)) * m_currentWord / 100000000u);
}

void Detector::EndEvent(size_t i) {
    m_inEvent = false;
    if (m_eventSum < 0) {
        Discard();
        return;
    }
    const uint32_t f = Consumption(m_eventSum);
    if (f < m_config.consumption_threshold) {
        Discard();
        return;
    }
    m_eventChargeSinceStatus = SatAdd(m_eventChargeSinceStatus, m_eventSum);
    // The event began start-hold samples before it was detected and ended filter-time samples
    // before it was seen to end. Kept to 32 bits as the record holds it.
    const uint32_t d = static_cast<uint32_t>(uint64_t(m_config.start_hold) - uint64_t(m_config.filter_time) +
                                             (m_sampleCounter + i) - m_eventStart);
    m_activeSamples += d;

    EventRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = kRecordCurrentEvent;
    const int category = FindCategory(m_config, f, d);
    r.category = static_cast<uint8_t>(category);
    r.time = Sat32(m_eventStart / 100000);
    r.duration = d;
    r.consumption = f;
    r.max_current = NanoampsFromCount(m_eventMaxCurrent, m_currentWord);
    r.min_voltage = Millivolts(m_eventMinVoltage, m_voltageWord);
    r.max_voltage = Millivolts(m_eventMaxVoltage, m_voltageWord);

    CategoryStatus& entry = m_status.category_status[category];
    entry.num_events += 1;
    entry.consumption += f;

    // A full log takes no more records; the statistics still count the event.
    if (m_data.mt303.Append(r)) {
        QueueWaveformFile(m_data.mt303.GetCount());
        if (m_listener)
            m_listener->OnRecordAppended();
    }
    Discard();
}

void Detector::PublishStatus() {
    // The last second's figures come from every second, also one that left no positive charge
    // (a current that stopped, or reads below zero): it shows no current rather than the last
    // busy second's. Only whole millions of a positive charge move into the total.
    m_lastSecondCharge = SatSub(m_blockCharge, m_blockChargeAtStatus);
    if (m_idleAtLastStatus && !m_inEvent)
        m_quiescentCharge = SatSub(m_lastSecondCharge, m_eventChargeSinceStatus);
    if (m_blockCharge > 0) {
        m_totalCharge += uint64_t(m_blockCharge / 1000000);
        m_blockCharge %= 1000000;
    }
    m_blockChargeAtStatus = m_blockCharge;
    ++m_elapsedSeconds;
    m_average = Sat32(m_totalCharge / m_elapsedSeconds);
    m_idleAtLastStatus = !m_inEvent;
    m_eventChargeSinceStatus = 0;

    TestStatus p;
    FillStatus(p);
    PutStatusInTable(p);
    if (m_listener)
        m_listener->OnStatus(p);

    if (m_config.summary_period != 0 && ++m_summaryCounter >= m_config.summary_period) {
        WriteSummaryRecord();
        m_summaryCounter = 0;
    }
}

void Detector::FillStatus(TestStatus& p, bool final) const {
    p = m_status;
    const uint16_t word = m_currentWord;
    p.active_percentage = m_sampleCounter ? Sat32(u128(m_activeSamples) * 1000000u / m_sampleCounter) : 0;
    p.average_current = NanoampsFromAverage(m_average, word);
    p.inst_current = NanoampsFromCharge(m_lastSecondCharge, word);
    if (m_totalCharge >= uint64_t(kLargeSum))
        p.total_consumption = Sat64(u128(m_totalCharge / 100) * word);
    else if (final && m_blockCharge > 0)
        // The categories count every event up to the end: so does the last total, with the charge
        // of the samples after the last whole second (and what earlier seconds left over).
        p.total_consumption =
            Sat64((u128(m_totalCharge) * 1000000u + uint64_t(m_blockCharge)) * word / 100000000u);
    else
        p.total_consumption = Sat64(u128(m_totalCharge) * word / 100u);
    p.quiescent_current = NanoampsFromCharge(m_quiescentCharge, word);
    p.reserved34 = 0;
    p.elapsed_time = m_elapsedSeconds;
    if (p.total_consumption != 0) {
        const int used = UsedCategories(m_config);
        for (int k = 0; k <= used; ++k)
            p.category_status[k].consumption_percentage =
                Sat32(u128(p.category_status[k].consumption) * 10000u / p.total_consumption);
    }
}

void Detector::PutStatusInTable(const TestStatus& status) {
    TestStatus& table = m_data.mt302.Image();
    table = status;
    table.flags |= kStatusFromPcProcessing;
}

void Detector::WriteSummaryRecord() {
    const uint16_t word = m_currentWord;
    EventRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = kRecordScheduled;
    r.category = 0;
    r.time = Sat32(m_sampleCounter / 100000);
    r.duration =
        NanoampsFromAverage((m_totalCharge - m_totalChargeAtSummary) / m_config.summary_period, word);
    m_totalChargeAtSummary = m_totalCharge;
    r.consumption = NanoampsFromCharge(m_quiescentCharge, word);
    r.max_current = NanoampsFromCount(m_periodMaxCurrent, word);
    r.min_voltage = Millivolts(m_periodMinVoltage, m_voltageWord);
    r.max_voltage = Millivolts(m_periodMaxVoltage, m_voltageWord);
    m_periodMaxCurrent = INT32_MIN;
    m_periodMinVoltage = 65535;
    m_periodMaxVoltage = 0;
    if (m_data.mt303.Append(r) && m_listener)
        m_listener->OnRecordAppended();
}

// Sets the event's blocks aside for its file, queued when the block being processed is done.
void Detector::QueueWaveformFile(uint32_t recordNumber) {
    if (m_folder.empty() || m_kept.empty())
        return;
    if (m_endedCount == m_ended.size()) {
        m_ended.emplace_back();
        m_ended.back().blocks.reserve(kKeptListRoom);
    }
    Ended& e = m_ended[m_endedCount++];
    e.recordNumber = recordNumber;
    e.blocks.swap(m_kept);  // m_kept takes the empty list, with its room
    m_keptThisBlock = false;
    m_writer.MarkQueued(recordNumber);
}

TestStatus Detector::EndTest() {
    DropKeptBlocks();
    m_inEvent = false;
    m_hold = 0;
    m_status.test_running = 0;
    TestStatus p;
    FillStatus(p, true);
    PutStatusInTable(p);
    // The test's figures are final: only files may be left.
    if (m_listener)
        m_listener->OnStatus(p);
    return p;
}

}  // namespace pcprocessing
