// Capture file loading, as a file picked by the user or handed over the pipe would present it.
// The bytes are put in an in-memory file so the reader goes through its real open and size checks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "device/errors.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"

namespace {

void Load(const std::string& path, VoltageScaleUnit unit) {
    CaptureFileReader reader(unit);
    try {
        const CaptureFileHeader& header = reader.Open(path);
        // The header was checked against the file's size, so this allocation is bounded by it.
        const auto n = static_cast<size_t>(header.sampleCount);
        std::vector<int32_t> current(n), voltage(n);
        std::vector<uint8_t> digital(n);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), header.sampleCount);
        if (header.Blocks() * 1000 != header.sampleCount || !IsValidCaptureScale(header.currentScale))
            __builtin_trap();
    } catch (const KyException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("capture", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done == size) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        Load(path, VoltageScaleUnit::kMillivoltsPerCount);
        Load(path, VoltageScaleUnit::kVoltsPerCount);
    }
    close(fd);
    return 0;
}
