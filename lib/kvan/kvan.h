// The device facade: the one object through which a program talks to a Kestrivane device and
// keeps the data of a test. It stands above the file formats it saves and loads, so it is part of
// the file side of the library, on top of lib/device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/interface.h"
#include "device/kvan_data.h"
#include "device/log_data.h"
#include "device/monitor_socket.h"
#include "device/protocol_simple_c12.h"

class Kvan {
public:
    static constexpr uint8_t kTestDataVersion = 1;

    // Builds, in this order, the placeholder link, the monitor, the protocol, the catalogue and
    // the sorted log. Nothing is opened.
    Kvan();
    ~Kvan();
    Kvan(const Kvan&) = delete;
    Kvan& operator=(const Kvan&) = delete;

    // Link choice: each replaces the current link (deleting the old one) and lets the protocol
    // take over the new link's limits. None opens the link: callers use Protocol::Open.
    void ConnectSerial(const std::string& port, int baud);
    void ConnectUsb();
    void ConnectSocket(const std::string& host, int port);
    // The same with a link made by the caller (the simulated device's in-process link in tests).
    void ConnectLink(std::unique_ptr<CInterface> link);

    // Device commands that open the link when it is closed and close it again afterwards.
    bool CalibrateOffset();
    bool CalibrateCurrentLow(int32_t nanoamperes);
    bool CalibrateCurrentHigh(int32_t nanoamperes);
    bool CalibrateVoltageLow(int32_t microvolts);
    bool CalibrateVoltageHigh(int32_t microvolts);
    void RevertCalibration();
    void SetVoltageRange(uint8_t range);

    // Sample-transfer control on the open link: count -1 streams until stopped, a positive count
    // that many 500-sample blocks, (0, 0) stops. True when the device accepted.
    bool ControlTransfer(int32_t count, uint8_t flag);

    // Rebuilds the sorted view from the event-log table.
    void BuildLogData();

    // Files: one-line wrappers over the file formats (kvan/config_file.h, test_data_file.h,
    // csv_report.h) with the facade's data, test directory and file version.
    // The configuration file: LoadConfig answers true when the file was read and never raises; a
    // failed load changes nothing. withTestDirectory: the main program 2.0 reads and writes
    // "test_directory"; the capture programs and the main program 1.1 do not.
    bool LoadConfig(const std::string& path, bool withTestDirectory = true);
    void SaveConfig(const std::string& path, bool withTestDirectory = true);
    void LoadTestData(const std::string& path);
    void SaveTestData(const std::string& path, bool refresh);
    void ExportCsv(bool summary, bool events, const std::string& path);

    CInterface* GetLink() const { return m_link; }
    const std::shared_ptr<ProtocolSimpleC12>& GetProtocol() const { return m_protocol; }
    const std::shared_ptr<KvanData>& GetData() const { return m_data; }
    LogData& GetLogData() const { return *m_logData; }
    const std::shared_ptr<MonitorSocket>& GetMonitor() const { return m_monitor; }

    const std::string& GetTestDirectory() const { return m_testDirectory; }
    void SetTestDirectory(const std::string& path) { m_testDirectory = path; }
    bool IsConfigLoaded() const { return m_configLoaded != 0; }
    void SetConfigLoaded(bool loaded) { m_configLoaded = loaded ? 1 : 0; }
    uint8_t GetVersion() const { return m_version; }

private:
    // Runs a procedure, opening the link first when it is closed and closing it afterwards; a
    // failure of the procedure leaves a link that this call opened open.
    void ExecuteOpening(ProcData& procedure);
    bool Calibrate(uint8_t command, int32_t value);

    CInterface* m_link;
    std::shared_ptr<MonitorSocket> m_monitor;
    std::shared_ptr<ProtocolSimpleC12> m_protocol;
    std::shared_ptr<KvanData> m_data;
    std::unique_ptr<LogData> m_logData;
    std::string m_testDirectory;
    uint8_t m_configLoaded = 0;
    uint8_t m_version = kTestDataVersion;
};
