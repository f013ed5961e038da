// Trace assertions: does a device's trace hold the request sequence a program should send?
//
// A sequence is a list of steps; each step matches one kind of trace entry (a read of a table, a
// procedure with given request bytes, a link event ...) a number of times in a row. Matching looks
// at the requests (reads, writes, procedures) and at the other kinds of entry only when a step of
// the sequence asks for that kind, so link events, drops and bad frames do not get in the way
// unless the sequence is about them.
//
//   EXPECT_EQ(sim::seq::Check(device.Trace(), sim::seq::EventLogRead(120, sim::LinkKind::Usb)), "");
//   EXPECT_EQ(sim::seq::Find(device.Trace(), sim::seq::TransferStop()), "");
//
// Check wants the requests of the whole trace to be exactly the sequence; Find wants it as an
// unbroken run somewhere. Both return "" on success, else what was expected where, with the trace
// entries around it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/trace.h"
#include "sim/types.h"

namespace sim {
namespace seq {

struct Step {
    std::string what;  // for messages, e.g. "read MT301 [0,32)"
    TraceKind kind = TraceKind::Read;
    std::function<bool(const TraceEntry&)> matches;  // beyond the kind; empty: any entry of the kind
    uint32_t min = 1;
    uint32_t max = 1;
    uint64_t minGapUs = 0;  // the first match comes at least this long after the entry before it
};
using Sequence = std::vector<Step>;

// The catalogue size of a table (0 for MT303, whose size follows its count, and unknown tables).
uint32_t TableSize(uint16_t table);
std::string TableName(uint16_t table);  // "MT301", "ST001", or the number

// Steps.
Step Read(uint16_t table);  // any offset and count
Step Read(uint16_t table, uint32_t offset, uint32_t count);
Step ReadWhole(uint16_t table);  // offset 0, the catalogue size
Step Write(uint16_t table);
Step Write(uint16_t table, uint32_t offset, uint32_t count);
Step Procedure(uint16_t procedure);  // any request bytes
// The request bytes exactly (as the trace keeps them: at most 8).
Step Procedure(uint16_t procedure, const std::vector<uint8_t>& request);
Step Mf305(uint8_t flag, int32_t count);
Step LinkOpened();
Step LinkClosed();
Step Reset();

// Step modifiers.
Step Optional(Step step);                            // 0 or 1 time
Step Repeat(Step step, uint32_t min, uint32_t max);  // min..max times in a row
Step AtLeastAfter(Step step, uint64_t gapUs);        // its first match at least gapUs after the entry before

// "" when the considered entries of the trace are exactly the sequence.
std::string Check(const std::vector<TraceEntry>& trace, const Sequence& expected);
// "" when the sequence is an unbroken run of the considered entries somewhere in the trace.
std::string Find(const std::vector<TraceEntry>& trace, const Sequence& expected);

// --- The request sequences of the suite ----------------------------------------------------------

// The 2.0 main program connecting in Remote mode: MT304, MT305 (the configuration), then MT302.
Sequence RemoteConnect();
// The Device page: ST001, MT001, MT101, MT102, MT110, MT301, and MF307 when the range combo
// differs from MT301 byte 16.
Sequence DevicePageRead(bool sendsMf307);
// Reading the event log of `records` records: MT304, MT305, MT302, MT303 [0,4) (once or twice), then
// MT303 [0, 4 + 22N) whole when N <= 50, else chunks of 8800 bytes at 4 + 8800 k, each in frames of
// 2036 bytes (1388 on TCP).
Sequence EventLogRead(uint32_t records, LinkKind link);
// Starting a Remote test: MF111 when "Set Time" is checked, MF304(0), then MT304, MT305, MT302.
Sequence TestStart(bool setsTime);
// PC Processing start: ST001, MT301, MF305(flag 0, count -1).
Sequence PcProcessingStart();
// Stopping a transfer: MF305(0, 0), 1 to maxStops times.
Sequence TransferStop(uint32_t maxStops = 20);
// A capture of the 2.0 capture program: link opened, ST001, [MF307], MT301, MF305(flag, count),
// MF305(0, 0) 1 to 20 times, link closed.
Sequence Capture20(uint8_t flag, int32_t count, bool sendsMf307);
// A capture of the 1.1 capture program (link open from start-up): [MF307], MT301,
// MF305(flag, count), one MF305(0, 0), then the bridge reset.
Sequence Capture11(uint8_t flag, int32_t count, bool sendsMf307);
// A firmware upgrade: MF500, MT500 written from 0 in chunks of 2030 bytes (1382 on TCP), MF501,
// then ST001 at least 15 s after MF501.
Sequence FirmwareUpgrade(size_t imageBytes, LinkKind link);

}  // namespace seq
}  // namespace sim
