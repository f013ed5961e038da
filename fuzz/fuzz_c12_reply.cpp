// Device replies as the protocol receives them: whatever bytes a device (or a line fault) sends,
// read, write, procedure and bulk calls end in a result or a KyException, never a crash.
//
// Input: byte 0 the link (7: TCP limits, else USB), byte 1 the call, bytes 2-3 a size, then the
// bytes the device sends.
#include <cstdint>
#include <cstring>

#include "device/errors.h"
#include "device/protocol_simple_c12.h"
#include "support/memory_link.h"

namespace {

void Call(ProtocolSimpleC12& protocol, uint8_t call, uint16_t size) {
    static uint8_t buffer[6000];
    static int32_t current[1000];
    static uint16_t voltage[1000];
    try {
        switch (call % 4) {
            case 0:
                protocol.ReadTableAt(2351, 0, size % sizeof buffer, buffer);
                break;
            case 1:
                protocol.WriteTableAt(2548, 0, size % 3000, buffer);
                break;
            case 2: {
                uint32_t capacity = size % 231;
                protocol.ExecuteProcedure(2353, buffer, (call >> 2) % 129, buffer, &capacity);
                if (capacity > size % 231)
                    __builtin_trap();  // never more than there was room for
                break;
            }
            default:
                protocol.BulkRead(current, voltage, 1000);
                break;
        }
    } catch (const KyException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    MemoryLink link((data[0] & 7) == 7 ? kLinkTcp : kLinkUsb);
    link.Open();
    link.maxPerRead = (data[0] >> 3) & 0x1F;  // replies in pieces, too
    CInterface* current = &link;
    ProtocolSimpleC12 protocol(&current);
    protocol.SetTimeout(5);
    link.Feed(std::vector<uint8_t>(data + 4, data + size));
    const uint16_t n = static_cast<uint16_t>(data[2] | data[3] << 8);
    Call(protocol, data[1], n);
    // A second call takes what the first left over (after a drain when the first failed).
    Call(protocol, static_cast<uint8_t>(data[1] >> 4), n);
    return 0;
}
