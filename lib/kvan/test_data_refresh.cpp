// The refreshing save, on its own so that programs which only load and save files do not pull in
// the link layer.
#include "device/errors.h"
#include "device/kvan_data.h"
#include "device/protocol.h"
#include "kvan/test_data_file.h"

void RefreshAndSaveTestData(KvanData& data, Protocol& protocol, const std::string& path, uint8_t version) {
    if (path.empty())
        throw KyException("%s", kTestDataEmptyNameText);
    const bool wasOpen = protocol.IsConnected();
    if (!wasOpen)
        protocol.Open();
    data.mt302.Read();
    data.mt304.Read();
    data.mt305.Read();
    data.mt303.Read();
    if (!wasOpen)
        protocol.Close();
    SaveTestData(data, path, version);
}
