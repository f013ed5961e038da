// The simulated device's incoming bytes: framing, then the dispatch of reads, writes and procedure
// calls.
#include "sim_device_impl.h"

#include <algorithm>
#include <cstring>

#include "sim/frame.h"

namespace sim {

namespace {

// Fixed byte counts for one procedure: how many argument bytes a request must carry and how many
// response bytes a successful call returns. DoProcedure rejects any other argument count and pads
// or cuts the response to the listed size.
struct ProcedureShape {
    uint16_t number;
    uint16_t requestBytes;
    uint16_t responseBytes;
};

// Procedure numbers missing from this table are answered with kResultUnknown. DoProcedure scans
// every entry without stopping, so if a number were listed twice the later entry would win.
constexpr ProcedureShape kProcedures[] = {
    {kSF003, 0, 0}, {kMF111, 4, 0}, {kMF302, 5, 1}, {kMF303, 0, 0}, {kMF304, 1, 0},
    {kMF305, 5, 1}, {kMF306, 1, 0}, {kMF307, 1, 0}, {kMF500, 0, 0}, {kMF501, 0, 1},
};

}  // namespace

// Handles one payload that Receive has already checked against its CRC, with p pointing just past
// the 7-byte frame header. The first byte selects the service and fills the answer. After that the
// order is fixed: trim any stream, queue the reply, start a transfer, record the trace, then
// Service and Notify.
void SimDevice::Impl::HandleFrame(LinkState& l, const uint8_t* p, size_t length, uint64_t now) {
    TraceEntry e;
    e.timeUs = now;
    e.link = l.kind;
    // Bytes that Receive skipped while hunting for a start byte are charged to this frame's trace
    // entry, and the count restarts from zero.
    e.skipped = l.skippedBytes;
    if (l.skippedBytes)
        e.flags |= kFlagSkippedBytes;
    l.skippedBytes = 0;
    if (ReplyPending(l))
        e.flags |= kFlagReplyNotDrained;

    Answer a;
    // A payload of zero length reads no byte at all; it is answered as malformed below.
    const uint8_t service = length ? p[0] : 0;
    if (length == 0) {
        e.kind = TraceKind::Unknown;
        e.flags |= kFlagWrongLength;
        a.payload = {kResponseMalformed};
    } else if (service == kServiceRead) {
        e.kind = TraceKind::Read;
        // A read is exactly 9 bytes: service, big-endian table number at 1, 32-bit offset at 3 and
        // 16-bit count at 7. These fields go into the trace whenever at least 9 bytes are present,
        // even when the length is then rejected.
        if (length >= 9) {
            e.number = GetBe16(p + 1);
            e.offset = GetBe32(p + 3);
            e.count = GetBe16(p + 7);
        }
        if (length != 9) {
            e.flags |= kFlagWrongLength;
            a.payload = {kResponseMalformed};
        } else {
            DoRead(l, e, a);
        }
    } else if (service == kServiceWrite) {
        e.kind = TraceKind::Write;
        if (length >= 9) {
            e.number = GetBe16(p + 1);
            e.offset = GetBe32(p + 3);
            e.count = GetBe16(p + 7);
        }
        // A write is the same 9-byte header followed by exactly count data bytes. For example, a
        // count of 4 needs a length of 13, and 12 or 14 is malformed.
        if (length < 9 || length != 9 + size_t(e.count)) {
            e.flags |= kFlagWrongLength;
            a.payload = {kResponseMalformed};
        } else if (Refusal(e)) {
            a.payload = {kResponseOk};  // the armed fault gives the refusal's code; nothing is written
        } else {
            DoWrite(e, p + 9, now, a);
        }
    } else if (service == kServiceProcedure) {
        e.kind = TraceKind::Procedure;
        a.isProcedure = true;
        // Procedure layout: table number at 1, a length at 3 that counts every byte from offset 5
        // onwards, procedure number at 5, sequence byte at 7 and arguments from 8. For example, a
        // 13-byte payload has 5 arguments and its length field must be 8. The trace keeps at most
        // the first 8 argument bytes.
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
            // A stop has kMF305 with five argument bytes that are all zero. When a StopLost fault
            // is armed, the request is only recorded: no reply, no change to the stream, and no
            // Service or Notify.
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
            // Refusal(e) is passed as DoProcedure's refusal, so a refused call still gets a
            // well-formed procedure reply carrying the refusal's result code.
            DoProcedure(l, e, p[7], p + 8, e.count, now, a, Refusal(e));
        }
    } else {
        e.kind = TraceKind::Unknown;
        // For an unknown service, the trace's number holds the service byte itself.
        e.number = service;
        a.payload = {kResponseUnsupported};
    }
    e.responseCode = a.payload.empty() ? 0 : a.payload[0];
    // The request is flagged if blocks are flowing to this link when it arrives, unless it is the
    // request that stops them.
    const bool blocksFlowing = StreamsTo(l) || l.blockBytesQueued > 0;
    if (blocksFlowing && a.stream != Answer::Stream::Stop)
        e.flags |= kFlagDuringStreaming;

    // Any stream change, start or stop, trims the link first, before QueueReply. The trim
    // therefore acts only on output queued before this reply.
    if (a.stream != Answer::Stream::None)
        TrimForStop(l);
    if (a.reply)
        QueueReply(l, now, a, e);
    // Only a procedure sets Stream::Start. Its first argument byte selects high-range-only when it
    // is 1, and the little-endian 32-bit value after it is the block count, where zero or less
    // means unlimited.
    if (a.stream == Answer::Stream::Start)
        StartTransfer(l, now, p[8], static_cast<int32_t>(GetLe32(p + 9)));
    Record(e);
    Service(now);
    Notify(l);
}

// Answers a read from the table: byte 0 stays 0, the count goes big-endian at 1 and the data
// starts at 3. The whole range must lie inside TableSize, and the 12 + count reply must fit
// MaxReply(l). For example, a count of 100 needs a MaxReply of at least 112.
void SimDevice::Impl::DoRead(const LinkState& l, TraceEntry& e, Answer& a) {
    Table* t = FindTable(static_cast<uint16_t>(e.number));
    if (!t) {
        a.payload = {kResponseUnsupported};
        return;
    }
    const uint64_t size = TableSize(*t);
    if (uint64_t(e.offset) + e.count > size || 12 + size_t(e.count) > MaxReply(l)) {
        a.payload = {kResponseRange};
        return;
    }
    a.payload.assign(3 + size_t(e.count), 0);
    PutBe16(&a.payload[1], static_cast<uint16_t>(e.count));
    uint8_t* dst = &a.payload[3];
    // The log table starts with a 4-byte little-endian record count, followed by the raw log
    // bytes. For example, offset 2 with count 4 gives head bytes 2 and 3, then log[0] and log[1].
    // Bytes past the end of the log stay zero.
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
        // A write-only table reads back as zeros, because the payload was zero-filled above.
        std::memcpy(dst, t->data.data() + e.offset, e.count);
    }
}

// Stores a write. kMT500 is accepted only while upgrading; its storage grows on demand up to its
// declared size, and the code tracks whether the image arrives in order.
void SimDevice::Impl::DoWrite(TraceEntry& e, const uint8_t* data, uint64_t now, Answer& a) {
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
        // imageNext is the furthest end written so far. For example, writes covering 0–100 and
        // then 100–200 keep the image contiguous; a later write at 50–60 clears the flag, while
        // imageNext stays 200.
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
    // In strict mode the write is first merged into a copy, so a rejected write leaves the table
    // untouched. It is rejected when the signed 32-bit value at 4 is not below the one at 0, or
    // when byte 24 is above 16.
    if (t->number == kMT304 && config.strictConfig) {
        std::vector<uint8_t> next = t->data;
        std::memcpy(next.data() + e.offset, data, e.count);
        if (int32_t(GetLe32(&next[4])) >= int32_t(GetLe32(&next[0])) || next[24] > 16) {
            a.payload = {kResponseRange};
            return;
        }
    }
    std::memcpy(t->data.data() + e.offset, data, e.count);
    // Writing the network table reapplies it at once, which either starts the DHCP timer or copies
    // the static address into the status table.
    if (t->number == kMT101)
        ApplyNetwork(now);
    a.payload = {kResponseOk};
}

// Checks run in this order: a refusal first, then an unknown number, then a wrong argument count;
// only after all of them does RunProcedure execute the call.
void SimDevice::Impl::DoProcedure(LinkState& l, TraceEntry& e, uint8_t sequence, const uint8_t* req, size_t r,
                                  uint64_t now, Answer& a, const FaultSpec* refusal) {
    const ProcedureShape* shape = nullptr;
    for (const auto& s : kProcedures)
        if (s.number == e.number)
            shape = &s;
    uint8_t result = kResultOk;
    std::vector<uint8_t> response;
    if (refusal) {
        // A device that refuses a procedure carries nothing of it out.
        result = refusal->kind == FaultKind::ProcResult && refusal->param != 0 ? uint8_t(refusal->param)
                                                                               : kResultBadRequest;
    } else if (!shape) {
        result = kResultUnknown;
    } else if (r != shape->requestBytes) {
        result = kResultBadRequest;
    } else {
        result = RunProcedure(l, e.number, req, now, response, a);
    }
    // On success the response is forced to the listed size; on any failure it is dropped, so error
    // replies carry no data.
    if (result == kResultOk && shape && response.size() != shape->responseBytes)
        response.resize(shape->responseBytes, 0);
    if (result != kResultOk)
        response.clear();
    if (!response.empty())
        e.status = response[0];
    e.resultCode = result;
    // Reply: byte 0 is 0, then a big-endian length equal to 4 plus the response size, the
    // procedure number, the sequence and the result, followed by the response. For example, kMF302
    // returns 1 byte, giving a length of 5 and an 8-byte payload.
    a.payload.assign(7, 0);
    PutBe16(&a.payload[1], static_cast<uint16_t>(4 + response.size()));
    PutBe16(&a.payload[3], static_cast<uint16_t>(e.number));
    a.payload[5] = sequence;
    a.payload[6] = result;
    a.payload.insert(a.payload.end(), response.begin(), response.end());
}

// Appends incoming bytes to the link's buffer and cuts out complete frames. While rebooting, the
// whole input is dropped and counted.
void SimDevice::Impl::Receive(LinkState& l, const uint8_t* data, size_t length) {
    const uint64_t now = RequestNow();
    Service(now);
    if (rebooting) {
        RecordEvent(l, TraceKind::Dropped, now, static_cast<uint32_t>(length));
        return;
    }
    auto& in = l.in;
    // A partial frame left longer than frameGapMs before new bytes arrive is thrown away, so stale
    // bytes cannot join a new frame.
    if (!in.empty() && now - l.lastInputUs > uint64_t(config.frameGapMs) * 1000) {
        RecordEvent(l, TraceKind::Dropped, now, static_cast<uint32_t>(in.size()));
        in.clear();
    }
    l.lastInputUs = now;
    in.insert(in.end(), data, data + length);
    size_t at = 0;
    while (true) {
        size_t start = at;
        while (start < in.size() && in[start] != kStartByte)
            ++start;
        l.skippedBytes += static_cast<uint32_t>(start - at);
        at = start;
        // A frame header is 7 bytes with the big-endian payload length at offset 5, and the CRC
        // follows the payload. For example, a 9-byte payload puts the CRC at 16–17. An incomplete
        // frame stays in the buffer for the next call.
        if (in.size() - at < 7)
            break;
        const size_t payload = GetBe16(&in[at + 5]);
        const size_t total = payload + kFrameOverhead;
        if (in.size() - at < total)
            break;
        const uint8_t* f = &in[at];
        // A frame with a bad CRC is dropped whole: scanning resumes after its claimed length, not
        // at the next start byte.
        if (GetBe16(f + 7 + payload) != FrameCrc(f, payload)) {
            TraceEntry e;
            e.timeUs = now;
            e.kind = TraceKind::BadCrc;
            e.link = l.kind;
            e.flags = kFlagCrcError;
            e.skipped = l.skippedBytes;
            l.skippedBytes = 0;
            if (payload >= 1) {
                // For read and write payloads, bytes 1–2 hold the table number; a payload shorter
                // than 3 bytes records 0.
                e.number = payload >= 3 ? GetBe16(f + 8) : 0;
            }
            Record(e);
        } else if (total > kMaxRequestFrame) {
            TraceEntry e;
            e.timeUs = now;
            e.kind = TraceKind::TooLarge;
            e.link = l.kind;
            e.count = static_cast<uint32_t>(payload);
            Answer a;
            a.payload = {kResponseRange};
            e.responseCode = kResponseRange;
            QueueReply(l, now, a, e);
            Record(e);
            Notify(l);
        } else {
            HandleFrame(l, f + 7, payload, now);
        }
        at += total;
        // A reboot started by the frame just handled discards all remaining input, including later
        // complete frames.
        if (rebooting) {
            at = in.size();  // the rest is lost with the reboot
            break;
        }
    }
    // Only consumed bytes are erased, so a partial frame stays at the front of the buffer.
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace sim
