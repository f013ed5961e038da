// Test data file loading, as a file picked by the user would present it. The bytes are put in an
// in-memory file so the loader goes through its real open and size checks.
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/kvan_data.h"
#include "kvan/test_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One model and one in-memory file for the whole run: the model is large (the firmware area
    // alone is 1 MiB), and a load changes it only when a whole file checked out.
    static KvanData model(nullptr);
    static const int fd = memfd_create("testdata", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    try {
        LoadTestData(model, path);
        // Taken only whole: the file is exactly its header, images, records and CRC.
        if (TestDataFileLayout::FileSize(model.mt303.GetCount()) != size || !model.mt303.GetBuffer())
            __builtin_trap();
    } catch (const KyException&) {
    }
    return 0;
}
