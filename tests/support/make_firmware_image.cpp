// make_firmware_image FILE [SIZE [MAJOR.MINOR [SEED]]]
// Writes a valid firmware image file encrypted with the key the programs use now (the
// KESTRIVANE_FIRMWARE_KEY setting, the registry value or the built-in key), for uploads to the
// simulated device by hand. The key itself is never printed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/firmware_image_builder.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s FILE [SIZE [MAJOR.MINOR [SEED]]]\n", argv[0]);
        return 2;
    }
    FirmwareImageSpec spec;
    spec.imageSize = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 65536;
    if (argc > 3) {
        unsigned major = 0, minor = 0;
        if (std::sscanf(argv[3], "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255) {
            std::fprintf(stderr, "version must be MAJOR.MINOR, each 0 to 255\n");
            return 2;
        }
        spec.major = static_cast<uint8_t>(major);
        spec.minor = static_cast<uint8_t>(minor);
    }
    if (argc > 4)
        spec.seed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    try {
        if (!WriteFirmwareFile(argv[1], BuildFirmwareImage(spec))) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
