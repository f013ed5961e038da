#include "sim/trace.h"

#include <cstdio>

#include "sim/types.h"

namespace sim {

const char* TraceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Read:
            return "read";
        case TraceKind::Write:
            return "write";
        case TraceKind::Procedure:
            return "proc";
        case TraceKind::Unknown:
            return "unknown";
        case TraceKind::BadCrc:
            return "bad-crc";
        case TraceKind::TooLarge:
            return "too-large";
        case TraceKind::Dropped:
            return "dropped";
        case TraceKind::LinkOpened:
            return "link-opened";
        case TraceKind::LinkClosed:
            return "link-closed";
        case TraceKind::Reset:
            return "reset";
    }
    return "?";
}

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::None:
            return "none";
        case FaultKind::NoReply:
            return "no-reply";
        case FaultKind::SplitReply:
            return "split-reply";
        case FaultKind::WrongCrc:
            return "wrong-crc";
        case FaultKind::SwappedCrc:
            return "swapped-crc";
        case FaultKind::GarbageBefore:
            return "garbage-before";
        case FaultKind::GarbageThenSilence:
            return "garbage-then-silence";
        case FaultKind::CutReply:
            return "cut-reply";
        case FaultKind::ZeroLength:
            return "zero-length";
        case FaultKind::ResponseCode:
            return "response-code";
        case FaultKind::ProcResult:
            return "proc-result";
        case FaultKind::ProcShortLength:
            return "proc-short-length";
        case FaultKind::ProcCountMismatch:
            return "proc-count-mismatch";
        case FaultKind::TcpClose:
            return "tcp-close";
        case FaultKind::BadMarker:
            return "bad-marker";
        case FaultKind::SwappedSum:
            return "swapped-sum";
        case FaultKind::StallMidBlock:
            return "stall-mid-block";
        case FaultKind::StopLost:
            return "stop-lost";
    }
    return "?";
}

std::string FormatTraceEntry(const TraceEntry& e) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "%10llu.%06llu %s", static_cast<unsigned long long>(e.timeUs / 1000000),
                          static_cast<unsigned long long>(e.timeUs % 1000000), TraceKindName(e.kind));
    auto add = [&](const char* fmt, auto... args) {
        if (n >= 0 && size_t(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - size_t(n), fmt, args...);
    };
    switch (e.kind) {
        case TraceKind::Read:
        case TraceKind::Write:
            add(" table=%u offset=%u count=%u", unsigned(e.number), unsigned(e.offset), unsigned(e.count));
            break;
        case TraceKind::Procedure:
            add(" procedure=%u request=%u", unsigned(e.number), unsigned(e.count));
            for (unsigned i = 0; i < e.argLength; ++i)
                add(i == 0 ? " args=%02x" : "%02x", unsigned(e.args[i]));
            break;
        case TraceKind::LinkOpened:
        case TraceKind::LinkClosed:
            add(" link=%s", LinkKindName(static_cast<LinkKind>(e.number)));
            break;
        case TraceKind::Dropped:
            add(" bytes=%u", unsigned(e.skipped));
            break;
        default:
            break;
    }
    if (e.kind == TraceKind::Read || e.kind == TraceKind::Write || e.kind == TraceKind::Procedure ||
        e.kind == TraceKind::Unknown || e.kind == TraceKind::TooLarge) {
        if (e.replied)
            add(" -> code=0x%02x", unsigned(e.responseCode));
        else
            add(" -> no reply");
        if (e.kind == TraceKind::Procedure && e.replied && e.responseCode == 0)
            add(" result=%u", unsigned(e.resultCode));
        if (e.status >= 0)
            add(" status=%d", int(e.status));
    }
    if (e.fault != FaultKind::None)
        add(" fault=%s", FaultName(e.fault));
    static const struct {
        TraceFlag flag;
        const char* name;
    } kFlags[] = {{kFlagReplyNotDrained, "reply-not-drained"}, {kFlagCrcError, "crc-error"},
                  {kFlagWrongLength, "wrong-length"},         {kFlagTableNot7, "table-not-7"},
                  {kFlagDuringStreaming, "during-streaming"}, {kFlagSkippedBytes, "skipped-bytes"},
                  {kFlagStopLost, "stop-lost"}};
    for (const auto& f : kFlags)
        if (e.flags & f.flag)
            add(" !%s", f.name);
    return std::string(line, n >= 0 && size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

}  // namespace sim
