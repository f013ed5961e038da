// The facade's file operations, kept with the file formats so that lib/device stays free of them.
#include "device/kvan.h"
#include "testdata/config_file.h"
#include "testdata/csv_report.h"
#include "testdata/test_data_file.h"

// With withTestDirectory the loader gets the address of m_testDirectory and may fill it; otherwise
// it gets null.
bool Kvan::LoadConfig(const std::string& path, bool withTestDirectory) {
    return ::LoadConfig(*m_data, path, withTestDirectory ? &m_testDirectory : nullptr);
}

// Without withTestDirectory an empty string is saved in the directory's place.
void Kvan::SaveConfig(const std::string& path, bool withTestDirectory) {
    ::SaveConfig(*m_data, path, withTestDirectory ? m_testDirectory : std::string());
}

void Kvan::LoadTestData(const std::string& path) {
    ::LoadTestData(*m_data, path, m_version);
}

// A refresh goes through RefreshAndSaveTestData, the only path here that also uses m_protocol.
void Kvan::SaveTestData(const std::string& path, bool refresh) {
    if (refresh)
        ::RefreshAndSaveTestData(*m_data, *m_protocol, path, m_version);
    else
        ::SaveTestData(*m_data, path, m_version);
}

void Kvan::ExportCsv(bool summary, bool events, const std::string& path) {
    ::ExportCsv(*m_data, summary, events, path);
}
