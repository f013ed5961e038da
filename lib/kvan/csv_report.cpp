/*
 * Writes the CSV report of a test into a file that is replaced whole. ExportCsv switches to the C
 * locale so that numbers print with a '.' decimal point, opens an AtomicFileWriter and wraps it in
 * a ReportWriter, which formats each line and appends CR LF. WriteSummary reads the status,
 * configuration and description images, and WriteEvents walks the event log. Nothing reaches path
 * until Commit, which runs after both parts. Status entry 0 holds the uncategorised events, so
 * status entry k belongs to description k-1.
 */
#include "kvan/csv_report.h"

#include <cstdarg>
#include <cstdio>

#include "device/c_locale.h"
#include "device/kvan_data.h"
#include "device/printf_format.h"
#include "device/text.h"
#include "kvan/atomic_file.h"

namespace {

const char kLineEnd[] = "\r\n";

// The text in double quotes, its own double quotes doubled.
std::string Quoted(const std::string& text) {
    // Example: the text a"b becomes "a""b", with its inner quote doubled and the whole wrapped in
    // quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The text as it is, unless it would split or end its field.
std::string Field(const std::string& text) {
    // Example: "Pump A" is written as it stands, while "Pump, A" becomes "\"Pump, A\"" so that its
    // comma does not start a new column.
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : Quoted(text);
}

// Formats report lines into one buffer and hands them to the file with their line end.
class ReportWriter {
public:
    explicit ReportWriter(AtomicFileWriter& file) : m_file(file) {}

    void Line(const char* format, ...) KY_PRINTF(2, 3) {
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length the whole line needs, so a value at or above the buffer
        // size means the text was cut short.
        const int n = std::vsnprintf(m_line, sizeof m_line, format, args);
        va_end(args);
        if (n < 0)
            return;
        if (static_cast<size_t>(n) < sizeof m_line) {
            m_file.Write(m_line, static_cast<size_t>(n));
        } else {  // longer than any line the report makes; formatted again at its length
            // The first argument list was used up by vsnprintf, so it must be started again before
            // it can be formatted a second time.
            va_start(args, format);
            m_file.Write(FormatStringV(format, args));
            va_end(args);
        }
        // Every line gets CR LF, including the long ones; sizeof - 1 leaves out the string's
        // terminating zero.
        m_file.Write(kLineEnd, sizeof kLineEnd - 1);
    }

private:
    AtomicFileWriter& m_file;
    // One buffer reused by every call; each line is written out before the next call overwrites
    // it.
    char m_line[512];
};

void WriteSummary(ReportWriter& out, const KvanData& data) {
    const TestStatus& status = data.mt302.Image();
    const TestConfig& config = data.mt304.Image();
    const TestDescriptions& descriptions = data.mt305.Image();
    const int used = UsedCategories(config);
    const CategoryStatus& uncategorised = status.category_status[0];

    // Separate buffers, because the three formatted texts are arguments of one and the same Line
    // call.
    char charge[64], elapsed[64], current[64];
    // Sums entry 0 and entries 1 to used in a long long, which is wider than each single count, so
    // the total of up to 17 counts cannot wrap.
    long long recorded = uncategorised.num_events;
    for (int k = 1; k <= used; ++k)
        recorded += status.category_status[k].num_events;
    out.Line(
        "total,start time, elapased time, average current, active percentage, events recorded, "
        "uncategorized events");
    out.Line("%s,%u,%s,%s,%3.3g %%,%lld,%u",
             FormatCharge(status.total_consumption / 1000.0, charge, sizeof charge), status.start_time,
             FormatElapsedTime(static_cast<int32_t>(status.elapsed_time), elapsed, sizeof elapsed),
             FormatCurrent(status.average_current / 1000.0, current, sizeof current),
             status.active_percentage / 10000.0, recorded, uncategorised.num_events);

    out.Line("description, num occurances, total consumption, percentage of consumption");
    out.Line("Uncategorized,%u,%s,%3.8g %%", uncategorised.num_events,
             FormatCharge(uncategorised.consumption / 1000.0, charge, sizeof charge),
             uncategorised.consumption_percentage / 100.0);
    // The loop runs up to used, so the status table must hold used + 1 entries, with entry 0
    // already printed as Uncategorized.
    for (int k = 1; k <= used; ++k) {
        const CategoryStatus& entry = status.category_status[k];
        out.Line("%s,%u,%s,%3.8g %%", Field(ReadFixedText(descriptions.description[k - 1])).c_str(),
                 entry.num_events, FormatCharge(entry.consumption / 1000.0, charge, sizeof charge),
                 entry.consumption_percentage / 100.0);
    }
}

void WriteEvents(ReportWriter& out, const KvanData& data) {
    const TestDescriptions& descriptions = data.mt305.Image();
    // Names are prepared for all 16 categories, not only those in use, because a log record may
    // carry any category up to kMaxCategories; index 0 stands for uncategorised events.
    std::string names[kCategoryStatusEntries];
    names[0] = "\"Uncategorized\"";
    for (int k = 1; k <= kMaxCategories; ++k)
        names[k] = Quoted(ReadFixedText(descriptions.description[k - 1]));

    out.Line(
        "Event Type, Category Index, Category Description, Time(sec), Duration(uSec)/Average(uA), "
        "Total(uA*Sec)/Quiescent(uA), Max Value(uA), Min Voltage(mV), Max Voltage(mV)");
    const cMT303& log = data.mt303;
    const uint32_t count = log.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const EventRecord& r = log.Record(i);
        // A category above kMaxCategories would index past names, so such records are skipped.
        if (r.category > kMaxCategories)
            continue;
        char seconds[16];
        FormatTenths(uint32_t(r.time), seconds, sizeof seconds);
        switch (r.type) {
            case kRecordCurrentEvent:
                out.Line("Current, %d, %s, %s, %u, %.3f, %.3f, %u, %u", r.category, names[r.category].c_str(),
                         seconds, uint32_t(r.duration), uint32_t(r.consumption) / 1000.0,
                         uint32_t(r.max_current) / 1000.0, unsigned(uint16_t(r.min_voltage)),
                         unsigned(uint16_t(r.max_voltage)));
                break;
            case kRecordScheduled:
                out.Line("Scheduled, -, none, %s, %.3f, %.3f, %.3f, %u, %u", seconds,
                         uint32_t(r.duration) / 1000.0, uint32_t(r.consumption) / 1000.0,
                         uint32_t(r.max_current) / 1000.0, unsigned(uint16_t(r.min_voltage)),
                         unsigned(uint16_t(r.max_voltage)));
                break;
            case kRecordTriggered:
                out.Line("Triggered, ");
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Either part can be left out; with both unset the committed file is empty.
void ExportCsv(const KvanData& data, bool summary, bool events, const std::string& path) {
    ScopedCLocale locale;
    AtomicFileWriter file(path, "report file");
    ReportWriter out(file);
    if (summary)
        WriteSummary(out, data);
    if (events)
        WriteEvents(out, data);
    file.Commit();
}
