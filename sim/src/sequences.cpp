/*
 * Builds the expected request sequences for a simulated device and checks a recorded trace against
 * them. Each Step pairs a readable label with a trace kind, an optional predicate, repeat bounds
 * and an optional minimum gap. Builders such as Read, Procedure and Mf305 create Steps, and
 * Optional, Repeat and AtLeastAfter adjust them. The composite builders assemble the Sequences for
 * whole host operations. Check needs the whole trace view to match from its first kept entry to
 * its last, while Find accepts a match that starts and ends anywhere. Both use Matcher, whose
 * memoised search also records the furthest point it reached so a failure can be explained.
 */
#include "sim/sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/frame.h"

namespace sim {
namespace seq {

namespace {

// One catalogue row: the table number, its printed name and the byte size that ReadWhole asks for.
struct Catalogue {
    uint16_t number;
    const char* name;
    uint32_t size;
};

// Lookup rows for TableSize and TableName. A number that is not listed gets size 0 and a generic
// name.
const Catalogue kTables[] = {
    {kST001, "ST001", 6},   {kMT001, "MT001", 64},  {kMT100, "MT100", 6}, {kMT101, "MT101", 89},
    {kMT102, "MT102", 13},  {kMT110, "MT110", 17},  {kMT111, "MT111", 5}, {kMT300, "MT300", 128},
    {kMT301, "MT301", 32},  {kMT302, "MT302", 312}, {kMT303, "MT303", 0}, {kMT304, "MT304", 348},
    {kMT305, "MT305", 576}, {kMT306, "MT306", 32},  {kMT401, "MT401", 7}, {kMT500, "MT500", 1048576},
};

// Numbers from 2048 up print as MF plus the remainder, and lower numbers print as SF. For example,
// 2048 + 305 prints "MF305" and 305 prints "SF305", zero-padded to three digits.
std::string ProcedureName(uint16_t number) {
    char text[16];
    if (number >= 2048)
        std::snprintf(text, sizeof text, "MF%03u", unsigned(number - 2048));
    else
        std::snprintf(text, sizeof text, "SF%03u", unsigned(number));
    return text;
}

// Prints a half-open byte range. The end is summed in 64 bits, so offset 4294967295 with count 2
// prints 4294967297 instead of wrapping.
std::string Range(uint32_t offset, uint32_t count) {
    return "[" + std::to_string(offset) + "," + std::to_string(uint64_t(offset) + count) + ")";
}

// Produces space-separated two-digit hex with no leading space, so {1, 171} prints "01 ab".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// Requests are kept in every match, whatever the steps list. Entries of other kinds are kept only
// when some step names that kind.
bool IsRequest(TraceKind kind) {
    return kind == TraceKind::Read || kind == TraceKind::Write || kind == TraceKind::Procedure;
}

// Builds the label used in explanations: a step that occurs exactly once prints bare, 0..1 prints
// in brackets, and anything else prints as "what xMIN..MAX".
std::string Times(const Step& s) {
    if (s.min == 1 && s.max == 1)
        return s.what;
    if (s.min == 0 && s.max == 1)
        return "[" + s.what + "]";
    return s.what + " x" + std::to_string(s.min) + ".." + std::to_string(s.max);
}

// Runs a memoised backtracking match of a Sequence against a filtered view of the trace. Each step
// must consume a contiguous run of kept entries, between its min and max in length. The search
// also remembers the furthest (step, entry) pair it reached, which Explain reports after a
// failure.
class Matcher {
public:
    // A kind is indexed by its low four bits. m_index keeps each kept entry's position in the full
    // trace for messages. The memo has one cell per (step, position) pair, including the position
    // past the last step and the position past the last entry.
    Matcher(const std::vector<TraceEntry>& trace, const Sequence& expected) : m_steps(expected) {
        bool kinds[16] = {};
        for (const auto& s : expected)
            kinds[size_t(s.kind) & 15] = true;
        for (size_t i = 0; i < trace.size(); ++i)
            if (IsRequest(trace[i].kind) || kinds[size_t(trace[i].kind) & 15]) {
                m_entries.push_back(&trace[i]);
                m_index.push_back(i);
            }
        m_memo.assign((m_steps.size() + 1) * (m_entries.size() + 1), 0);
    }

    // Returns whether the steps from step onward can match the kept entries from at onward. With
    // toTheEnd set, the last step must end exactly at the last kept entry. Memo cells hold 0 for
    // unknown, 1 for success and 2 for failure. toTheEnd is not part of the memo key, so Check and
    // Find each keep it fixed for their Matcher.
    bool Match(size_t step, size_t at, bool toTheEnd) {
        if (step == m_steps.size())
            return !toTheEnd || at == m_entries.size();
        char& memo = m_memo[step * (m_entries.size() + 1) + at];
        if (memo)
            return memo == 1;
        const Step& s = m_steps[step];
        // Counts greedily how many following entries fit this step, capped at max. For example,
        // with max 20, three fitting MF305 entries followed by a link close give run 3.
        size_t run = 0;
        while (run < s.max && at + run < m_entries.size() && Fits(s, at + run, run == 0))
            ++run;
        // Tracks the furthest step reached, breaking ties by the later entry, so Explain points at
        // the deepest partial match.
        if (step > m_bestStep || (step == m_bestStep && at > m_bestAt)) {
            m_bestStep = step;
            m_bestAt = at;
        }
        bool ok = false;
        // Tries the longest run first, then shorter ones: n goes from run down to min inclusive.
        // If run is below min, no attempt is made and the step fails.
        for (size_t n = run + 1; n-- > s.min;)
            if (Match(step + 1, at + n, toTheEnd)) {
                ok = true;
                break;
            }
        memo = ok ? 1 : 2;
        return ok;
    }

    size_t Entries() const { return m_entries.size(); }

    // Describes the deepest point reached: either the step that was expected there, or, with
    // toTheEnd, that entries followed a complete match. It then shows the kept entry at that point
    // with its full-trace index, plus a window of up to three kept entries before and three after,
    // with the point marked "> ".
    std::string Explain(bool toTheEnd) const {
        std::string text;
        if (m_bestStep < m_steps.size()) {
            text = "expected " + Times(m_steps[m_bestStep]) + " (step " + std::to_string(m_bestStep + 1) +
                   " of " + std::to_string(m_steps.size()) + ")";
        } else if (toTheEnd) {
            text = "expected nothing more after the whole sequence";
        }
        if (m_bestAt < m_entries.size())
            text += " at trace entry " + std::to_string(m_index[m_bestAt]) + ": " +
                    FormatTraceEntry(*m_entries[m_bestAt]);
        else
            text += " after the last trace entry";
        text += "\nrequests around it:";
        const size_t from = m_bestAt > 3 ? m_bestAt - 3 : 0;
        for (size_t i = from; i < std::min(m_entries.size(), m_bestAt + 4); ++i)
            text += std::string("\n") + (i == m_bestAt ? "> " : "  ") + FormatTraceEntry(*m_entries[i]);
        return text;
    }

private:
    // An entry fits when its kind matches and the step's predicate, if any, accepts it. The
    // minimum gap is checked only on the first entry of a run, against the previous kept entry, so
    // a gap step can never match at kept entry 0.
    bool Fits(const Step& s, size_t at, bool first) const {
        const TraceEntry& e = *m_entries[at];
        if (e.kind != s.kind || (s.matches && !s.matches(e)))
            return false;
        if (first && s.minGapUs > 0) {
            if (at == 0)
                return false;
            if (e.timeUs - m_entries[at - 1]->timeUs < s.minGapUs)
                return false;
        }
        return true;
    }

    Sequence m_steps;
    // These are pointers into the caller's trace, so that trace must outlive the Matcher.
    std::vector<const TraceEntry*> m_entries;
    std::vector<size_t> m_index;
    std::vector<char> m_memo;
    // The deepest step and the kept-entry position reached by any Match call so far.
    size_t m_bestStep = 0, m_bestAt = 0;
};

}  // namespace

// Returns 0 for an unlisted table, which makes ReadWhole expect a zero-byte read at offset 0, as
// it does for MT303.
uint32_t TableSize(uint16_t table) {
    for (const auto& t : kTables)
        if (t.number == table)
            return t.size;
    return 0;
}

std::string TableName(uint16_t table) {
    for (const auto& t : kTables)
        if (t.number == table)
            return t.name;
    return "table " + std::to_string(table);
}

// Matches any read of this table, whatever its offset and count.
Step Read(uint16_t table) {
    const uint16_t t = table;
    return Step{"read " + TableName(t), TraceKind::Read, [t](const TraceEntry& e) { return e.number == t; }};
}

// Matches only a read with exactly this table, offset and count.
Step Read(uint16_t table, uint32_t offset, uint32_t count) {
    return Step{
        "read " + TableName(table) + " " + Range(offset, count), TraceKind::Read,
        [=](const TraceEntry& e) { return e.number == table && e.offset == offset && e.count == count; }};
}

Step ReadWhole(uint16_t table) {
    return Read(table, 0, TableSize(table));
}

// Matches any write to this table, at any offset and length.
Step Write(uint16_t table) {
    const uint16_t t = table;
    return Step{"write " + TableName(t), TraceKind::Write,
                [t](const TraceEntry& e) { return e.number == t; }};
}

Step Write(uint16_t table, uint32_t offset, uint32_t count) {
    return Step{
        "write " + TableName(table) + " " + Range(offset, count), TraceKind::Write,
        [=](const TraceEntry& e) { return e.number == table && e.offset == offset && e.count == count; }};
}

// Matches a call to this procedure whatever its arguments are.
Step Procedure(uint16_t procedure) {
    const uint16_t p = procedure;
    return Step{ProcedureName(p), TraceKind::Procedure, [p](const TraceEntry& e) { return e.number == p; }};
}

// The entry's count must equal the full request length, and the entry must carry exactly
// min(length, 8) argument bytes; only those bytes are compared. For example, a 12-byte request
// checks its first 8 bytes. An empty request, as for MF500, matches only a call with count 0 and
// no argument bytes.
Step Procedure(uint16_t procedure, const std::vector<uint8_t>& request) {
    const size_t kept = std::min<size_t>(request.size(), 8);
    return Step{ProcedureName(procedure) + "(" + Hex(request) + ")", TraceKind::Procedure,
                [=](const TraceEntry& e) {
                    return e.number == procedure && e.count == request.size() && e.argLength == kept &&
                           (kept == 0 || std::memcmp(e.args.data(), request.data(), kept) == 0);
                }};
}

// The 5-byte request holds the flag, then the count as PutLe32 stores it, so count -1 is stored as
// 0xffffffff. The label is replaced so that messages show the signed count instead of raw hex.
Step Mf305(uint8_t flag, int32_t count) {
    std::vector<uint8_t> request(5);
    request[0] = flag;
    PutLe32(&request[1], static_cast<uint32_t>(count));
    Step s = Procedure(kMF305, request);
    s.what = "MF305(flag " + std::to_string(flag) + ", count " + std::to_string(count) + ")";
    return s;
}

// Link and reset steps have no predicate, so any entry of that kind fits.
Step LinkOpened() {
    return Step{"link opened", TraceKind::LinkOpened, nullptr};
}

Step LinkClosed() {
    return Step{"link closed", TraceKind::LinkClosed, nullptr};
}

Step Reset() {
    return Step{"bridge reset", TraceKind::Reset, nullptr};
}

// Sets the bounds to exactly 0..1, overwriting any earlier repeat bounds.
Step Optional(Step step) {
    step.min = 0;
    step.max = 1;
    return step;
}

// max is raised to min when it is smaller, so Repeat(s, 3, 1) means exactly 3. Repeat(s, 0, 0)
// consumes no entries.
Step Repeat(Step step, uint32_t min, uint32_t max) {
    step.min = min;
    step.max = std::max(min, max);
    return step;
}

// The gap is measured from the previous kept entry, not only from requests. The label prints the
// gap in whole milliseconds, so 15000000 us shows as "15000 ms".
Step AtLeastAfter(Step step, uint64_t gapUs) {
    step.minGapUs = gapUs;
    step.what += " (at least " + std::to_string(gapUs / 1000) + " ms after the request before)";
    return step;
}

// The match is anchored at both ends: the first kept entry must start step 1, and nothing kept may
// follow the last step. An empty string means success.
std::string Check(const std::vector<TraceEntry>& trace, const Sequence& expected) {
    Matcher m(trace, expected);
    if (m.Match(0, 0, true))
        return "";
    return m.Explain(true);
}

// Tries every start position, including the one past the last entry. The shared memo stays valid
// across starts because toTheEnd is false throughout. An empty string means the sequence was
// found.
std::string Find(const std::vector<TraceEntry>& trace, const Sequence& expected) {
    Matcher m(trace, expected);
    for (size_t at = 0; at <= m.Entries(); ++at)
        if (m.Match(0, at, false))
            return "";
    return "sequence not found; the longest partial match: " + m.Explain(false);
}

Sequence RemoteConnect() {
    return {ReadWhole(kMT304), ReadWhole(kMT305), ReadWhole(kMT302)};
}

Sequence DevicePageRead(bool sendsMf307) {
    Sequence s = {ReadWhole(kST001), ReadWhole(kMT001), ReadWhole(kMT101),
                  ReadWhole(kMT102), ReadWhole(kMT110), ReadWhole(kMT301)};
    if (sendsMf307)
        s.push_back(Procedure(kMF307));
    return s;
}

// The 4-byte count at MT303 offset 0 is read once or twice, and the records follow from offset 4.
// Up to 50 records come in one read. More records are fetched in 8800-byte chunks, each split into
// reads of one reply frame less 12 bytes, with a shorter read at the end of a chunk.
Sequence EventLogRead(uint32_t records, LinkKind link) {
    Sequence s = {ReadWhole(kMT304), ReadWhole(kMT305), ReadWhole(kMT302), Repeat(Read(kMT303, 0, 4), 1, 2)};
    const uint64_t bytes = uint64_t(records) * kEventRecordBytes;
    if (records <= 50) {
        s.push_back(Read(kMT303, 0, static_cast<uint32_t>(4 + bytes)));
        return s;
    }
    const uint32_t frame = link == LinkKind::Tcp ? kMaxReplyFrameTcp - 12 : kMaxReplyFrame - 12;
    // For example, 9000 record bytes with a 4000-byte frame give reads of 4000, 4000 and 800 at
    // offsets 4, 4004 and 8004, then 200 at 8804.
    for (uint64_t chunk = 0; chunk < bytes; chunk += 8800) {
        const uint64_t chunkBytes = std::min<uint64_t>(8800, bytes - chunk);
        for (uint64_t at = 0; at < chunkBytes; at += frame)
            s.push_back(Read(kMT303, static_cast<uint32_t>(4 + chunk + at),
                             static_cast<uint32_t>(std::min<uint64_t>(frame, chunkBytes - at))));
    }
    return s;
}

// The optional MF111 comes first, then MF304 with a single zero byte, then the same three reads as
// RemoteConnect.
Sequence TestStart(bool setsTime) {
    Sequence s;
    if (setsTime)
        s.push_back(Procedure(kMF111));
    s.push_back(Procedure(kMF304, {0}));
    s.push_back(ReadWhole(kMT304));
    s.push_back(ReadWhole(kMT305));
    s.push_back(ReadWhole(kMT302));
    return s;
}

Sequence PcProcessingStart() {
    return {ReadWhole(kST001), ReadWhole(kMT301), Mf305(0, -1)};
}

// Expects one to maxStops MF305 calls, each with flag 0 and count 0.
Sequence TransferStop(uint32_t maxStops) {
    return {Repeat(Mf305(0, 0), 1, maxStops)};
}

// Link open and close entries frame the match here, while bridge reset entries are left out of the
// view because no step names them.
Sequence Capture20(uint8_t flag, int32_t count, bool sendsMf307) {
    Sequence s = {LinkOpened(), ReadWhole(kST001)};
    if (sendsMf307)
        s.push_back(Procedure(kMF307));
    s.push_back(ReadWhole(kMT301));
    s.push_back(Mf305(flag, count));
    s.push_back(Repeat(Mf305(0, 0), 1, 20));
    s.push_back(LinkClosed());
    return s;
}

// No link step is listed, so link open and close entries drop out of the view. The sequence ends
// with a bridge reset after exactly one stop call.
Sequence Capture11(uint8_t flag, int32_t count, bool sendsMf307) {
    Sequence s;
    if (sendsMf307)
        s.push_back(Procedure(kMF307));
    s.push_back(ReadWhole(kMT301));
    s.push_back(Mf305(flag, count));
    s.push_back(Mf305(0, 0));
    s.push_back(Reset());
    return s;
}

// The writes cover the image in equal chunks from offset 0, with a shorter final chunk, and an
// empty image yields no writes. The closing ST001 read must come at least 15 s after the kept
// entry before it.
Sequence FirmwareUpgrade(size_t imageBytes, LinkKind link) {
    // A write frame carries 9 request bytes besides the data, inside the 9 of the frame.
    const size_t chunk = (link == LinkKind::Tcp ? kMaxReplyFrameTcp : kMaxRequestFrame) - 18;
    Sequence s = {Procedure(kMF500, {})};
    for (size_t at = 0; at < imageBytes; at += chunk)
        s.push_back(Write(kMT500, static_cast<uint32_t>(at),
                          static_cast<uint32_t>(std::min(chunk, imageBytes - at))));
    s.push_back(Procedure(kMF501, {}));
    s.push_back(AtLeastAfter(ReadWhole(kST001), 15000000));
    return s;
}

}  // namespace seq
}  // namespace sim
