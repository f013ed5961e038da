// The simulated device's replies: where a reply goes in its link's outgoing stream and the reply
// faults.
#include "sim_device_impl.h"

#include <algorithm>

#include "sim/frame.h"

namespace sim {

// Advances the SplitMix64 state and takes its low byte; the start byte is replaced by 0x55, so
// garbage never carries it.
uint8_t SimDevice::Impl::GarbageByte() {
    garbageState = SplitMix64(garbageState);
    const uint8_t b = static_cast<uint8_t>(garbageState);
    return b == kStartByte ? 0x55 : b;
}

// Returns the first armed fault (times not 0) of a reply kind that matches the exchange; the
// procedure faults match only a procedure whose response code is OK. Match::Any ignores the
// number, and number 0 matches any. Each matching exchange spends one skip, so skip 2 fires on the
// third; while one fault is skipping, a later fault may still match.
FaultSpec* SimDevice::Impl::ReplyFault(const TraceEntry& e, bool spendSkips) {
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
            if (spendSkips)
                --f.skip;
            continue;
        }
        return &f;
    }
    return nullptr;
}

const FaultSpec* SimDevice::Impl::Refusal(const TraceEntry& e) {
    // Looks ahead without spending skips, so the QueueReply that follows makes the counting call
    // and finds the same fault.
    const FaultSpec* f = ReplyFault(e, false);
    if (!f)
        return nullptr;
    const bool refused =
        f->kind == FaultKind::ProcResult || (f->kind == FaultKind::ResponseCode && f->param != kResponseOk);
    return refused ? f : nullptr;
}

void SimDevice::Impl::QueueReply(LinkState& l, uint64_t now, Answer& a, TraceEntry& e) {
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
        // These faults rewrite the big-endian 16-bit field at payload offset 1. ProcResult cuts
        // the payload to 7 bytes with the result at byte 6 and the field set to 4. ProcShortLength
        // cuts it to 6 bytes with the field set to 3. ProcCountMismatch sets the field to the
        // payload size minus 2.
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
    // With no reply, e.replied stays false; TcpClose queues nothing and asks for the connection to
    // be dropped instead.
    if (kind == FaultKind::NoReply)
        return;
    if (kind == FaultKind::TcpClose) {
        l.closeRequested = true;
        return;
    }
    // The position is taken once, before anything is inserted, and every segment of this reply
    // shares one ready time plus any split delay.
    const uint64_t ready = now + config.latencyUs[size_t(l.kind)] + a.delayUs;
    const size_t pos = ReplyPosition(l);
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
    // GarbageThenSilence queues the garbage alone, yet the exchange still counts as replied.
    if (kind != FaultKind::GarbageThenSilence) {
        std::vector<uint8_t> frame = TakeBuffer();
        AppendFrame(frame, payload.data(), payload.size());
        const size_t n = frame.size();
        if (kind == FaultKind::WrongCrc)
            PutBe16(&frame[n - 2], static_cast<uint16_t>(GetBe16(&frame[n - 2]) + 1));
        if (kind == FaultKind::SwappedCrc)
            std::swap(frame[n - 2], frame[n - 1]);
        // Keeps param bytes or half the frame, never more than n - 1: a 20-byte frame keeps 10
        // with param 0 and 19 with param 50.
        if (kind == FaultKind::CutReply)
            frame.resize(std::min<size_t>(param ? param : n / 2, n - 1));
        // There are at least 2 pieces and at most one per byte, with the last taking the
        // remainder: 10 bytes in 3 pieces are 3, 3 and 4, ready at ready, ready plus delayMs and
        // ready plus twice delayMs.
        size_t pieces = kind == FaultKind::SplitReply ? std::max<uint32_t>(param, 2) : 1;
        pieces = std::min(pieces, frame.size());
        const size_t each = frame.size() / pieces;
        for (size_t i = 0; i < pieces; ++i) {
            Segment s;
            s.kind = SegmentKind::Reply;
            // Only the first segment starts the unit, so garbage and all pieces go out together
            // and ReplyPosition never puts anything between them.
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
        Insert(l, at++, std::move(s));
}

}  // namespace sim
