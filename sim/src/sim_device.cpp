/*
 * Implements SimDevice on top of an Impl that holds the tables, event log, per-link states, clock
 * and trace. Hosts reach a link through SimDevice's own in-process calls or through an Endpoint
 * chosen by LinkKind, and most calls take a HostLock on the Impl mutex before touching state.
 * Opening, closing and purging a link each record trace entries. ReadFrom waits on a separate
 * output mutex and condition variable, releasing the host lock while it waits. Non-manual clocks
 * run on a thread started by the constructor, and the cable and test-line setters first bring
 * device work up to the current time.
 */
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

// With no model given, the device uses a SyntheticSignal seeded from config.seed. The garbage
// state is derived from the same seed, so it follows from the configuration. The sample buffers
// for a device block and an engine block are sized once here, before PowerOnTables runs.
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

// The clock thread receives the raw Impl pointer and is started only for non-manual clocks. A
// manual clock moves only through AdvanceUs or a read feed. Destroying the Impl calls StopClock.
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

// --- The in-process link's calls ------------------------------------------------------------

void SimDevice::OnBytesFromHost(const void* data, size_t length) {
    EndpointOf(LinkKind::InProcess).OnBytesFromHost(data, length);
}

size_t SimDevice::PullBytesToHost(void* out, size_t max) {
    return EndpointOf(LinkKind::InProcess).PullBytesToHost(out, max);
}

// Allocates max bytes, then shrinks the vector to the number actually pulled; max 0 gives an empty
// vector.
std::vector<uint8_t> SimDevice::PullBytesToHost(size_t max) {
    std::vector<uint8_t> bytes(max);
    bytes.resize(PullBytesToHost(bytes.data(), max));
    return bytes;
}

size_t SimDevice::ReadFromDevice(void* out, size_t max, uint32_t timeoutMs, bool waitForAll) {
    return EndpointOf(LinkKind::InProcess).ReadFromDevice(out, max, timeoutMs, waitForAll);
}

size_t SimDevice::BytesReady() {
    return EndpointOf(LinkKind::InProcess).BytesReady();
}

// The in-process link may be opened as any kind, and that kind is stored on its state and in the
// trace.
void SimDevice::OnLinkOpened(LinkKind kind) {
    Impl::HostLock lock(*m);
    m->OpenLink(m->At(LinkKind::InProcess), kind);
}

void SimDevice::OnLinkClosed() {
    EndpointOf(LinkKind::InProcess).OnLinkClosed();
}

void SimDevice::PurgeLink() {
    EndpointOf(LinkKind::InProcess).PurgeLink();
}

// Returns true if any link is open, not only the in-process one.
bool SimDevice::IsLinkOpen() const {
    Impl::HostLock lock(*m);
    return std::any_of(m->links.begin(), m->links.end(), [](const Impl::LinkState& l) { return l.open; });
}

// Returns the kind from the most recent open, even if that link has since closed.
LinkKind SimDevice::Link() const {
    Impl::HostLock lock(*m);
    return m->lastOpened;
}

// --- Every link's endpoint --------------------------------------------------------------------

SimDevice::Endpoint SimDevice::EndpointOf(LinkKind link) {
    // Kinds outside the link table fall back to the in-process link.
    return Endpoint(this, size_t(link) < kLinkKinds ? link : LinkKind::InProcess);
}

// Zero-length input never reaches Receive.
void SimDevice::Endpoint::OnBytesFromHost(const void* data, size_t length) {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    if (length)
        d.Receive(d.At(m_link), static_cast<const uint8_t*>(data), length);
}

size_t SimDevice::Endpoint::PullBytesToHost(void* out, size_t max) {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.Pull(d.At(m_link), static_cast<uint8_t*>(out), max);
}

size_t SimDevice::Endpoint::ReadFromDevice(void* out, size_t max, uint32_t timeoutMs, bool waitForAll) {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.ReadFrom(lock, d.At(m_link), static_cast<uint8_t*>(out), max, timeoutMs, waitForAll);
}

size_t SimDevice::Endpoint::BytesReady() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.Ready(d.At(m_link));
}

void SimDevice::Endpoint::OnLinkOpened() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    d.OpenLink(d.At(m_link), m_link);
}

void SimDevice::Endpoint::OnLinkClosed() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    d.CloseLink(d.At(m_link));
}

void SimDevice::Endpoint::PurgeLink() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    d.PurgeLink(d.At(m_link));
}

bool SimDevice::Endpoint::IsLinkOpen() const {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.At(m_link).open;
}

bool SimDevice::Endpoint::TakeCloseRequest() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.TakeCloseRequest(d.At(m_link));
}

// Ids come from one counter shared by all links, so each id is unique across links.
int SimDevice::Endpoint::AddOutputListener(std::function<void()> listener) {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    const int id = d.nextListener++;
    d.At(m_link).listeners.emplace_back(id, std::move(listener));
    return id;
}

// Removing an id that is not registered does nothing.
void SimDevice::Endpoint::RemoveOutputListener(int id) {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    auto& listeners = d.At(m_link).listeners;
    listeners.erase(
        std::remove_if(listeners.begin(), listeners.end(), [id](const auto& l) { return l.first == id; }),
        listeners.end());
}

uint64_t SimDevice::Endpoint::WallMicrosUntilNextEvent() {
    Impl& d = *m_device->m;
    Impl::HostLock lock(d);
    return d.WallMicrosUntilNextEvent(d.At(m_link));
}

// --- The links inside ---------------------------------------------------------------------------

void SimDevice::Impl::OpenLink(LinkState& l, LinkKind kind) {
    // Clears close flags left from an earlier session, and records a LinkOpened entry whose number
    // holds the kind.
    l.open = true;
    l.kind = kind;
    l.closeRequested = false;
    l.closeAfterReply = false;
    lastOpened = kind;
    TraceEntry e;
    e.timeUs = Now();
    e.kind = TraceKind::LinkOpened;
    e.number = static_cast<uint16_t>(kind);
    e.link = kind;
    Record(e);
}

// Output due up to now is produced first, then dropped together with queued input and the
// skipped-byte count. Streaming stops when this link was its target, unless
// config.streamSurvivesClose is set. Listeners are notified after the LinkClosed entry is
// recorded.
void SimDevice::Impl::CloseLink(LinkState& l) {
    const uint64_t now = Now();
    ServiceOutput(now);
    l.open = false;
    l.closeAfterReply = false;
    ClearOutput(l);
    l.in.clear();
    l.skippedBytes = 0;
    if (StreamsTo(l) && !config.streamSurvivesClose)
        streaming = false;
    TraceEntry e;
    e.timeUs = now;
    e.kind = TraceKind::LinkClosed;
    e.number = static_cast<uint16_t>(l.kind);
    e.link = l.kind;
    Record(e);
    Notify(l);
}

// Unlike CloseLink, the link stays open. Sent data is dropped through PurgeSent, and the purge is
// traced as a Reset entry.
void SimDevice::Impl::PurgeLink(LinkState& l) {
    const uint64_t now = Now();
    ServiceOutput(now);
    PurgeSent(l, now);
    l.in.clear();
    l.skippedBytes = 0;
    RecordEvent(l, TraceKind::Reset, now);
    Notify(l);
}

// Loops until max bytes have arrived, or any byte when waitForAll is false, or the deadline
// passes. Between pulls it waits for the shorter of the time left and the wall delay to the next
// device event, at least 50 us. While a read feed is set, the wait is capped at 1 ms so the feed
// keeps being polled. Each wait releases the host lock.
size_t SimDevice::Impl::ReadFrom(HostLock& lock, LinkState& l, uint8_t* dst, size_t max, uint32_t timeoutMs,
                                 bool waitForAll) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    constexpr std::chrono::microseconds kFeedPoll(1000);
    size_t got = 0;
    while (true) {
        got += Pull(l, dst + got, max - got);
        if (got == max || (!waitForAll && got > 0))
            return got;
        // A fed clock moves before the time-out is looked at, so a reader held up past its
        // deadline still finds what the device made meanwhile.
        if (FeedFromRead(l) && (Ready(l) > 0 || Steady::now() < deadline))
            continue;
        const auto now = Steady::now();
        if (now >= deadline)
            return got;
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        const uint64_t hint = WallDelayUntil(NextEventUs(l, Now()));
        if (hint < uint64_t(wait.count()))
            wait = std::chrono::microseconds(std::max<uint64_t>(hint, 50));
        if (readFeed && wait > kFeedPoll)
            wait = kFeedPoll;
        lock.WaitForOutput(wait);
    }
}

// Works only with a feed, a manual clock and this link as the stream's target. The feed returns
// microseconds to advance, and 0 means no advance.
bool SimDevice::Impl::FeedFromRead(const LinkState& l) {
    if (!readFeed || !StreamsTo(l) || clock.Mode() != ClockMode::Manual)
        return false;
    const uint64_t us = readFeed();
    if (us == 0)
        return false;
    clock.AdvanceUs(us);
    Service(clock.NowUs());
    return true;
}

// Reports a close once: an explicit close request takes precedence, and otherwise a
// close-after-reply fires when no reply is pending. The reported flag is cleared.
bool SimDevice::Impl::TakeCloseRequest(LinkState& l) {
    if (l.closeRequested) {
        l.closeRequested = false;
        return true;
    }
    if (l.closeAfterReply && !ReplyPending(l)) {
        l.closeAfterReply = false;
        return true;
    }
    return false;
}

uint64_t SimDevice::Impl::WallMicrosUntilNextEvent(const LinkState& l) {
    const uint64_t now = Now();
    ServiceOutput(now);
    return WallDelayUntil(NextEventUs(l, now));
}

// waiting is raised before blocking on the mutex so a yielding clock thread can see that a host
// wants the lock.
SimDevice::Impl::HostLock::HostLock(Impl& device) : m_device(device) {
    ++device.waiting;
    m_lock = std::unique_lock<std::mutex>(device.mutex);
    --device.waiting;
}

// Runs while the lock is still held, because m_lock is destroyed after this body. It wakes a
// yielding clock only when no other host is queued.
SimDevice::Impl::HostLock::~HostLock() {
    if (m_lock.owns_lock() && m_device.clockYielding && m_device.waiting == 0)
        m_device.clockWake.notify_one();
}

// outputCount is sampled before the host lock is released, so output made between the unlock and
// the wait still ends the wait. On return, waiting is counted again while relocking, as in the
// constructor.
void SimDevice::Impl::HostLock::WaitForOutput(std::chrono::microseconds wait) {
    uint64_t seen;
    {
        std::lock_guard<std::mutex> output(m_device.outputMutex);
        seen = m_device.outputCount;
    }
    if (m_device.clockYielding && m_device.waiting == 0)
        m_device.clockWake.notify_one();
    m_lock.unlock();
    {
        std::unique_lock<std::mutex> output(m_device.outputMutex);
        m_device.outputChanged.wait_for(output, wait, [&] { return m_device.outputCount != seen; });
    }
    ++m_device.waiting;
    m_lock.lock();
    --m_device.waiting;
}

// --- The device --------------------------------------------------------------------------------

void SimDevice::SetUsbRemoved(bool removed) {
    Impl::HostLock lock(*m);
    m->usbRemoved = removed;
    m->NotifyAll();
}

bool SimDevice::IsUsbRemoved() const {
    Impl::HostLock lock(*m);
    return m->usbRemoved;
}

void SimDevice::SetListed(bool listed) {
    Impl::HostLock lock(*m);
    m->listed = listed;
}

bool SimDevice::IsListed() const {
    Impl::HostLock lock(*m);
    return m->listed;
}

void SimDevice::Advance(uint64_t ms) {
    AdvanceUs(ms * 1000);
}

// Ignored unless the clock is manual. Otherwise the device's work is brought up to the new time
// before waiters are notified.
void SimDevice::AdvanceUs(uint64_t us) {
    Impl::HostLock lock(*m);
    if (m->clock.Mode() != ClockMode::Manual)
        return;
    m->clock.AdvanceUs(us);
    m->Service(m->clock.NowUs());
    m->NotifyAll();
}

void SimDevice::SetReadFeed(std::function<uint64_t()> feed) {
    Impl::HostLock lock(*m);
    m->readFeed = std::move(feed);
    m->NotifyAll();
}

uint64_t SimDevice::NowUs() {
    Impl::HostLock lock(*m);
    return m->RequestNow();
}

void SimDevice::SetClockBehindHandler(std::function<void()> handler) {
    Impl::HostLock lock(*m);
    m->behindHandler = std::move(handler);
}

// Faults of kind None, or with zero times, are dropped; other faults are appended in call order.
void SimDevice::InjectFault(const FaultSpec& fault) {
    Impl::HostLock lock(*m);
    if (fault.kind != FaultKind::None && fault.times > 0)
        m->faults.push_back(fault);
}

void SimDevice::ClearFaults() {
    Impl::HostLock lock(*m);
    m->faults.clear();
}

size_t SimDevice::ArmedFaults() const {
    Impl::HostLock lock(*m);
    return m->faults.size();
}

void SimDevice::SetLogCountOverride(std::optional<uint32_t> count) {
    Impl::HostLock lock(*m);
    m->logCountOverride = count;
}

// Work is brought up to now first, and an unknown table gives an empty vector. MT303 is rebuilt as
// a 4-byte LogCount followed by the log, so it reflects any count override.
std::vector<uint8_t> SimDevice::TableBytes(uint16_t table) {
    Impl::HostLock lock(*m);
    m->Service(m->RequestNow());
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

// Fails for unknown tables, for MT303, and for writes past the table's size. The bound is tested
// as data.size() > size - offset after checking offset <= size, so the test cannot overflow.
// Stored data shorter than the write is first grown with zeros.
bool SimDevice::Poke(uint16_t table, size_t offset, const std::vector<uint8_t>& data) {
    Impl::HostLock lock(*m);
    auto* t = m->FindTable(table);
    if (!t || table == kMT303 || offset > t->size || data.size() > t->size - offset)
        return false;
    if (t->data.size() < offset + data.size())
        t->data.resize(offset + data.size(), 0);
    std::memcpy(t->data.data() + offset, data.data(), data.size());
    return true;
}

bool SimDevice::AppendLogRecord(const uint8_t* record) {
    Impl::HostLock lock(*m);
    if (m->log.size() / kEventRecordBytes >= m->config.logCapacity)
        return false;
    m->log.insert(m->log.end(), record, record + kEventRecordBytes);
    return true;
}

// The device's work is brought up to its time first, so the change applies from now on only.
void SimDevice::SetCableConnected(bool connected) {
    Impl::HostLock lock(*m);
    m->Service(m->RequestNow());
    m->cableConnected = connected;
}

void SimDevice::SetTestLines(uint8_t lines) {
    Impl::HostLock lock(*m);
    m->Service(m->RequestNow());
    m->testLines = lines;
}

bool SimDevice::IsStreaming() const {
    Impl::HostLock lock(*m);
    return m->streaming;
}

uint64_t SimDevice::BlocksGenerated() const {
    Impl::HostLock lock(*m);
    return m->blocksMade;
}

bool SimDevice::IsTestRunning() const {
    Impl::HostLock lock(*m);
    return m->testRunning;
}

bool SimDevice::IsRebooting() const {
    Impl::HostLock lock(*m);
    return m->rebooting;
}

bool SimDevice::IsUpgrading() const {
    Impl::HostLock lock(*m);
    return m->upgrading;
}

// Copies kEventRecordBytes bytes per record; a trailing partial record is left out.
std::vector<std::array<uint8_t, 22>> SimDevice::LogRecords() {
    Impl::HostLock lock(*m);
    m->Service(m->RequestNow());
    std::vector<std::array<uint8_t, 22>> records(m->log.size() / kEventRecordBytes);
    for (size_t i = 0; i < records.size(); ++i)
        std::memcpy(records[i].data(), &m->log[i * kEventRecordBytes], kEventRecordBytes);
    return records;
}

uint64_t SimDevice::TestSamples() const {
    Impl::HostLock lock(*m);
    return m->engine.Samples();
}

// Falls back to the live MT304 bytes while testConfig is empty.
std::vector<uint8_t> SimDevice::TestConfigTable() const {
    Impl::HostLock lock(*m);
    return m->testConfig.empty() ? m->Data(kMT304) : m->testConfig;
}

SampleContext SimDevice::SignalContext(bool highRangeOnly) {
    Impl::HostLock lock(*m);
    return m->Context(highRangeOnly);
}

// Only a SyntheticSignal has a pulse schedule, so any other model gives an empty list.
std::vector<Pulse> SimDevice::ScheduledPulses(uint64_t from, uint64_t to) {
    Impl::HostLock lock(*m);
    const auto* synthetic = dynamic_cast<const SyntheticSignal*>(m->signal.get());
    return synthetic ? synthetic->Pulses(from, to) : std::vector<Pulse>();
}

// The model, context and configuration are copied under the lock, and the reference detector then
// runs without holding it.
std::vector<DetectedEvent> SimDevice::OracleEvents(uint64_t samples) {
    std::unique_ptr<SignalModel> model;
    SampleContext context;
    TestConfig config;
    {
        Impl::HostLock lock(*m);
        model = m->signal->NoiseFree();
        context = m->Context(false);
        config = TestConfig::FromTable(m->testConfig.empty() ? m->Data(kMT304).data() : m->testConfig.data());
    }
    return RunReferenceDetector(*model, context, config, samples);
}

// Returns a copy, so entries recorded later do not appear in it.
std::vector<TraceEntry> SimDevice::Trace() const {
    Impl::HostLock lock(*m);
    return std::vector<TraceEntry>(m->trace.begin(), m->trace.end());
}

void SimDevice::ClearTrace() {
    Impl::HostLock lock(*m);
    m->trace.clear();
}

void SimDevice::SetTraceSink(std::function<void(const TraceEntry&)> sink) {
    Impl::HostLock lock(*m);
    m->traceSink = std::move(sink);
}

}  // namespace sim
