#include "sim/sim_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/frame.h"
#include "sim/synthetic_signal.h"
#include "sim_device_impl.h"

namespace sim {

SimDevice::Impl::Impl(SimConfig c, std::unique_ptr<SignalModel> s)
    : config(std::move(c)), signal(std::move(s)), clock(config.clockMode, config.speed) {
    if (!signal)
        signal = std::make_unique<SyntheticSignal>(config.seed);
    counts.resize(kBlockSamples);
    words.resize(kBlockSamples);
    engineCounts.resize(RemoteEngine::kBlockSamples);
    engineWords.resize(RemoteEngine::kBlockSamples);
    garbageState = SplitMix64(config.seed ^ 0x6761726261676521ull);
    PowerOnTables();
}

SimDevice::Impl::~Impl() {
    StopClock();
}

SimDevice::SimDevice(SimConfig config, std::unique_ptr<SignalModel> signal)
    : m(std::make_unique<Impl>(std::move(config), std::move(signal))) {
    if (m->clock.Mode() != ClockMode::Manual)
        m->clockThread = std::thread([impl = m.get()] { impl->ClockLoop(); });
}

SimDevice::~SimDevice() = default;

void SimDevice::ShutDown() {
    m->StopClock();
}

const SimConfig& SimDevice::Config() const {
    return m->config;
}

void SimDevice::OnBytesFromHost(const void* data, size_t length) {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (length)
        m->Receive(static_cast<const uint8_t*>(data), length);
}

size_t SimDevice::PullBytesToHost(void* out, size_t max) {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->Pull(static_cast<uint8_t*>(out), max);
}

std::vector<uint8_t> SimDevice::PullBytesToHost(size_t max) {
    std::vector<uint8_t> bytes(max);
    bytes.resize(PullBytesToHost(bytes.data(), max));
    return bytes;
}

size_t SimDevice::ReadFromDevice(void* out, size_t max, uint32_t timeoutMs, bool waitForAll) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t* dst = static_cast<uint8_t*>(out);
    constexpr std::chrono::microseconds kFeedPoll(1000);
    std::unique_lock<std::mutex> lock(m->mutex);
    size_t got = 0;
    while (true) {
        got += m->Pull(dst + got, max - got);
        if (got == max || (!waitForAll && got > 0))
            return got;
        // A fed clock moves before the time-out is looked at, so a reader held up past its
        // deadline still finds what the device made meanwhile.
        if (m->FeedFromRead() && (m->Ready() > 0 || Steady::now() < deadline))
            continue;
        const auto now = Steady::now();
        if (now >= deadline)
            return got;
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        const uint64_t hint = m->clock.WallDelayUntil(m->NextEventUs(m->clock.NowUs()));
        if (hint < uint64_t(wait.count()))
            wait = std::chrono::microseconds(std::max<uint64_t>(hint, 50));
        if (m->readFeed && wait > kFeedPoll)
            wait = kFeedPoll;
        m->cv.wait_for(lock, wait);
    }
}

bool SimDevice::Impl::FeedFromRead() {
    if (!readFeed || !streaming || clock.Mode() != ClockMode::Manual)
        return false;
    const uint64_t us = readFeed();
    if (us == 0)
        return false;
    clock.AdvanceUs(us);
    Service(clock.NowUs());
    return true;
}

size_t SimDevice::BytesReady() {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->Ready();
}

void SimDevice::OnLinkOpened(LinkKind kind) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->linkOpen = true;
    m->link = kind;
    m->closeRequested = false;
    m->closeAfterReply = false;
    TraceEntry e;
    e.timeUs = m->clock.NowUs();
    e.kind = TraceKind::LinkOpened;
    e.number = static_cast<uint16_t>(kind);
    m->Record(e);
}

void SimDevice::OnLinkClosed() {
    std::lock_guard<std::mutex> lock(m->mutex);
    const uint64_t now = m->clock.NowUs();
    m->ServiceOutput(now);
    m->linkOpen = false;
    m->closeAfterReply = false;
    m->ClearOutput();
    m->in.clear();
    m->skippedBytes = 0;
    if (!m->config.streamSurvivesClose)
        m->streaming = false;
    TraceEntry e;
    e.timeUs = now;
    e.kind = TraceKind::LinkClosed;
    e.number = static_cast<uint16_t>(m->link);
    m->Record(e);
    m->Notify();
}

void SimDevice::PurgeLink() {
    std::lock_guard<std::mutex> lock(m->mutex);
    const uint64_t now = m->clock.NowUs();
    m->ServiceOutput(now);
    m->PurgeSent(now);
    m->in.clear();
    m->skippedBytes = 0;
    m->RecordEvent(TraceKind::Reset, now);
    m->Notify();
}

bool SimDevice::IsLinkOpen() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->linkOpen;
}

LinkKind SimDevice::Link() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->link;
}

int SimDevice::AddOutputListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(m->mutex);
    const int id = m->nextListener++;
    m->listeners.emplace_back(id, std::move(listener));
    return id;
}

void SimDevice::RemoveOutputListener(int id) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->listeners.erase(std::remove_if(m->listeners.begin(), m->listeners.end(),
                                      [id](const auto& l) { return l.first == id; }),
                       m->listeners.end());
}

uint64_t SimDevice::WallMicrosUntilNextEvent() {
    std::lock_guard<std::mutex> lock(m->mutex);
    const uint64_t now = m->clock.NowUs();
    m->ServiceOutput(now);
    return m->clock.WallDelayUntil(m->NextEventUs(now));
}

bool SimDevice::TakeCloseRequest() {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->closeRequested) {
        m->closeRequested = false;
        return true;
    }
    if (m->closeAfterReply && !m->ReplyPending()) {
        m->closeAfterReply = false;
        return true;
    }
    return false;
}

void SimDevice::SetUsbRemoved(bool removed) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->usbRemoved = removed;
    m->Notify();
}

bool SimDevice::IsUsbRemoved() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->usbRemoved;
}

void SimDevice::SetListed(bool listed) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->listed = listed;
}

bool SimDevice::IsListed() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->listed;
}

void SimDevice::Advance(uint64_t ms) {
    AdvanceUs(ms * 1000);
}

void SimDevice::AdvanceUs(uint64_t us) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->clock.AdvanceUs(us);
    m->Service(m->clock.NowUs());
    m->Notify();
}

void SimDevice::SetReadFeed(std::function<uint64_t()> feed) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->readFeed = std::move(feed);
    m->Notify();
}

uint64_t SimDevice::NowUs() {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->clock.NowUs();
}

void SimDevice::InjectFault(const FaultSpec& fault) {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (fault.kind != FaultKind::None && fault.times > 0)
        m->faults.push_back(fault);
}

void SimDevice::ClearFaults() {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->faults.clear();
}

size_t SimDevice::ArmedFaults() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->faults.size();
}

void SimDevice::SetLogCountOverride(std::optional<uint32_t> count) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->logCountOverride = count;
}

std::vector<uint8_t> SimDevice::TableBytes(uint16_t table) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->Service(m->clock.NowUs());
    auto* t = m->FindTable(table);
    if (!t)
        return {};
    if (table == kMT303) {
        std::vector<uint8_t> bytes(4);
        PutLe32(bytes.data(), static_cast<uint32_t>(m->LogCount()));
        bytes.insert(bytes.end(), m->log.begin(), m->log.end());
        return bytes;
    }
    return t->data;
}

bool SimDevice::Poke(uint16_t table, size_t offset, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m->mutex);
    auto* t = m->FindTable(table);
    if (!t || table == kMT303 || offset > t->size || data.size() > t->size - offset)
        return false;
    if (t->data.size() < offset + data.size())
        t->data.resize(offset + data.size(), 0);
    std::memcpy(t->data.data() + offset, data.data(), data.size());
    return true;
}

bool SimDevice::AppendLogRecord(const uint8_t* record) {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->log.size() / kEventRecordBytes >= m->config.logCapacity)
        return false;
    m->log.insert(m->log.end(), record, record + kEventRecordBytes);
    return true;
}

// The device catches up with the clock first, so the change applies from now on only.
void SimDevice::SetCableConnected(bool connected) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->Service(m->clock.NowUs());
    m->cableConnected = connected;
}

void SimDevice::SetTestLines(uint8_t lines) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->Service(m->clock.NowUs());
    m->testLines = lines;
}

bool SimDevice::IsStreaming() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->streaming;
}

uint64_t SimDevice::BlocksGenerated() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->blocksMade;
}

bool SimDevice::IsTestRunning() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->testRunning;
}

bool SimDevice::IsRebooting() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->rebooting;
}

bool SimDevice::IsUpgrading() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->upgrading;
}

std::vector<std::array<uint8_t, 22>> SimDevice::LogRecords() {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->Service(m->clock.NowUs());
    std::vector<std::array<uint8_t, 22>> records(m->log.size() / kEventRecordBytes);
    for (size_t i = 0; i < records.size(); ++i)
        std::memcpy(records[i].data(), &m->log[i * kEventRecordBytes], kEventRecordBytes);
    return records;
}

uint64_t SimDevice::TestSamples() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->engine.Samples();
}

std::vector<uint8_t> SimDevice::TestConfigTable() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->testConfig.empty() ? m->Data(kMT304) : m->testConfig;
}

SampleContext SimDevice::SignalContext(bool highRangeOnly) {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->Context(highRangeOnly);
}

std::vector<Pulse> SimDevice::ScheduledPulses(uint64_t from, uint64_t to) {
    std::lock_guard<std::mutex> lock(m->mutex);
    const auto* synthetic = dynamic_cast<const SyntheticSignal*>(m->signal.get());
    return synthetic ? synthetic->Pulses(from, to) : std::vector<Pulse>();
}

std::vector<DetectedEvent> SimDevice::OracleEvents(uint64_t samples) {
    std::unique_ptr<SignalModel> model;
    SampleContext context;
    TestConfig config;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        model = m->signal->NoiseFree();
        context = m->Context(false);
        config = TestConfig::FromTable(m->testConfig.empty() ? m->Data(kMT304).data() : m->testConfig.data());
    }
    return RunReferenceDetector(*model, context, config, samples);
}

std::vector<TraceEntry> SimDevice::Trace() const {
    std::lock_guard<std::mutex> lock(m->mutex);
    return std::vector<TraceEntry>(m->trace.begin(), m->trace.end());
}

void SimDevice::ClearTrace() {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->trace.clear();
}

void SimDevice::SetTraceSink(std::function<void(const TraceEntry&)> sink) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->traceSink = std::move(sink);
}

}  // namespace sim
