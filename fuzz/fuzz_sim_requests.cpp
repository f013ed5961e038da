// The simulated device's request parser and dispatch, fed whatever a host might send: frames cut
// anywhere, bad CRCs, odd lengths, streaming starts and stops, interleaved with reads and time.
#include <cstdint>
#include <vector>

#include "sim/sim_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    sim::SimConfig config;
    config.eraseMs = 0;
    config.rebootMs = 5;
    config.pacing = (data[0] & 1) ? sim::Pacing::RealTime : sim::Pacing::Fast;
    config.fifoInFlightBytes = (data[0] & 2) ? 16 * 1024 : 0;
    config.traceCapacity = 64;
    sim::SimDevice dev(config);
    dev.OnLinkOpened(static_cast<sim::LinkKind>((data[0] >> 2) & 3));
    const size_t piece = 1 + data[1] % 64;  // the host's write size
    std::vector<uint8_t> out(8192);
    for (size_t at = 2; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        dev.OnBytesFromHost(data + at, n);
        dev.PullBytesToHost(out.data(), data[at] * 32u);
        if (data[at] & 0x80)
            dev.AdvanceUs(data[at] * 10u);
        if ((data[at] & 0x0F) == 0x0F)
            dev.PurgeLink();
    }
    dev.PullBytesToHost(out.data(), out.size());
    dev.OnLinkClosed();
    return 0;
}
