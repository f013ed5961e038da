/*
 * Implements the device facade. The constructor wires a placeholder link, the protocol, the data
 * catalogue and the log view together. Each public call then either swaps the link, runs one
 * procedure from the catalogue, or passes the catalogue to a file-format function. The protocol
 * holds the address of m_link, so every change to the link is made under the protocol's recursive
 * mutex.
 */
#include "kvan/kvan.h"

#include <mutex>

#include "device/interface_serial.h"
#include "device/interface_socket.h"
#include "device/interface_usb.h"
#include "kvan/config_file.h"
#include "kvan/csv_report.h"
#include "kvan/test_data_file.h"

// Members are built in declaration order, and these initialisers rely on it: the protocol takes
// &m_link, and the catalogue takes the protocol.
Kvan::Kvan()
    : m_link(new CInterface),
      m_monitor(std::make_shared<MonitorSocket>("127.0.0.1")),
      m_protocol(std::make_shared<ProtocolSimpleC12>(&m_link)),
      m_data(std::make_shared<KvanData>(m_protocol)),
      m_logData(std::make_unique<LogData>()) {
    m_configLoaded = 0;
    m_version = kTestDataVersion;
}

// The link is deleted and set to null under the protocol's mutex, so no exchange can still be
// using it; the protocol is released last.
Kvan::~Kvan() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_protocol->Mutex());
        delete m_link;
        m_link = nullptr;
    }
    m_logData.reset();
    m_monitor.reset();
    m_data.reset();
    m_protocol.reset();
}

void Kvan::ConnectLink(std::unique_ptr<CInterface> link) {
    // Another thread may be inside an exchange on the old link: replace it under the protocol's lock.
    std::lock_guard<std::recursive_mutex> lock(m_protocol->Mutex());
    delete m_link;
    m_link = link.release();
    m_protocol->ApplyInterfaceLimits();
}

void Kvan::ConnectSerial(const std::string& port, int baud) {
    ConnectLink(std::make_unique<InterfaceSerial>(port, static_cast<uint32_t>(baud)));
}

void Kvan::ConnectUsb() {
    ConnectLink(std::make_unique<InterfaceUsb>());
}

void Kvan::ConnectSocket(const std::string& host, int port) {
    ConnectLink(std::make_unique<InterfaceSocket>(host, port));
}

void Kvan::ExecuteOpening(ProcData& procedure) {
    // Only a link this call opened is closed again, so a caller that already had the link open
    // keeps it open.
    const bool wasOpen = m_protocol->IsConnected();
    if (!wasOpen)
        m_protocol->Open();
    procedure.Execute();
    if (!wasOpen)
        m_protocol->Close();
}

bool Kvan::Calibrate(uint8_t command, int32_t value) {
    m_data->mf302.SetRequest(command, value);
    ExecuteOpening(m_data->mf302);
    // Success here is a status of 1, while ControlTransfer counts 0 as accepted.
    return m_data->mf302.GetStatus() == 1;
}

bool Kvan::CalibrateOffset() {
    return Calibrate(kCalibrateOffset, 0);
}
bool Kvan::CalibrateCurrentLow(int32_t nanoamperes) {
    return Calibrate(kCalibrateCurrentLow, nanoamperes);
}
bool Kvan::CalibrateCurrentHigh(int32_t nanoamperes) {
    return Calibrate(kCalibrateCurrentHigh, nanoamperes);
}
bool Kvan::CalibrateVoltageLow(int32_t microvolts) {
    return Calibrate(kCalibrateVoltageLow, microvolts);
}
bool Kvan::CalibrateVoltageHigh(int32_t microvolts) {
    return Calibrate(kCalibrateVoltageHigh, microvolts);
}

void Kvan::RevertCalibration() {
    ExecuteOpening(m_data->mf303);
}

void Kvan::SetVoltageRange(uint8_t range) {
    m_data->mf307.SetRequest(range);
    ExecuteOpening(m_data->mf307);
}

bool Kvan::ControlTransfer(int32_t count, uint8_t flag) {
    m_data->mf305.SetRequest(flag, count);
    // Unlike the commands above, this runs on the link as it is and does not open it first.
    m_data->mf305.Execute();
    return m_data->mf305.GetStatus() == 0;
}

void Kvan::BuildLogData() {
    ::BuildLogData(*m_logData, m_data->mt303);
}

bool Kvan::LoadConfig(const std::string& path, bool withTestDirectory) {
    // Passing the member's address lets the loader fill the test directory; with nullptr it cannot
    // change it.
    return ::LoadConfig(*m_data, path, withTestDirectory ? &m_testDirectory : nullptr);
}

void Kvan::SaveConfig(const std::string& path, bool withTestDirectory) {
    ::SaveConfig(*m_data, path, withTestDirectory ? m_testDirectory : std::string());
}

void Kvan::LoadTestData(const std::string& path) {
    ::LoadTestData(*m_data, path, m_version);
}

void Kvan::SaveTestData(const std::string& path, bool refresh) {
    if (refresh)
        ::RefreshAndSaveTestData(*m_data, *m_protocol, path, m_version);
    else
        ::SaveTestData(*m_data, path, m_version);
}

void Kvan::ExportCsv(bool summary, bool events, const std::string& path) {
    ::ExportCsv(*m_data, summary, events, path);
}
