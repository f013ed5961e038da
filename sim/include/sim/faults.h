// Fault injection: each armed fault applies once, or to the next N matching exchanges (or blocks,
// or stop requests), then disarms itself.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

enum class FaultKind : uint8_t {
    None = 0,
    // Reply faults (one per exchange: the first armed one that matches the request applies).
    NoReply,             // nothing is sent: the host times out
    SplitReply,          // the reply in `param` pieces (default 2), `delayMs` apart
    WrongCrc,            // the CRC is off by one
    SwappedCrc,          // the two CRC bytes are swapped
    GarbageBefore,       // `param` non-0xAB bytes (default 2), then the reply
    GarbageThenSilence,  // `param` non-0xAB bytes (default 2) and no reply
    CutReply,            // only the first `param` bytes of the reply (default half of it)
    ZeroLength,          // a well-formed frame with L = 0 instead of the reply
    ResponseCode,        // the reply is just the response code `param`; a code other than 0 is a
                         // refusal: a write or procedure it answers is not carried out
    // The three procedure faults wait for a well-formed procedure request (response code 0).
    ProcResult,         // procedure replies: result code `param` (default 2), no response bytes;
                        // the device refuses: the procedure is not carried out
    ProcShortLength,    // procedure replies: L = 6 (below 7), k = L - 3
    ProcCountMismatch,  // procedure replies: k = L - 2
    TcpClose,           // the TCP transport closes the connection instead of replying
    // Bulk faults (per block).
    BadMarker,      // marker 0xB4, sum right
    SwappedSum,     // the two sum bytes swapped
    StallMidBlock,  // the second half of the block comes `delayMs` later
    // Stop faults (per MF305 stop request).
    StopLost,  // the request vanishes: no reply, the stream goes on
};

const char* FaultName(FaultKind kind);

// Which exchanges a reply fault waits for.
enum class Match : uint8_t { Any, Read, Write, Procedure };

struct FaultSpec {
    FaultKind kind = FaultKind::None;
    uint32_t times = 1;    // exchanges, blocks or stop requests it applies to
    uint32_t param = 0;    // pieces, garbage bytes, cut length, response or result code (see above)
    uint32_t delayMs = 0;  // SplitReply, StallMidBlock
    Match match = Match::Any;
    uint16_t number = 0;  // with match != Any: only this table or procedure (0 = any)
    uint32_t skip = 0;    // reply faults: matching exchanges that pass untouched before it applies
};

}  // namespace sim
