// The registry text format, as a settings file written by hand or cut short would present it.
#include <cstdint>
#include <string>

#include "os/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (os::reg::LoadMachineTree(text)) {
        HKEY key = nullptr;
        if (os::reg::OpenKey(HKEY_LOCAL_MACHINE, u"", false, &key) == 0) {
            char16_t name[260];
            for (uint32_t i = 0;; ++i) {
                uint32_t chars = 260;
                const long r = os::reg::EnumKey(key, i, name, &chars);
                if (r != 0 && r != 234)
                    break;
            }
            os::reg::CloseKey(key);
        }
    }
    os::reg::ResetMachineTree();
    return 0;
}
