// Bulk sample blocks: any 6012 bytes are accepted exactly when both blocks carry the marker and
// their own byte sum, and a read of fewer bytes fails cleanly.
#include <cstdint>
#include <cstring>

#include "device/bulk_block.h"
#include "device/errors.h"
#include "device/protocol_simple_c12.h"
#include "support/memory_link.h"

namespace {

bool Reference(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBulkSumOffset; ++i)
        sum += block[i];
    return block[0] == 0xB5 &&
           (sum & 0xFFFF) == uint32_t(block[kBulkSumOffset] | block[kBulkSumOffset + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryLink link;
    link.Open();
    CInterface* current = &link;
    ProtocolSimpleC12 protocol(&current);
    link.Feed(std::vector<uint8_t>(data, data + size));
    static int32_t samples[1000];
    static uint16_t words[1000];
    bool accepted = false;
    try {
        accepted = protocol.BulkRead(samples, words, 1000);
    } catch (const KyException&) {
    }
    if (size >= kBulkReadSize) {
        const bool expected = Reference(data) && Reference(data + kBulkBlockSize);
        if (accepted != expected)
            __builtin_trap();
        if (accepted && std::memcmp(samples + 500, data + kBulkBlockSize + 4, 2000) != 0)
            __builtin_trap();
    } else if (accepted) {
        __builtin_trap();
    }
    return 0;
}
