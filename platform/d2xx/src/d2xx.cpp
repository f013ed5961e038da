#include "d2xx/d2xx.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <type_traits>

#include <dlfcn.h>

namespace d2xx {

namespace {

std::mutex g_mutex;
std::atomic<const Api*> g_installed{nullptr};
// Under g_mutex. Each load makes a table of its own that is kept for the life of the process, so a
// link still holding the table of an earlier load keeps calling the library that opened its handle.
const Api* g_loaded = nullptr;
std::deque<Api>& LoadedTables() {
    static std::deque<Api>* tables = new std::deque<Api>;
    return *tables;
}

// The table of the library, or nullptr when the library or one of its entry points is missing. A
// library that was loaded stays loaded: handles and function pointers taken from it may be in use.
const Api* Load(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    Api table{};
    bool complete = true;
    auto get = [&](auto& entry, const char* symbol) {
        void* address = dlsym(library, symbol);
        complete = complete && address != nullptr;
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
    };
    get(table.CreateDeviceInfoList, "FT_CreateDeviceInfoList");
    get(table.GetDeviceInfoList, "FT_GetDeviceInfoList");
    get(table.Open, "FT_Open");
    get(table.SetTimeouts, "FT_SetTimeouts");
    get(table.SetUSBParameters, "FT_SetUSBParameters");
    get(table.SetLatencyTimer, "FT_SetLatencyTimer");
    get(table.Read, "FT_Read");
    get(table.Write, "FT_Write");
    get(table.Close, "FT_Close");
    get(table.ResetDevice, "FT_ResetDevice");
    if (!complete) {
        dlclose(library);
        return nullptr;
    }
    LoadedTables().push_back(table);
    return &LoadedTables().back();
}

}  // namespace

const Api* Driver() {
    if (const Api* installed = g_installed.load())
        return installed;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded)
        g_loaded = Load(DriverLibraryName());
    return g_loaded;
}

void InstallDriver(const Api* api) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_installed.store(api);
    if (!api)
        g_loaded = nullptr;  // look for the library again at next use
}

const char* DriverLibraryName() {
    const char* name = std::getenv("KESTRIVANE_D2XX_LIBRARY");
    return name && *name ? name : "libftd2xx.so";
}

}  // namespace d2xx
