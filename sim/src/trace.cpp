/*
 * Turns trace entries into one-line text records and maps the trace and fault enums to short
 * names. FormatTraceEntry starts each line with a seconds.microseconds timestamp and the kind
 * name. It then adds fields chosen by kind: table, offset and count for reads and writes,
 * procedure number and argument bytes for procedures, and the skipped byte count for drops. Reply,
 * fault, link and flag details follow. Every piece is appended through Appendf, which formats into
 * a small fixed buffer.
 */
#include "sim/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "sim/types.h"

namespace sim {

// Every listed kind returns from its case; the trailing "?" covers a value outside the enum, such
// as one cast from a stored integer.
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

// As with TraceKindName, "?" is returned only for a value that matches no case.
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

namespace {

// Formats one piece into a 128-byte stack buffer and appends it. vsnprintf returns the full length
// wanted, so a longer piece is cut to 127 characters instead of being read past the buffer. A
// negative return or empty output adds nothing. The format attribute lets the compiler check the
// arguments against the format string.
__attribute__((format(printf, 2, 3))) void Appendf(std::string& s, const char* format, ...) {
    char piece[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0)
        s.append(piece, std::min(size_t(n), sizeof piece - 1));
}

}  // namespace

std::string FormatTraceEntry(const TraceEntry& e) {
    std::string line;
    // timeUs is split into whole seconds, padded to 10 columns, and a 6-digit microsecond part;
    // for example, 3500123 us prints as 3.500123 with the 3 right-aligned.
    Appendf(line, "%10llu.%06llu %s", static_cast<unsigned long long>(e.timeUs / 1000000),
            static_cast<unsigned long long>(e.timeUs % 1000000), TraceKindName(e.kind));
    switch (e.kind) {
        case TraceKind::Read:
        case TraceKind::Write:
            Appendf(line, " table=%u offset=%u count=%u", unsigned(e.number), unsigned(e.offset),
                    unsigned(e.count));
            break;
        case TraceKind::Procedure:
            Appendf(line, " procedure=%u request=%u", unsigned(e.number), unsigned(e.count));
            for (unsigned i = 0; i < e.argLength; ++i)
                Appendf(line, i == 0 ? " args=%02x" : "%02x", unsigned(e.args[i]));
            break;
        case TraceKind::Dropped:
            Appendf(line, " bytes=%u", unsigned(e.skipped));
            break;
        default:
            break;
    }
    // Reply details are printed only for request kinds that can get a reply.
    if (e.kind == TraceKind::Read || e.kind == TraceKind::Write || e.kind == TraceKind::Procedure ||
        e.kind == TraceKind::Unknown || e.kind == TraceKind::TooLarge) {
        if (e.replied)
            Appendf(line, " -> code=0x%02x", unsigned(e.responseCode));
        else
            Appendf(line, " -> no reply");
        // A result code is shown only for a procedure that got a reply with response code 0.
        if (e.kind == TraceKind::Procedure && e.replied && e.responseCode == 0)
            Appendf(line, " result=%u", unsigned(e.resultCode));
        // A negative status is left out of the line.
        if (e.status >= 0)
            Appendf(line, " status=%d", int(e.status));
    }
    if (e.fault != FaultKind::None)
        Appendf(line, " fault=%s", FaultName(e.fault));
    Appendf(line, " link=%s", LinkKindName(e.link));
    // Flags are tested in table order, and each set bit adds a !name token, so several can appear
    // on one line.
    static const struct {
        TraceFlag flag;
        const char* name;
    } kFlags[] = {{kFlagReplyNotDrained, "reply-not-drained"},
                  {kFlagCrcError, "crc-error"},
                  {kFlagWrongLength, "wrong-length"},
                  {kFlagTableNot7, "table-not-7"},
                  {kFlagDuringStreaming, "during-streaming"},
                  {kFlagSkippedBytes, "skipped-bytes"},
                  {kFlagStopLost, "stop-lost"}};
    for (const auto& f : kFlags)
        if (e.flags & f.flag)
            Appendf(line, " !%s", f.name);
    return line;
}

}  // namespace sim
