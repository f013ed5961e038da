// The simulated device's procedures: clock, calibration, test start and stop, transfers, range
// switch and firmware upgrade.
#include "sim_device_impl.h"

#include <array>
#include <cmath>

#include <openssl/evp.h>

#include "device/crc16.h"
#include "device/firmware_key.h"
#include "sim/frame.h"

namespace sim {

// Returns the procedure result. Extra response bytes go to `response`; a transfer start or stop,
// or an extra reply delay, goes back through `a` for the caller. A number not listed gives
// kResultUnknown.
uint8_t SimDevice::Impl::RunProcedure(LinkState& l, uint16_t number, const uint8_t* req, uint64_t now,
                                      std::vector<uint8_t>& response, Answer& a) {
    switch (number) {
        case kSF003:
        case kMF306:
            return kResultOk;
        case kMF111:
            timeOfDayBase = GetLe32(req);
            timeOfDaySetUs = now;
            return kResultOk;
        case kMF302:
            // The sub-range is req[0] and the reference value is a signed little-endian 32-bit
            // value at req+1; a rejection is response byte 0, while the procedure itself still
            // succeeds.
            response.push_back(Calibrate(req[0], static_cast<int32_t>(GetLe32(req + 1))));
            return kResultOk;
        case kMF303:
            // The factory calibration, errors and all.
            offsetErrorNa = kFactoryOffsetNa;
            gainCurrentLow = gainCurrentHigh = kFactoryGain;
            gainVoltageLow = gainVoltageHigh = kFactoryVoltageGain;
            return kResultOk;
        // req[0] 0 starts (or restarts) the test and anything else stops it; a start during a
        // transfer is a conflict, and a stop with no test running still succeeds.
        case kMF304:
            if (req[0] == 0) {
                if (streaming)
                    return kResultConflict;
                StartTest(now);
            } else if (testRunning) {
                testRunning = false;
                engine.Stop();
            }
            return kResultOk;
        case kMF305: {
            // One transfer at a time, on the link that started it: another link's start is a
            // conflict, its stop ends nothing of it.
            const int32_t count = static_cast<int32_t>(GetLe32(req + 1));
            // Count 0 stops and answers 0, and a stop from another link leaves `streaming` set. A
            // running test refuses with response byte 1 under a successful result. A start on the
            // streaming link itself answers Start again.
            if (count == 0) {
                if (StreamsTo(l))
                    streaming = false;
                a.stream = Answer::Stream::Stop;
                response.push_back(0);
            } else if (testRunning) {
                response.push_back(1);
            } else if (streaming && !StreamsTo(l)) {
                return kResultConflict;
            } else {
                a.stream = Answer::Stream::Start;
                response.push_back(0);
            }
            return kResultOk;
        }
        // Byte 16 of MT301 selects the voltage word StartTest reads: offset 14 when it is set, 12
        // otherwise.
        case kMF307:
            Data(kMT301)[16] = req[0] != 0 ? 1 : 0;
            return kResultOk;
        case kMF500: {
            if (testRunning || streaming)
                return kResultConflict;
            upgrading = true;
            Data(kMT500).clear();
            imageNext = imageHighest = 0;
            imageContiguous = true;
            // The reply waits for the erase: eraseMs 200 adds 200000 us on top of the link
            // latency.
            a.delayUs = uint64_t(config.eraseMs) * 1000;
            return kResultOk;
        }
        case kMF501:
            response.push_back(FinishUpgrade(now));
            return kResultOk;
    }
    return kResultUnknown;
}

// Returns 1 for accepted and 0 for rejected, and nothing is calibrated during a transfer. Under
// Ranges, sub 1 with 5000 is rejected and 50000 accepted. Under Reference, with a reference of
// 1000000, readings from 950000 to 1050000 pass. Under both policies, sub 0 passes only with the
// cable disconnected.
uint8_t SimDevice::Impl::Calibrate(uint8_t sub, int32_t value) {
    if (streaming)
        return 0;
    double* gain = nullptr;
    int64_t low = 0, high = 0;  // the default acceptance range of the reference value
    switch (sub) {
        case 0:
            break;
        case 1:
            gain = &gainCurrentLow, low = 10000, high = 2000000;
            break;
        case 3:
            gain = &gainCurrentHigh, low = 1000000, high = 2000000000;
            break;
        case 4:
            gain = &gainVoltageLow, low = 100000, high = 5000000;
            break;
        case 5:
            gain = &gainVoltageHigh, low = 100000, high = 10000000;
            break;
        default:
            return 0;  // 2 and above 5 are no calibration
    }
    bool accept = false;
    switch (config.calibration) {
        case CalibrationPolicy::AcceptAll:
            accept = true;
            break;
        case CalibrationPolicy::RejectAll:
            accept = false;
            break;
        case CalibrationPolicy::Ranges:
            accept = sub == 0 ? !cableConnected : value >= low && value <= high;
            break;
        case CalibrationPolicy::Reference: {
            // The reading of the reference must be within 5 % of the value the host says.
            if (sub == 0) {
                accept = !cableConnected;
                break;
            }
            const double reference = config.calibrationReference[sub];
            accept = value > 0 && std::fabs(double(value) - reference) <= 0.05 * reference;
            break;
        }
    }
    // A rejection leaves every error as it was.
    if (!accept)
        return 0;
    if (gain)
        *gain = 1.0;
    else
        offsetErrorNa = 0;
    return 1;
}

void SimDevice::Impl::StartTest(uint64_t now) {
    // The engine is handed `log` to fill, so it is emptied first; MT304 and MT305 are copied, so
    // writes made during the test do not change it.
    log.clear();
    testConfig = Data(kMT304);
    testDescriptions = Data(kMT305);
    const auto& scales = Data(kMT301);
    const uint16_t voltageWord = scales[16] ? GetLe16(&scales[14]) : GetLe16(&scales[12]);
    engine.Start(testConfig.data(), GetLe16(&scales[10]), voltageWord, DeviceSeconds(now), &log,
                 config.logCapacity, Data(kMT302).data());
    // engineBlocks and testStartUs restart with every start, a restart included.
    engineBlocks = 0;
    testRunning = true;
    testStartUs = now;
}

uint8_t SimDevice::Impl::FinishUpgrade(uint64_t now) {
    if (!upgrading)
        return 2;
    // The upgrade ends whether or not the image passes, so a second MF501 without a new MF500
    // returns 2.
    upgrading = false;
    const auto& image = Data(kMT500);
    if (image.size() < 32 || !imageContiguous)
        return 1;
    // L is the little-endian u32 at offset 0. Example: L 1024 needs bytes 0..1039 written
    // contiguously and imageHighest exactly 1040.
    const uint64_t l = GetLe32(image.data());
    if (l < 16 || l % 16 != 0 || imageHighest != l + 16 || image.size() < l + 16)
        return 1;
    if (config.fullImageCheck && !BodyChecksOut(image, static_cast<size_t>(l)))
        return 1;
    const auto& st = Data(kST001);
    // Bytes 6 and 7 give the new version; both zero means one minor step above the version in
    // ST001, e.g. 2.7 gives 2.8.
    nextMajor = image[6];
    nextMinor = image[7];
    if (nextMajor == 0 && nextMinor == 0) {
        nextMajor = st[0];
        nextMinor = static_cast<uint8_t>(st[1] + 1);
    }
    // The device restarts: whatever ran stops, and a TCP connection drops once the replies
    // queued on it (this one, when it came that way) are out (USB and serial stay open: the
    // bridge chip is not reset).
    rebooting = true;
    rebootUntilUs = now + uint64_t(config.rebootMs) * 1000;
    if (testRunning) {
        testRunning = false;
        engine.Stop();
    }
    streaming = false;
    // This assignment also clears the flag on every other link.
    for (auto& l : links)
        l.closeAfterReply = l.open && l.kind == LinkKind::Tcp;
    return 0;
}

bool SimDevice::Impl::BodyChecksOut(const std::vector<uint8_t>& image, size_t l) const {
    // The body 16..L is decrypted with the 16 bytes at L as the IV, with padding off because L is
    // a multiple of 16; `plain` has one block of slack because EVP_DecryptUpdate may write up to a
    // block more than its input.
    const std::array<uint8_t, 16> key = config.firmwareKey ? *config.firmwareKey : LoadFirmwareKey();
    const size_t bodyBytes = l - 16;
    std::vector<uint8_t> plain(bodyBytes + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    const bool ok =
        context && EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), &image[l]) == 1 &&
        EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
        EVP_DecryptUpdate(context, plain.data(), &written, &image[16], static_cast<int>(bodyBytes)) == 1 &&
        EVP_DecryptFinal_ex(context, plain.data() + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    // The whole body must come out, and its Crc16 seeded with 0xFFFF must equal the little-endian
    // word at offset 4.
    return ok && size_t(written + last) == bodyBytes &&
           Crc16(plain.data(), bodyBytes, 0xFFFF) == GetLe16(&image[4]);
}

}  // namespace sim
