/*
 * Tests the CSV report writer: each test fills a KvanData's status, configuration, descriptions
 * and event log, calls ExportCsv through a temporary file and compares the text it reads back.
 * FillTest's values are matched byte for byte by kSummary and kEvents. The summary and events
 * flags choose which of the two sections appear. The tests cover the summary alone, the events
 * alone, both and neither. They also cover the cap on reported categories, descriptions holding
 * line breaks or quotes, and a decimal-comma locale.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "device/kvan_data.h"
#include "file_test_support.h"
#include "kvan/csv_report.h"

namespace {

using namespace filetest;

EventRecord Record(uint8_t type, uint8_t category, uint32_t time, uint32_t duration, uint32_t consumption,
                   uint32_t maxCurrent, uint16_t minVoltage, uint16_t maxVoltage) {
    EventRecord r;
    r.type = type;
    r.category = category;
    r.time = time;
    r.duration = duration;
    r.consumption = consumption;
    r.max_current = maxCurrent;
    r.min_voltage = minVoltage;
    r.max_voltage = maxVoltage;
    return r;
}

// A test with three categories: 5 uncategorised events and 2, 0 and 1 in categories 1 to 3.
void FillTest(KvanData& data) {
    TestStatus& s = data.mt302.Image();
    s.total_consumption = 123456789;
    s.start_time = 1700000000;
    s.elapsed_time = 3725;
    s.average_current = 1500;
    s.active_percentage = 123456;
    s.category_status[0] = {2500, 5, 1250};
    s.category_status[1] = {500, 2, 3333};
    s.category_status[2] = {0, 0, 0};
    s.category_status[3] = {120000000, 1, 5417};
    s.category_status[4] = {1, 100, 1};  // beyond the count: not reported
    // Only categories up to num_event_types are reported, which is why the fifth status entry and
    // category 17 leave no trace in the report.
    data.mt304.Image().num_event_types = 3;
    TestDescriptions& d = data.mt305.Image();
    WriteFixedText(d.description[0], "Radio");
    WriteFixedText(d.description[1], "Idle, deep");
    WriteFixedText(d.description[2], "Say \"hi\"");
    WriteFixedText(d.description[15], "Last");

    const std::vector<EventRecord> records = {
        Record(0, 0, 123, 1500, 2500, 10000, 3300, 3310),
        Record(0, 16, 36000, 20, 7, 1, 0, 65535),
        Record(0, 17, 1, 1, 1, 1, 1, 1),  // no such category: no line
        Record(1, 0, 600, 2500, 1200, 99000, 3290, 3320),
        Record(2, 0, 700, 9, 9, 9, 9, 9),
        Record(3, 0, 800, 9, 9, 9, 9, 9),  // no such type: no line
        Record(0, 3, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 1, 2),
        Record(0, 2, 5, 6, 7, 8, 9, 10),
        Record(1, 200, 5, 6, 7, 8, 9, 10),  // no such category: no line
    };
    // The log is sized to the record count before the records are appended, including those that
    // produce no line.
    data.mt303.Allocate(static_cast<uint32_t>(records.size()));
    for (const EventRecord& r : records)
        data.mt303.Append(r);
}

// Worked values: 123456789 is printed as 123.457 mA*sec, and 3725 seconds as 1:02:05. The
// events-recorded count, 8, is the sum 5+2+0+1 over the reported categories. Descriptions holding
// a comma or quote are quoted, with inner quotes doubled.
const char kSummary[] =
    "total,start time, elapased time, average current, active percentage, events recorded, uncategorized "
    "events\r\n"
    "123.457 mA*sec,1700000000,1:02:05,1.500 uA,12.3 %,8,5\r\n"
    "description, num occurances, total consumption, percentage of consumption\r\n"
    "Uncategorized,5,2.500 uA*sec,12.5 %\r\n"
    "Radio,2,500 nA*sec,33.33 %\r\n"
    "\"Idle, deep\",0,0 nA*sec,  0 %\r\n"
    "\"Say \"\"hi\"\"\",1,120.000 mA*sec,54.17 %\r\n";

// Times are in tenths of a second, so 123 becomes 12.3 and 4294967295 becomes 429496729.5.
// Category 16 takes description[15], and type 2 prints only its name.
const char kEvents[] =
    "Event Type, Category Index, Category Description, Time(sec), Duration(uSec)/Average(uA), "
    "Total(uA*Sec)/Quiescent(uA), Max Value(uA), Min Voltage(mV), Max Voltage(mV)\r\n"
    "Current, 0, \"Uncategorized\", 12.3, 1500, 2.500, 10.000, 3300, 3310\r\n"
    "Current, 16, \"Last\", 3600.0, 20, 0.007, 0.001, 0, 65535\r\n"
    "Scheduled, -, none, 60.0, 2.500, 1.200, 99.000, 3290, 3320\r\n"
    "Triggered, \r\n"
    "Current, 3, \"Say \"\"hi\"\"\", 429496729.5, 4294967295, 4294967.295, 4294967.295, 1, 2\r\n"
    "Current, 2, \"Idle, deep\", 0.5, 6, 0.007, 0.008, 9, 10\r\n";

class CsvReportTest : public ::testing::Test {
protected:
    // Every call writes the same path, so each export overwrites the previous one.
    std::string Export(bool summary, bool events) {
        const std::string path = dir.File("report.csv");
        ExportCsv(data, summary, events, path);
        return ReadText(path);
    }

    TempDir dir;
    KvanData data{nullptr};
};

TEST_F(CsvReportTest, WritesTheSummaryThenTheEvents) {
    FillTest(data);
    EXPECT_EQ(Export(true, true), std::string(kSummary) + kEvents);
    EXPECT_EQ(Export(true, false), kSummary);
    EXPECT_EQ(Export(false, true), kEvents);
    EXPECT_EQ(Export(false, false), "");
    // Four exports leave a single file, so no temporary file is left beside the report.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"report.csv"});
}

// A log that was never read gives the header alone; a configuration claiming 20 categories
// reports 16.
TEST_F(CsvReportTest, ReportsAtMostSixteenCategories) {
    TestStatus& s = data.mt302.Image();
    for (int k = 0; k < kCategoryStatusEntries; ++k)
        s.category_status[k].num_events = 1;
    data.mt304.Image().num_event_types = 20;
    const std::string report = Export(true, true);
    // With nothing recorded, the events-recorded count is 17, which is the uncategorised entry
    // plus the 16 categories.
    EXPECT_NE(report.find("0 nA*sec,0,0 sec,0 nA,  0 %,17,1\r\n"), std::string::npos) << report;
    size_t lines = 0;
    for (size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 1))
        ++lines;
    // The count is the header, values, description header and uncategorised lines, then 16
    // category lines, then the events header.
    EXPECT_EQ(lines, 4u + 16u + 1u);
    EXPECT_TRUE(report.size() > 2 && report.compare(report.size() - 2, 2, "\r\n") == 0);
}

TEST_F(CsvReportTest, NamesWithLineBreaksStayInOneField) {
    WriteFixedText(data.mt305.Image().description[0], "two\r\nlines");
    data.mt304.Image().num_event_types = 1;
    data.mt303.Allocate(1);
    data.mt303.Append(Record(0, 1, 10, 1, 1, 1, 1, 1));
    const std::string report = Export(true, true);
    // The quoted field keeps its embedded CR LF, so the name is not split across CSV rows in
    // either section.
    EXPECT_NE(report.find("\r\n\"two\r\nlines\",0,0 nA*sec,  0 %\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nCurrent, 1, \"two\r\nlines\", 1.0, 1, 0.001, 0.001, 1, 1\r\n"),
              std::string::npos);
}

// A program in a locale with a decimal comma still writes points, so the columns stay apart.
TEST_F(CsvReportTest, NumbersUseThePointInAnyLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    // This confirms the comma locale really formats with a comma, so the exact match that follows
    // shows that the export ignores the locale.
    ASSERT_EQ(FormatString("%.1f", 2.5), "2,5") << "the locale is in effect";
    FillTest(data);
    EXPECT_EQ(Export(true, true), std::string(kSummary) + kEvents);
}

}  // namespace
