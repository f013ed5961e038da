#include "sim/sim_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include <openssl/evp.h>

#include "device/crc16.h"
#include "device/firmware_key.h"
#include "remote_engine.h"
#include "sim/clock.h"
#include "sim/detector.h"
#include "sim/frame.h"
#include "sim/synthetic_signal.h"

namespace sim {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kBlockUs = 500;  // 500 samples at one per microsecond

enum class Access : uint8_t { ReadOnly, ReadWrite, WriteOnly };

struct Table {
    uint16_t number;
    uint32_t size;
    Access access;
    std::vector<uint8_t> data;
};

// Factory calibration errors, removed by calibration and restored by MF303.
constexpr double kFactoryOffsetNa = 30.0;
constexpr double kFactoryGain = 1.002;
// The voltage ranges read true from the factory (3300 mV is 2703 counts with word 1221); their
// calibration is accepted or rejected like the others and leaves them true.
constexpr double kFactoryVoltageGain = 1.0;

struct ProcedureShape {
    uint16_t number;
    uint16_t requestBytes;
    uint16_t responseBytes;
};

constexpr ProcedureShape kProcedures[] = {
    {kSF003, 0, 0}, {kMF111, 4, 0}, {kMF302, 5, 1}, {kMF303, 0, 0}, {kMF304, 1, 0},
    {kMF305, 5, 1}, {kMF306, 1, 0}, {kMF307, 1, 0}, {kMF500, 0, 0}, {kMF501, 0, 1},
};

enum class SegmentKind : uint8_t { Block, Reply, Garbage };

// A piece of the outgoing byte stream. A unit (one reply with its garbage or pieces, or one block
// with its stalled second half) starts with a segment whose startsUnit is true; units are never cut.
struct Segment {
    SegmentKind kind = SegmentKind::Reply;
    bool startsUnit = true;
    uint64_t readyUs = 0;
    size_t sent = 0;
    std::vector<uint8_t> bytes;
    size_t Left() const { return bytes.size() - sent; }
};

// What a request handler answers.
struct Answer {
    std::vector<uint8_t> payload;
    bool reply = true;
    uint64_t delayUs = 0;  // on top of the link latency
    bool isProcedure = false;
    enum class Stream : uint8_t { None, Stop, Start } stream = Stream::None;
};

void PutText(std::vector<uint8_t>& data, size_t offset, size_t field, const std::string& text) {
    const size_t n = std::min(field, text.size());
    std::memcpy(data.data() + offset, text.data(), n);
}

}  // namespace

struct SimDevice::Impl {
    explicit Impl(SimConfig c, std::unique_ptr<SignalModel> s)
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

    SimConfig config;
    std::unique_ptr<SignalModel> signal;
    SimClock clock;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 1;
    std::function<void(const TraceEntry&)> traceSink;

    // Link.
    bool linkOpen = false;
    LinkKind link = LinkKind::InProcess;
    bool closeRequested = false;
    bool usbRemoved = false;
    bool listed = true;

    // Incoming bytes not yet framed.
    std::vector<uint8_t> in;
    uint64_t lastInputUs = 0;
    uint32_t skippedBytes = 0;

    // Outgoing stream.
    std::deque<Segment> out;
    size_t blockBytesQueued = 0;  // unsent block bytes
    std::vector<std::vector<uint8_t>> pool;

    // Tables.
    std::vector<Table> tables;
    std::vector<uint8_t> log;  // records, 22 bytes each
    std::optional<uint32_t> logCountOverride;

    // Streaming.
    bool streaming = false;
    uint64_t transferStartUs = 0;
    uint64_t blocksMade = 0;
    int64_t blockTarget = -1;  // -1: until stopped
    bool highRangeOnly = false;
    std::vector<int32_t> counts;
    std::vector<uint16_t> words;

    // Test, calibration, clock of day.
    bool testRunning = false;
    uint64_t testStartUs = 0;
    RemoteEngine engine;
    uint64_t engineBlocks = 0;
    std::vector<int32_t> engineCounts;
    std::vector<uint16_t> engineWords;
    std::vector<uint8_t> testConfig;  // the snapshot of the last start (empty before the first)
    std::vector<uint8_t> testDescriptions = DefaultDescriptionTable();
    double offsetErrorNa = kFactoryOffsetNa;
    double gainCurrentLow = kFactoryGain;
    double gainCurrentHigh = kFactoryGain;
    double gainVoltageLow = kFactoryVoltageGain;
    double gainVoltageHigh = kFactoryVoltageGain;
    bool cableConnected = true;
    uint8_t testLines = 0;
    uint32_t timeOfDayBase = 0;
    uint64_t timeOfDaySetUs = 0;

    // Network.
    bool dhcpPending = false;
    uint64_t dhcpDoneUs = 0;

    // Firmware upgrade.
    bool upgrading = false;
    uint64_t imageNext = 0;
    uint64_t imageHighest = 0;
    bool imageContiguous = true;
    bool rebooting = false;
    uint64_t rebootUntilUs = 0;
    uint8_t nextMajor = 0;
    uint8_t nextMinor = 0;

    // Faults and trace.
    bool closeAfterReply = false;  // the reboot drops a TCP connection once the MF501 reply is out
    std::vector<FaultSpec> faults;
    uint64_t garbageState;
    std::deque<TraceEntry> trace;

    // ---------------------------------------------------------------------------------------
    Table* FindTable(uint16_t number) {
        for (auto& t : tables)
            if (t.number == number)
                return &t;
        return nullptr;
    }
    std::vector<uint8_t>& Data(uint16_t number) { return FindTable(number)->data; }

    void AddTable(uint16_t number, uint32_t size, Access access) {
        tables.push_back(Table{number, size, access, std::vector<uint8_t>(number == kMT500 ? 0 : size, 0)});
    }

    void PowerOnTables() {
        AddTable(kST001, 6, Access::ReadOnly);
        AddTable(kMT001, 64, Access::ReadOnly);
        AddTable(kMT100, 6, Access::ReadWrite);
        AddTable(kMT101, 89, Access::ReadWrite);
        AddTable(kMT102, 13, Access::ReadOnly);
        AddTable(kMT110, 17, Access::ReadWrite);
        AddTable(kMT111, 5, Access::ReadWrite);
        AddTable(kMT300, 128, Access::ReadWrite);
        AddTable(kMT301, 32, Access::ReadOnly);
        AddTable(kMT302, 312, Access::ReadOnly);
        AddTable(kMT303, 4, Access::ReadOnly);  // size follows the record count
        AddTable(kMT304, 348, Access::ReadWrite);
        AddTable(kMT305, 576, Access::ReadWrite);
        AddTable(kMT306, 32, Access::ReadWrite);
        AddTable(kMT401, 7, Access::ReadWrite);
        AddTable(kMT500, 1048576, Access::WriteOnly);

        auto& st = Data(kST001);
        st[0] = config.versionMajor;
        st[1] = config.versionMinor;

        auto& mt001 = Data(kMT001);
        PutText(mt001, 0, 16, config.serialNumber);
        PutText(mt001, 16, 16, config.fixtureName);

        auto& net = Data(kMT101);
        const uint8_t addr[12] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
        net[0] = 0;
        std::memcpy(&net[1], addr, 12);
        PutText(net, 13, 71, "kestrivane");
        PutLe16(&net[85], 80);
        PutLe16(&net[87], 8080);
        ApplyNetwork(0);

        auto& scales = Data(kMT301);
        PutLe16(&scales[10], config.currentWord);
        PutLe16(&scales[12], config.voltageWordLow);
        PutLe16(&scales[14], config.voltageWordHigh);

        Data(kMT304) = TestConfig::Defaults().ToTable();
        auto& names = Data(kMT305);
        names = DefaultDescriptionTable();
        if (config.testDescription) {
            std::fill(names.begin(), names.begin() + 64, 0);
            PutText(names, 0, 64, *config.testDescription);
        }
        for (size_t k = 0; k < config.categoryNames.size() && k < kMaxCategories; ++k) {
            std::fill(names.begin() + 64 + 32 * k, names.begin() + 96 + 32 * k, 0);
            PutText(names, 64 + 32 * k, 32, config.categoryNames[k]);
        }
    }

    // MT102 follows MT101 at once: static addresses are used as given; DHCP reports
    // "initialising" for dhcpMs, then a fixed lease.
    void ApplyNetwork(uint64_t now) {
        const auto& cfg = Data(kMT101);
        auto& status = Data(kMT102);
        std::fill(status.begin(), status.end(), 0);
        if (cfg[0] == 1) {
            status[0] = 1;
            dhcpPending = true;
            dhcpDoneUs = now + uint64_t(config.dhcpMs) * 1000;
        } else {
            dhcpPending = false;
            std::memcpy(&status[1], &cfg[1], 12);
        }
    }

    uint64_t LogCount() const {
        return logCountOverride ? *logCountOverride : log.size() / kEventRecordBytes;
    }
    uint64_t TableSize(const Table& t) const {
        return t.number == kMT303 ? 4 + kEventRecordBytes * LogCount() : t.size;
    }

    // The device state a sample sees; a Remote test always samples with auto-ranging (flag 0).
    SampleContext Context(bool highRange) {
        const auto& scales = Data(kMT301);
        SampleContext c;
        c.currentWord = GetLe16(&scales[10]);
        c.voltageWord = scales[16] ? GetLe16(&scales[14]) : GetLe16(&scales[12]);
        c.highRangeOnly = highRange;
        c.offsetErrorNa = offsetErrorNa;
        c.gainLow = gainCurrentLow;
        c.gainHigh = gainCurrentHigh;
        c.voltageGain = scales[16] ? gainVoltageHigh : gainVoltageLow;
        c.cableConnected = cableConnected;
        c.testLines = testLines;
        return c;
    }

    uint32_t DeviceSeconds(uint64_t now) const {
        return timeOfDayBase + static_cast<uint32_t>((now - timeOfDaySetUs) / 1000000);
    }

    size_t MaxReply() const { return link == LinkKind::Tcp ? kMaxReplyFrameTcp : kMaxReplyFrame; }

    // --- Trace -------------------------------------------------------------------------------
    void Record(const TraceEntry& e) {
        if (traceSink)
            traceSink(e);
        if (config.traceCapacity == 0)
            return;
        if (trace.size() >= config.traceCapacity)
            trace.pop_front();
        trace.push_back(e);
    }

    void RecordEvent(TraceKind kind, uint64_t now, uint32_t count = 0) {
        TraceEntry e;
        e.timeUs = now;
        e.kind = kind;
        e.skipped = count;
        Record(e);
    }

    // --- Output queue --------------------------------------------------------------------------
    std::vector<uint8_t> TakeBuffer() {
        if (pool.empty())
            return {};
        std::vector<uint8_t> b = std::move(pool.back());
        pool.pop_back();
        b.clear();
        return b;
    }
    void Recycle(std::vector<uint8_t>&& b) {
        if (pool.size() < 64)
            pool.push_back(std::move(b));
    }
    void PopFront() {
        Segment& s = out.front();
        if (s.kind == SegmentKind::Block)
            blockBytesQueued -= s.Left();
        Recycle(std::move(s.bytes));
        out.pop_front();
    }
    void EraseFrom(size_t pos) {
        while (out.size() > pos) {
            Segment& s = out.back();
            if (s.kind == SegmentKind::Block)
                blockBytesQueued -= s.Left();
            Recycle(std::move(s.bytes));
            out.pop_back();
        }
    }
    void ClearOutput() { EraseFrom(0); }

    // The bridge reset loses what already reached the bridge; what the device has not produced
    // yet (a delayed reply, the later pieces of a split one) still comes afterwards.
    void PurgeSent(uint64_t now) {
        std::deque<Segment> keep;
        for (auto& seg : out) {
            if (seg.readyUs > now) {
                keep.push_back(std::move(seg));
            } else {
                if (seg.kind == SegmentKind::Block)
                    blockBytesQueued -= seg.Left();
                Recycle(std::move(seg.bytes));
            }
        }
        out.swap(keep);
    }

    bool ReplyPending() const {
        for (const auto& s : out)
            if (s.kind != SegmentKind::Block)
                return true;
        return false;
    }

    // Where a reply goes: after the unit the host is in the middle of, after every earlier reply,
    // and after the whole blocks that are already in flight.
    size_t ReplyPosition() const {
        size_t pos = 0;
        if (!out.empty() && (out[0].sent > 0 || !out[0].startsUnit)) {
            pos = 1;
            while (pos < out.size() && !out[pos].startsUnit)
                ++pos;
        }
        for (size_t i = out.size(); i > pos; --i)
            if (out[i - 1].kind != SegmentKind::Block) {
                pos = i;
                break;
            }
        size_t used = 0;
        for (size_t i = 0; i < pos; ++i)
            used += out[i].Left();
        while (pos < out.size()) {
            size_t end = pos + 1, bytes = out[pos].Left();
            while (end < out.size() && !out[end].startsUnit)
                bytes += out[end++].Left();
            if (used + bytes > config.fifoInFlightBytes)
                break;
            used += bytes;
            pos = end;
        }
        return pos;
    }

    void Insert(size_t pos, Segment&& s) {
        if (s.kind == SegmentKind::Block)
            blockBytesQueued += s.Left();
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), std::move(s));
    }

    void Notify() {
        cv.notify_all();
        for (auto& l : listeners)
            l.second();
    }

    // --- Streaming ----------------------------------------------------------------------------
    void StartTransfer(uint64_t now, uint8_t flag, int32_t count) {
        streaming = true;
        transferStartUs = now;
        blocksMade = 0;
        blockTarget = count > 0 ? count : -1;
        highRangeOnly = flag == 1;
    }

    // A stop (or a new start) keeps the unit in progress and the blocks in flight, drops the rest.
    void TrimForStop() { EraseFrom(ReplyPosition()); }

    FaultSpec* TakeFault(FaultKind kind) {
        for (auto& f : faults)
            if (f.kind == kind && f.times > 0)
                return &f;
        return nullptr;
    }
    void Spend(FaultSpec* f) {
        if (--f->times == 0)
            faults.erase(faults.begin() + (f - faults.data()));
    }

    void MakeBlock(uint64_t now, uint64_t readyUs) {
        const uint64_t index = blocksMade++;
        if (blockTarget >= 0 && blocksMade >= uint64_t(blockTarget))
            streaming = false;
        if (config.pacing == Pacing::RealTime && config.overflow &&
            blockBytesQueued + kBlockBytes > config.fifoBytes)
            return;  // the device FIFO is full: the block is lost whole
        signal->Generate(index * kBlockSamples, kBlockSamples, Context(highRangeOnly), counts.data(),
                         words.data());
        Segment s;
        s.kind = SegmentKind::Block;
        s.readyUs = readyUs;
        s.bytes = TakeBuffer();
        s.bytes.resize(kBlockBytes);
        EncodeBlock(s.bytes.data(), static_cast<uint32_t>(index & 0xFFFFFF), counts.data(), words.data());
        if (FaultSpec* f = TakeFault(FaultKind::BadMarker)) {
            s.bytes[0] = 0xB4;
            PutLe16(&s.bytes[kBlockSumOffset], BlockSum(s.bytes.data()));
            Spend(f);
        }
        if (FaultSpec* f = TakeFault(FaultKind::SwappedSum)) {
            std::swap(s.bytes[kBlockSumOffset], s.bytes[kBlockSumOffset + 1]);
            Spend(f);
        }
        if (FaultSpec* f = TakeFault(FaultKind::StallMidBlock)) {
            Segment second;
            second.kind = SegmentKind::Block;
            second.startsUnit = false;
            second.readyUs = std::max(readyUs, now) + uint64_t(f->delayMs) * 1000;
            second.bytes.assign(s.bytes.begin() + kBlockBytes / 2, s.bytes.end());
            s.bytes.resize(kBlockBytes / 2);
            Spend(f);
            Insert(out.size(), std::move(s));
            Insert(out.size(), std::move(second));
            return;
        }
        Insert(out.size(), std::move(s));
    }

    // Fast pacing: keep a window of blocks ready ahead of the host.
    bool FillFast(uint64_t now) {
        bool made = false;
        while (streaming && config.pacing == Pacing::Fast && blockBytesQueued < config.fastWindowBytes) {
            MakeBlock(now, now);
            made = true;
        }
        return made;
    }

    // Brings the device up to the clock: real-time blocks, timers, the end of a reboot.
    void Service(uint64_t now) {
        bool changed = false;
        while (streaming && config.pacing == Pacing::RealTime) {
            const uint64_t due = transferStartUs + (blocksMade + 1) * kBlockUs;
            if (due > now)
                break;
            MakeBlock(now, due);
            changed = true;
        }
        changed |= FillFast(now);
        if (dhcpPending && now >= dhcpDoneUs) {
            dhcpPending = false;
            auto& status = Data(kMT102);
            const uint8_t lease[13] = {2, 192, 168, 1, 57, 255, 255, 255, 0, 192, 168, 1, 1};
            std::memcpy(status.data(), lease, 13);
        }
        if (testRunning)
            RunEngine(now);
        if (rebooting && now >= rebootUntilUs) {
            FinishReboot(rebootUntilUs);
            changed = true;
        }
        if (changed)
            Notify();
    }

    // The test engine takes one 1000-sample block per millisecond of the test. With the manual
    // clock it catches up at once; on a running clock at most one second of signal per call, so
    // a clock faster than the engine delays the test's results, never a reply.
    void RunEngine(uint64_t now) {
        const SampleContext context = Context(false);
        uint64_t budget = clock.Mode() == ClockMode::Manual ? UINT64_MAX : 1000;
        while (budget-- > 0 && testStartUs + (engineBlocks + 1) * 1000 <= now) {
            signal->Generate(engineBlocks * RemoteEngine::kBlockSamples, RemoteEngine::kBlockSamples, context,
                             engineCounts.data(), engineWords.data());
            engine.ProcessBlock(engineCounts.data(), engineWords.data());
            ++engineBlocks;
        }
    }

    // The device comes back from a firmware reboot: the new version; status and log cleared;
    // the volatile tables and the clock as at power-on. MT101, MT110, MT304, MT305 and the
    // calibration are kept.
    void FinishReboot(uint64_t at) {
        rebooting = false;
        auto& st = Data(kST001);
        st[0] = nextMajor;
        st[1] = nextMinor;
        std::fill(Data(kMT302).begin(), Data(kMT302).end(), 0);
        log.clear();
        for (uint16_t t : {kMT100, kMT111, kMT300, kMT306, kMT401}) {
            auto& d = Data(t);
            std::fill(d.begin(), d.end(), 0);
        }
        Data(kMT301)[16] = 0;
        timeOfDayBase = 0;
        timeOfDaySetUs = at;
        ApplyNetwork(at);
    }

    uint64_t NextEventUs(uint64_t now) const {
        uint64_t next = kNever;
        for (const auto& s : out)
            if (s.Left() > 0) {
                if (s.readyUs > now)
                    next = s.readyUs;
                break;
            }
        if (streaming && config.pacing == Pacing::RealTime)
            next = std::min(next, transferStartUs + (blocksMade + 1) * kBlockUs);
        if (dhcpPending)
            next = std::min(next, dhcpDoneUs);
        if (rebooting)
            next = std::min(next, rebootUntilUs);
        if (testRunning)
            next = std::min(next, testStartUs + ((now - testStartUs) / 1000000 + 1) * 1000000);
        return next;
    }

    size_t Pull(uint8_t* dst, size_t max) {
        const uint64_t now = clock.NowUs();
        Service(now);
        size_t got = 0;
        while (got < max) {
            if (out.empty() && !FillFast(now))
                break;
            Segment& s = out.front();
            if (s.readyUs > now)
                break;
            const size_t n = std::min(max - got, s.Left());
            std::memcpy(dst + got, s.bytes.data() + s.sent, n);
            s.sent += n;
            got += n;
            if (s.kind == SegmentKind::Block)
                blockBytesQueued -= n;
            if (s.Left() == 0)
                PopFront();
        }
        FillFast(now);
        return got;
    }

    size_t Ready() {
        const uint64_t now = clock.NowUs();
        Service(now);
        size_t n = 0;
        for (const auto& s : out) {
            if (s.readyUs > now)
                break;
            n += s.Left();
        }
        return n;
    }

    // --- Replies -------------------------------------------------------------------------------
    uint8_t GarbageByte() {
        garbageState = SplitMix64(garbageState);
        const uint8_t b = static_cast<uint8_t>(garbageState);
        return b == kStartByte ? 0x55 : b;
    }

    FaultSpec* ReplyFault(const TraceEntry& e) {
        for (auto& f : faults) {
            if (f.times == 0)
                continue;
            switch (f.kind) {
                case FaultKind::NoReply:
                case FaultKind::SplitReply:
                case FaultKind::WrongCrc:
                case FaultKind::SwappedCrc:
                case FaultKind::GarbageBefore:
                case FaultKind::GarbageThenSilence:
                case FaultKind::CutReply:
                case FaultKind::ZeroLength:
                case FaultKind::ResponseCode:
                case FaultKind::TcpClose:
                    break;
                case FaultKind::ProcResult:
                case FaultKind::ProcShortLength:
                case FaultKind::ProcCountMismatch:
                    if (e.kind != TraceKind::Procedure || e.responseCode != kResponseOk)
                        continue;
                    break;
                default:
                    continue;
            }
            const bool kindMatches = f.match == Match::Any ||
                                     (f.match == Match::Read && e.kind == TraceKind::Read) ||
                                     (f.match == Match::Write && e.kind == TraceKind::Write) ||
                                     (f.match == Match::Procedure && e.kind == TraceKind::Procedure);
            if (!kindMatches || (f.match != Match::Any && f.number != 0 && f.number != e.number))
                continue;
            if (f.skip > 0) {
                --f.skip;
                continue;
            }
            return &f;
        }
        return nullptr;
    }

    // Queues the answer's frame at the reply position, with any armed reply fault applied.
    void QueueReply(uint64_t now, Answer& a, TraceEntry& e) {
        std::vector<uint8_t>& payload = a.payload;
        FaultSpec* fault = ReplyFault(e);
        FaultKind kind = fault ? fault->kind : FaultKind::None;
        uint32_t param = fault ? fault->param : 0;
        uint32_t delayMs = fault ? fault->delayMs : 0;
        if (fault) {
            e.fault = kind;
            Spend(fault);
        }
        switch (kind) {
            case FaultKind::ProcResult:
                payload.resize(7);
                payload[6] = static_cast<uint8_t>(param ? param : kResultBadRequest);
                PutBe16(&payload[1], 4);
                break;
            case FaultKind::ProcShortLength:
                payload.resize(6);
                PutBe16(&payload[1], 3);
                break;
            case FaultKind::ProcCountMismatch:
                PutBe16(&payload[1], static_cast<uint16_t>(payload.size() - 2));
                break;
            case FaultKind::ZeroLength:
                payload.clear();
                break;
            case FaultKind::ResponseCode:
                payload.assign(1, static_cast<uint8_t>(param));
                break;
            default:
                break;
        }
        if (kind == FaultKind::NoReply)
            return;
        if (kind == FaultKind::TcpClose) {
            closeRequested = true;
            return;
        }
        const uint64_t ready = now + config.latencyUs[size_t(link)] + a.delayUs;
        const size_t pos = ReplyPosition();
        std::vector<Segment> segs;
        if (kind == FaultKind::GarbageBefore || kind == FaultKind::GarbageThenSilence) {
            Segment g;
            g.kind = SegmentKind::Garbage;
            g.readyUs = ready;
            g.bytes.resize(param ? param : 2);
            for (auto& b : g.bytes)
                b = GarbageByte();
            segs.push_back(std::move(g));
        }
        if (kind != FaultKind::GarbageThenSilence) {
            std::vector<uint8_t> frame = TakeBuffer();
            AppendFrame(frame, payload.data(), payload.size());
            const size_t n = frame.size();
            if (kind == FaultKind::WrongCrc)
                PutBe16(&frame[n - 2], static_cast<uint16_t>(GetBe16(&frame[n - 2]) + 1));
            if (kind == FaultKind::SwappedCrc)
                std::swap(frame[n - 2], frame[n - 1]);
            if (kind == FaultKind::CutReply)
                frame.resize(std::min<size_t>(param ? param : n / 2, n - 1));
            size_t pieces = kind == FaultKind::SplitReply ? std::max<uint32_t>(param, 2) : 1;
            pieces = std::min(pieces, frame.size());
            const size_t each = frame.size() / pieces;
            for (size_t i = 0; i < pieces; ++i) {
                Segment s;
                s.kind = SegmentKind::Reply;
                s.startsUnit = segs.empty();
                s.readyUs = ready + uint64_t(i) * delayMs * 1000;
                const size_t from = i * each, to = i + 1 == pieces ? frame.size() : from + each;
                s.bytes.assign(frame.begin() + from, frame.begin() + to);
                segs.push_back(std::move(s));
            }
            Recycle(std::move(frame));
        }
        e.replied = true;
        e.replyUs = ready;
        size_t at = pos;
        for (auto& s : segs)
            Insert(at++, std::move(s));
    }

    // --- Request handling --------------------------------------------------------------------
    void HandleFrame(const uint8_t* p, size_t length, uint64_t now) {
        TraceEntry e;
        e.timeUs = now;
        e.skipped = skippedBytes;
        if (skippedBytes)
            e.flags |= kFlagSkippedBytes;
        skippedBytes = 0;
        if (ReplyPending())
            e.flags |= kFlagReplyNotDrained;

        Answer a;
        const uint8_t service = length ? p[0] : 0;
        if (length == 0) {
            e.kind = TraceKind::Unknown;
            e.flags |= kFlagWrongLength;
            a.payload = {kResponseMalformed};
        } else if (service == kServiceRead) {
            e.kind = TraceKind::Read;
            if (length >= 9) {
                e.number = GetBe16(p + 1);
                e.offset = GetBe32(p + 3);
                e.count = GetBe16(p + 7);
            }
            if (length != 9) {
                e.flags |= kFlagWrongLength;
                a.payload = {kResponseMalformed};
            } else {
                DoRead(e, a);
            }
        } else if (service == kServiceWrite) {
            e.kind = TraceKind::Write;
            if (length >= 9) {
                e.number = GetBe16(p + 1);
                e.offset = GetBe32(p + 3);
                e.count = GetBe16(p + 7);
            }
            if (length < 9 || length != 9 + size_t(e.count)) {
                e.flags |= kFlagWrongLength;
                a.payload = {kResponseMalformed};
            } else {
                DoWrite(e, p + 9, now, a);
            }
        } else if (service == kServiceProcedure) {
            e.kind = TraceKind::Procedure;
            a.isProcedure = true;
            if (length >= 8) {
                e.number = GetBe16(p + 5);
                e.count = static_cast<uint32_t>(length - 8);
                e.argLength = static_cast<uint8_t>(std::min<size_t>(8, e.count));
                std::memcpy(e.args.data(), p + 8, e.argLength);
            }
            if (length < 8) {
                e.flags |= kFlagWrongLength;
                a.payload = {kResponseMalformed};
            } else if (GetBe16(p + 1) != kProcedureTable) {
                e.flags |= kFlagTableNot7;
                a.payload = {kResponseMalformed};
            } else if (GetBe16(p + 3) != length - 5) {
                e.flags |= kFlagWrongLength;
                a.payload = {kResponseMalformed};
            } else {
                const bool isStop = e.number == kMF305 && e.count == 5 && p[8] == 0 && GetLe32(p + 9) == 0;
                if (isStop) {
                    if (FaultSpec* f = TakeFault(FaultKind::StopLost)) {
                        Spend(f);
                        e.flags |= kFlagStopLost;
                        e.fault = FaultKind::StopLost;
                        e.responseCode = 0;
                        Record(e);
                        return;
                    }
                }
                DoProcedure(e, p[7], p + 8, e.count, now, a);
            }
        } else {
            e.kind = TraceKind::Unknown;
            e.number = service;
            a.payload = {kResponseUnsupported};
        }
        e.responseCode = a.payload.empty() ? 0 : a.payload[0];
        const bool blocksFlowing = streaming || blockBytesQueued > 0;
        if (blocksFlowing && a.stream != Answer::Stream::Stop)
            e.flags |= kFlagDuringStreaming;

        if (a.stream != Answer::Stream::None)
            TrimForStop();
        if (a.reply)
            QueueReply(now, a, e);
        if (a.stream == Answer::Stream::Start)
            StartTransfer(now, p[8], static_cast<int32_t>(GetLe32(p + 9)));
        Record(e);
        Service(now);
        Notify();
    }

    void DoRead(TraceEntry& e, Answer& a) {
        Table* t = FindTable(static_cast<uint16_t>(e.number));
        if (!t) {
            a.payload = {kResponseUnsupported};
            return;
        }
        const uint64_t size = TableSize(*t);
        if (uint64_t(e.offset) + e.count > size || 12 + size_t(e.count) > MaxReply()) {
            a.payload = {kResponseRange};
            return;
        }
        a.payload.assign(3 + size_t(e.count), 0);
        PutBe16(&a.payload[1], static_cast<uint16_t>(e.count));
        uint8_t* dst = &a.payload[3];
        if (t->number == kMT303) {
            uint8_t head[4];
            PutLe32(head, static_cast<uint32_t>(LogCount()));
            for (uint32_t i = 0; i < e.count; ++i) {
                const uint64_t at = uint64_t(e.offset) + i;
                if (at < 4)
                    dst[i] = head[at];
                else if (at - 4 < log.size())
                    dst[i] = log[at - 4];
            }
        } else if (t->access != Access::WriteOnly) {
            std::memcpy(dst, t->data.data() + e.offset, e.count);
        }
    }

    void DoWrite(TraceEntry& e, const uint8_t* data, uint64_t now, Answer& a) {
        Table* t = FindTable(static_cast<uint16_t>(e.number));
        if (!t) {
            a.payload = {kResponseUnsupported};
            return;
        }
        const uint64_t end = uint64_t(e.offset) + e.count;
        if (t->number == kMT500) {
            if (!upgrading) {
                a.payload = {kResponseBusy};
                return;
            }
            if (end > t->size) {
                a.payload = {kResponseRange};
                return;
            }
            if (t->data.size() < end)
                t->data.resize(end, 0);
            std::memcpy(t->data.data() + e.offset, data, e.count);
            if (e.offset != imageNext)
                imageContiguous = false;
            imageNext = std::max(imageNext, end);
            imageHighest = std::max(imageHighest, end);
            a.payload = {kResponseOk};
            return;
        }
        if (t->access == Access::ReadOnly || end > TableSize(*t)) {
            a.payload = {kResponseRange};
            return;
        }
        if (t->number == kMT304 && config.strictConfig) {
            std::vector<uint8_t> next = t->data;
            std::memcpy(next.data() + e.offset, data, e.count);
            if (int32_t(GetLe32(&next[4])) >= int32_t(GetLe32(&next[0])) || next[24] > 16) {
                a.payload = {kResponseRange};
                return;
            }
        }
        std::memcpy(t->data.data() + e.offset, data, e.count);
        if (t->number == kMT101)
            ApplyNetwork(now);
        a.payload = {kResponseOk};
    }

    void DoProcedure(TraceEntry& e, uint8_t sequence, const uint8_t* req, size_t r, uint64_t now, Answer& a) {
        const ProcedureShape* shape = nullptr;
        for (const auto& s : kProcedures)
            if (s.number == e.number)
                shape = &s;
        uint8_t result = kResultOk;
        std::vector<uint8_t> response;
        if (!shape) {
            result = kResultUnknown;
        } else if (r != shape->requestBytes) {
            result = kResultBadRequest;
        } else {
            result = RunProcedure(e.number, req, now, response, a);
        }
        if (result == kResultOk && shape && response.size() != shape->responseBytes)
            response.resize(shape->responseBytes, 0);
        if (result != kResultOk)
            response.clear();
        if (!response.empty())
            e.status = response[0];
        e.resultCode = result;
        a.payload.assign(7, 0);
        PutBe16(&a.payload[1], static_cast<uint16_t>(4 + response.size()));
        PutBe16(&a.payload[3], static_cast<uint16_t>(e.number));
        a.payload[5] = sequence;
        a.payload[6] = result;
        a.payload.insert(a.payload.end(), response.begin(), response.end());
    }

    uint8_t RunProcedure(uint16_t number, const uint8_t* req, uint64_t now, std::vector<uint8_t>& response,
                         Answer& a) {
        switch (number) {
            case kSF003:
            case kMF306:
                return kResultOk;
            case kMF111:
                timeOfDayBase = GetLe32(req);
                timeOfDaySetUs = now;
                return kResultOk;
            case kMF302:
                response.push_back(Calibrate(req[0], static_cast<int32_t>(GetLe32(req + 1))));
                return kResultOk;
            case kMF303:
                // The factory calibration, errors and all.
                offsetErrorNa = kFactoryOffsetNa;
                gainCurrentLow = gainCurrentHigh = kFactoryGain;
                gainVoltageLow = gainVoltageHigh = kFactoryVoltageGain;
                return kResultOk;
            case kMF304:
                if (req[0] == 0) {
                    if (streaming)
                        return kResultConflict;
                    StartTest(now);
                } else if (testRunning) {
                    testRunning = false;
                    engine.Stop();
                }
                return kResultOk;
            case kMF305: {
                const int32_t count = static_cast<int32_t>(GetLe32(req + 1));
                if (count == 0) {
                    streaming = false;
                    a.stream = Answer::Stream::Stop;
                    response.push_back(0);
                } else if (testRunning) {
                    response.push_back(1);
                } else {
                    a.stream = Answer::Stream::Start;
                    response.push_back(0);
                }
                return kResultOk;
            }
            case kMF307:
                Data(kMT301)[16] = req[0] != 0 ? 1 : 0;
                return kResultOk;
            case kMF500: {
                if (testRunning || streaming)
                    return kResultConflict;
                upgrading = true;
                Data(kMT500).clear();
                imageNext = imageHighest = 0;
                imageContiguous = true;
                a.delayUs = uint64_t(config.eraseMs) * 1000;
                return kResultOk;
            }
            case kMF501:
                response.push_back(FinishUpgrade(now));
                return kResultOk;
        }
        return kResultUnknown;
    }

    // MF302. Status 1 accepted, 0 rejected. Accepting removes that range's error: the offset
    // error, or the range's gain error (back to 1).
    uint8_t Calibrate(uint8_t sub, int32_t value) {
        if (streaming)
            return 0;
        double* gain = nullptr;
        int64_t low = 0, high = 0;  // the default acceptance range of the reference value
        switch (sub) {
            case 0:
                break;
            case 1:
                gain = &gainCurrentLow, low = 10000, high = 2000000;
                break;
            case 3:
                gain = &gainCurrentHigh, low = 1000000, high = 2000000000;
                break;
            case 4:
                gain = &gainVoltageLow, low = 100000, high = 5000000;
                break;
            case 5:
                gain = &gainVoltageHigh, low = 100000, high = 10000000;
                break;
            default:
                return 0;  // 2 and above 5 are no calibration
        }
        bool accept = false;
        switch (config.calibration) {
            case CalibrationPolicy::AcceptAll:
                accept = true;
                break;
            case CalibrationPolicy::RejectAll:
                accept = false;
                break;
            case CalibrationPolicy::Ranges:
                accept = sub == 0 ? !cableConnected : value >= low && value <= high;
                break;
            case CalibrationPolicy::Reference: {
                // The reading of the reference must be within 5 % of the value the host says.
                if (sub == 0) {
                    accept = !cableConnected;
                    break;
                }
                const double reference = config.calibrationReference[sub];
                accept = value > 0 && std::fabs(double(value) - reference) <= 0.05 * reference;
                break;
            }
        }
        if (!accept)
            return 0;
        if (gain)
            *gain = 1.0;
        else
            offsetErrorNa = 0;
        return 1;
    }

    // MF304 start (also a restart): log and status erased, the configuration taken as it is now.
    void StartTest(uint64_t now) {
        log.clear();
        testConfig = Data(kMT304);
        testDescriptions = Data(kMT305);
        const auto& scales = Data(kMT301);
        const uint16_t voltageWord = scales[16] ? GetLe16(&scales[14]) : GetLe16(&scales[12]);
        engine.Start(testConfig.data(), GetLe16(&scales[10]), voltageWord, DeviceSeconds(now), &log,
                     config.logCapacity, Data(kMT302).data());
        engineBlocks = 0;
        testRunning = true;
        testStartUs = now;
    }

    // Structural check of the uploaded image: u32 length L at 0, L + 16 bytes written
    // contiguously from 0, L a multiple of 16. Then, unless switched off, the full check the
    // programs make: the body (16..L) decrypted with AES-128-CBC under the firmware key, the IV
    // at L, must give the Crc16 at offset 4. Status 0 accepted, 1 invalid, 2 no upgrade begun.
    uint8_t FinishUpgrade(uint64_t now) {
        if (!upgrading)
            return 2;
        upgrading = false;
        const auto& image = Data(kMT500);
        if (image.size() < 32 || !imageContiguous)
            return 1;
        const uint64_t l = GetLe32(image.data());
        if (l < 16 || l % 16 != 0 || imageHighest != l + 16 || image.size() < l + 16)
            return 1;
        if (config.fullImageCheck && !BodyChecksOut(image, static_cast<size_t>(l)))
            return 1;
        const auto& st = Data(kST001);
        nextMajor = image[6];
        nextMinor = image[7];
        if (nextMajor == 0 && nextMinor == 0) {
            nextMajor = st[0];
            nextMinor = static_cast<uint8_t>(st[1] + 1);
        }
        // The device restarts: whatever ran stops, and a TCP connection drops once this reply
        // is out (USB and serial stay open: the bridge chip is not reset).
        rebooting = true;
        rebootUntilUs = now + uint64_t(config.rebootMs) * 1000;
        if (testRunning) {
            testRunning = false;
            engine.Stop();
        }
        streaming = false;
        closeAfterReply = link == LinkKind::Tcp;
        return 0;
    }

    bool BodyChecksOut(const std::vector<uint8_t>& image, size_t l) const {
        const std::array<uint8_t, 16> key = config.firmwareKey ? *config.firmwareKey : LoadFirmwareKey();
        const size_t bodyBytes = l - 16;
        std::vector<uint8_t> plain(bodyBytes + 16);
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0, last = 0;
        const bool ok =
            context && EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), &image[l]) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_DecryptUpdate(context, plain.data(), &written, &image[16], static_cast<int>(bodyBytes)) ==
                1 &&
            EVP_DecryptFinal_ex(context, plain.data() + written, &last) == 1;
        EVP_CIPHER_CTX_free(context);
        return ok && size_t(written + last) == bodyBytes &&
               Crc16(plain.data(), bodyBytes, 0xFFFF) == GetLe16(&image[4]);
    }

    // --- Incoming bytes ------------------------------------------------------------------------
    void Receive(const uint8_t* data, size_t length) {
        const uint64_t now = clock.NowUs();
        Service(now);
        if (rebooting) {
            RecordEvent(TraceKind::Dropped, now, static_cast<uint32_t>(length));
            return;
        }
        if (!in.empty() && now - lastInputUs > uint64_t(config.frameGapMs) * 1000) {
            RecordEvent(TraceKind::Dropped, now, static_cast<uint32_t>(in.size()));
            in.clear();
        }
        lastInputUs = now;
        in.insert(in.end(), data, data + length);
        size_t at = 0;
        while (true) {
            size_t start = at;
            while (start < in.size() && in[start] != kStartByte)
                ++start;
            skippedBytes += static_cast<uint32_t>(start - at);
            at = start;
            if (in.size() - at < 7)
                break;
            const size_t l = GetBe16(&in[at + 5]);
            const size_t total = l + kFrameOverhead;
            if (in.size() - at < total)
                break;
            const uint8_t* f = &in[at];
            if (GetBe16(f + 7 + l) != FrameCrc(f, l)) {
                TraceEntry e;
                e.timeUs = now;
                e.kind = TraceKind::BadCrc;
                e.flags = kFlagCrcError;
                e.skipped = skippedBytes;
                skippedBytes = 0;
                if (l >= 1) {
                    e.number = l >= 3 ? GetBe16(f + 8) : 0;
                }
                Record(e);
            } else if (total > kMaxRequestFrame) {
                TraceEntry e;
                e.timeUs = now;
                e.kind = TraceKind::TooLarge;
                e.count = static_cast<uint32_t>(l);
                Answer a;
                a.payload = {kResponseRange};
                e.responseCode = kResponseRange;
                QueueReply(now, a, e);
                Record(e);
                Notify();
            } else {
                HandleFrame(f + 7, l, now);
            }
            at += total;
            if (rebooting) {
                at = in.size();  // the rest is lost with the reboot
                break;
            }
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

// ---------------------------------------------------------------------------------------------

SimDevice::SimDevice(SimConfig config, std::unique_ptr<SignalModel> signal)
    : m(std::make_unique<Impl>(std::move(config), std::move(signal))) {}

SimDevice::~SimDevice() = default;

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
    std::unique_lock<std::mutex> lock(m->mutex);
    size_t got = 0;
    while (true) {
        got += m->Pull(dst + got, max - got);
        if (got == max || (!waitForAll && got > 0))
            return got;
        const auto now = Steady::now();
        if (now >= deadline)
            return got;
        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        const uint64_t hint = m->clock.WallDelayUntil(m->NextEventUs(m->clock.NowUs()));
        if (hint < uint64_t(wait.count()))
            wait = std::chrono::microseconds(std::max<uint64_t>(hint, 50));
        m->cv.wait_for(lock, wait);
    }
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
    m->Service(now);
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
    m->Service(now);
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
    m->Service(now);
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
    Table* t = m->FindTable(table);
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
    Table* t = m->FindTable(table);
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
