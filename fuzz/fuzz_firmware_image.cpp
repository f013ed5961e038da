// Firmware image files (.bin) as a user might pick them: any bytes at all. The check must refuse
// what is not a valid image with a KyException and never read or write outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "device/firmware_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The seeds are encrypted with the built-in key; keep the user's settings out of it.
    static const bool settings = [] {
        setenv(kFirmwareKeyVariable, "", 1);
        setenv("KESTRIVANE_REGISTRY", "/nonexistent/kestrivane-fuzz/registry.reg", 1);
        return true;
    }();
    (void)settings;
    static FirmwareImage image(nullptr);
    try {
        image.LoadFromMemory(data, size);
    } catch (const KyException&) {
        if (image.IsValid())
            std::abort();  // a refused file must leave no valid image
        return 0;
    }
    if (!image.IsValid() || image.GetImageSize() + FirmwareImage::kHeaderSize > size)
        std::abort();
    return 0;
}
