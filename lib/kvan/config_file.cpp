#include "kvan/config_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include "device/c_locale.h"
#include "device/errors.h"
#include "device/kvan_data.h"
#include "device/text.h"
#include "kvan/atomic_file.h"

const char kConfigLoadErrorText[] = "Error loading file";
const char kConfigNoRootText[] = "Invalid xml file, no root tag of <testconfig>";
const char kConfigStructureText[] = "Invalid XML structure";
const char kConfigMissingElementText[] = "Element '%s' not found";
const char kConfigNotANumberText[] = "Element '%s' holds no number";
const char kConfigOutOfRangeText[] = "Element '%s' is out of range";

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

const char kRootName[] = "testconfig";

// Milli-units per unit: the file holds µA and µA·s, the tables nA and nA·s.
constexpr double kMilli = 1000.0;

const XMLElement* Child(const XMLElement* parent, const char* name) {
    if (!parent)
        throw KyException("%s", kConfigStructureText);
    const XMLElement* element = parent->FirstChildElement(name);
    if (!element)
        throw KyException(kConfigMissingElementText, name);
    return element;
}

std::string Text(const XMLElement* element) {
    const char* text = element->GetText();
    return text ? text : "";
}

// Decimal text as the file holds it, independent of the program's locale: leading blanks, an
// optional sign, digits with an optional fraction and exponent; reading stops where the number
// ends. False when there is no number.
bool ParseNumber(const char* text, double* value) {
    const char* p = text ? text : "";
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = p + std::char_traits<char>::length(p);
    const auto result = std::from_chars(p, end, *value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        *value = std::numeric_limits<double>::infinity();  // refused as out of range
        return true;
    }
    return result.ec == std::errc() && result.ptr != p;
}

double Number(const XMLElement* element, const char* name) {
    double value;
    if (!ParseNumber(element->GetText(), &value))
        throw KyException(kConfigNotANumberText, name);
    return value;
}

double ChildNumber(const XMLElement* parent, const char* name) {
    return Number(Child(parent, name), name);
}

// The value rounded to the nearest integer of the field's type; refused outside its range.
template <typename T>
T Rounded(double value, const char* name) {
    const double r = std::round(value);
    if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
          r <= static_cast<double>(std::numeric_limits<T>::max())))
        throw KyException(kConfigOutOfRangeText, name);
    return static_cast<T>(r);
}

template <typename T>
T ChildInteger(const XMLElement* parent, const char* name, double factor = 1.0) {
    return Rounded<T>(ChildNumber(parent, name) * factor, name);
}

bool IsExistingAbsoluteFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadSmallFile(const std::string& path) {
    // Non-blocking, so that a FIFO in place of the file cannot stall the program; it is refused
    // below with everything else that is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw KyException("%s", kConfigLoadErrorText);
    struct stat st;
    std::string data;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= kMaxConfigFileSize;
    if (ok) {
        // One byte more than allowed, to notice a file that grew since fstat.
        data.resize(static_cast<size_t>(st.st_size) + 1);
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = read(fd, &data[done], data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ok = ok && done <= kMaxConfigFileSize;
        data.resize(done);
    }
    close(fd);
    if (!ok)
        throw KyException("%s", kConfigLoadErrorText);
    return data;
}

void AddText(XMLDocument& doc, XMLElement* parent, const char* name, const std::string& text) {
    XMLElement* element = doc.NewElement(name);
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
}

// A value as the file shows it; the formats print into a 30-byte field.
template <typename... Args>
std::string Field(const char* format, Args... args) {
    char buffer[30];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

void StoreError(std::string* error, const char* text) noexcept {
    if (!error)
        return;
    try {
        *error = text;
    } catch (...) {
    }
}

}  // namespace

void ParseConfig(const char* xml, size_t size, TestConfig& config, TestDescriptions& descriptions,
                 std::string* testDirectory) {
    config.start_hold = kDefaultStartHold;
    config.noise_floor = kDefaultNoiseFloor;

    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!xml || size == 0 || doc.Parse(xml, size) != tinyxml2::XML_SUCCESS)
        throw KyException("%s", kConfigLoadErrorText);
    const XMLElement* root = doc.FirstChildElement();
    if (!root || std::string(root->Name()) != kRootName)
        throw KyException("%s", kConfigNoRootText);

    config.num_event_types = ChildInteger<uint8_t>(root, "num_event_types");
    WriteFixedText(descriptions.test_description, Text(Child(root, "test_description")));
    config.filter_time = ChildInteger<uint32_t>(root, "filter_time");
    // A file without a summary period, or with no number in it, asks for no summary records.
    config.summary_period = 0;
    if (const XMLElement* period = root->FirstChildElement("summary_period")) {
        double value;
        if (ParseNumber(period->GetText(), &value))
            config.summary_period = Rounded<uint16_t>(value, "summary_period");
    }
    if (testDirectory) {
        // Only a folder that is there: the results of PC Processing tests go below it.
        if (const XMLElement* directory = root->FirstChildElement("test_directory")) {
            const std::string path = Text(directory);
            if (IsExistingAbsoluteFolder(path))
                *testDirectory = path;
        }
    }
    config.current_threshold = ChildInteger<int32_t>(root, "current_threshold", kMilli);
    config.current_threshold_low = ChildInteger<int32_t>(root, "current_threshold_low", kMilli);
    config.consumption_threshold = ChildInteger<uint32_t>(root, "consumption_threshold", kMilli);

    // A count of 0 describes no category, whatever "event" elements the file holds.
    int k = 0;
    if (config.num_event_types != 0) {
        for (const XMLElement* event = root->FirstChildElement("event"); event && k < kMaxCategories;
             event = event->NextSiblingElement("event"), ++k) {
            WriteFixedText(descriptions.description[k], Text(Child(event, "description")));
            // Every byte of the entry comes from the file, its unused ones zero.
            EventCategory& category = config.event[k];
            category = EventCategory{};
            category.min_current = ChildInteger<uint32_t>(event, "min_current", kMilli);
            category.max_current = ChildInteger<uint32_t>(event, "max_current", kMilli);
            category.min_time = ChildInteger<uint32_t>(event, "min_time");
            category.max_time = ChildInteger<uint32_t>(event, "max_time");
            const std::string log = Text(Child(event, "log_event"));
            category.log_event = !log.empty() && log[0] == '1' ? 1 : 0;
        }
    }
    // Every slot the file does not describe is cleared in both tables, in use or not: nothing of
    // the configuration held before survives a load, hidden in a slot beyond the count to come
    // back in a saved test or in the tables sent to the device.
    for (; k < kMaxCategories; ++k) {
        config.event[k] = EventCategory{};
        std::memset(descriptions.description[k], 0, sizeof(descriptions.description[k]));
    }
}

void ReadConfigFile(const std::string& path, TestConfig& config, TestDescriptions& descriptions,
                    std::string* testDirectory) {
    const std::string data = ReadSmallFile(path);
    ParseConfig(data.data(), data.size(), config, descriptions, testDirectory);
}

std::string FormatConfig(const TestConfig& config, const TestDescriptions& descriptions,
                         const std::string& testDirectory) {
    ScopedCLocale locale;
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* root = doc.NewElement(kRootName);
    doc.InsertEndChild(root);
    AddText(doc, root, "num_event_types", Field("%i", config.num_event_types));
    // Unsigned fields are printed unsigned, so that every value comes back as it went out.
    AddText(doc, root, "filter_time", Field("%u", config.filter_time));
    AddText(doc, root, "summary_period", Field("%i", config.summary_period));
    AddText(doc, root, "current_threshold", Field("%.3f", config.current_threshold / kMilli));
    AddText(doc, root, "current_threshold_low", Field("%.3f", config.current_threshold_low / kMilli));
    AddText(doc, root, "consumption_threshold", Field("%.3f", config.consumption_threshold / kMilli));
    AddText(doc, root, "test_description", ReadFixedText(descriptions.test_description));
    if (!testDirectory.empty())
        AddText(doc, root, "test_directory", testDirectory);
    const int used = UsedCategories(config);
    for (int k = 0; k < used; ++k) {
        const EventCategory& category = config.event[k];
        XMLElement* event = doc.NewElement("event");
        root->InsertEndChild(event);
        AddText(doc, event, "description", ReadFixedText(descriptions.description[k]));
        AddText(doc, event, "min_current", Field("%.3f", category.min_current / kMilli));
        AddText(doc, event, "max_current", Field("%.3f", category.max_current / kMilli));
        AddText(doc, event, "min_time", Field("%u", category.min_time));
        AddText(doc, event, "max_time", Field("%u", category.max_time));
        AddText(doc, event, "log_event", Field("%i", category.log_event));
    }
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

bool LoadConfig(KvanData& data, const std::string& path, std::string* testDirectory,
                std::string* error) noexcept {
    try {
        // Read into copies and commit only a file that was read whole.
        TestConfig config = data.mt304.Image();
        TestDescriptions descriptions = data.mt305.Image();
        std::string directory = testDirectory ? *testDirectory : std::string();
        ReadConfigFile(path, config, descriptions, testDirectory ? &directory : nullptr);
        data.mt304.Image() = config;
        data.mt305.Image() = descriptions;
        if (testDirectory)
            testDirectory->swap(directory);
        return true;
    } catch (const std::exception& e) {
        StoreError(error, e.what());
    } catch (...) {
        StoreError(error, kConfigLoadErrorText);
    }
    return false;
}

void SaveConfig(const KvanData& data, const std::string& path, const std::string& testDirectory) {
    const std::string text = FormatConfig(data.mt304.Image(), data.mt305.Image(), testDirectory);
    AtomicFileWriter file(path, "configuration file");
    file.Write(text);
    file.Commit();
}
