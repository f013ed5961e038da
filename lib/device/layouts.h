// Byte layouts of the device's tables and procedure messages.
//
// Table contents are little-endian; each layout below is the exact image of its table, so a table
// object can hold it inline and hand the protocol its bytes. Where the device's layout puts every
// field on its natural alignment the layout is a plain struct; where it does not (the event record,
// the network ports) the unaligned fields are LeField values, which read and write their bytes and
// so can be used anywhere, also in a packed log buffer. Bytes the programs do not interpret are kept
// as reserved members and carried unchanged. Every size and offset is checked at compile time.
//
// Text fields have a fixed width and are NUL-terminated only when the text is shorter than the
// field: read them with ReadFixedText, write them with WriteFixedText. Counts that come from the
// device or from files (num_event_types, category bytes of records) are never trusted as indices:
// use UsedCategories and IsCategoryNumber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "table images are mapped directly onto little-endian fields");

// Event categories 1 to 16; status entry 0 and category byte 0 stand for uncategorised events.
constexpr int kMaxCategories = 16;
constexpr int kCategoryStatusEntries = kMaxCategories + 1;

// An unaligned little-endian integer field: alignment 1, converts to and from T.
template <typename T>
class LeField {
public:
    LeField() = default;
    LeField(T value) { *this = value; }  // implicit: a field takes its value like the integer it holds
    operator T() const {
        T value;
        std::memcpy(&value, m_bytes, sizeof(T));
        return value;
    }
    LeField& operator=(T value) {
        std::memcpy(m_bytes, &value, sizeof(T));
        return *this;
    }
    LeField& operator+=(T value) { return *this = static_cast<T>(T(*this) + value); }
    LeField& operator-=(T value) { return *this = static_cast<T>(T(*this) - value); }

private:
    uint8_t m_bytes[sizeof(T)];
};
using LeU16 = LeField<uint16_t>;
using LeU32 = LeField<uint32_t>;

// cST001, table 1.
struct DeviceIdentification {
    uint8_t major_version;
    uint8_t minor_version;
    uint8_t reserved[4];
};

// cMT001, table 2049.
struct DeviceNames {
    char serial_number[16];  // NUL-terminated only when shorter than 16 characters
    char fixture_name[16];   // same rule
    uint8_t reserved[32];
};

// cMT101, table 2149: network configuration. Addresses are stored first octet first.
struct NetworkConfig {
    uint8_t address_type;  // kAddressStatic or kAddressDhcp
    uint8_t ip_address[4];
    uint8_t subnet_mask[4];
    uint8_t gateway[4];
    char host_name[72];  // UTF-8, NUL-terminated (at most 71 bytes of text)
    LeU16 web_port;      // carried unchanged
    LeU16 c12_port;      // carried unchanged
};

enum NetworkAddressType : uint8_t { kAddressStatic = 0, kAddressDhcp = 1 };

// cMT102, table 2150: the network settings in use.
struct NetworkStatus {
    uint8_t address_state;  // kNetworkStatic, kNetworkDhcpInitialising, kNetworkDhcpAllocated
    uint8_t ip_address[4];
    uint8_t subnet_mask[4];
    uint8_t gateway[4];
};

enum NetworkAddressState : uint8_t {
    kNetworkStatic = 0,
    kNetworkDhcpInitialising = 1,
    kNetworkDhcpAllocated = 2
};

// cMT110, table 2158: the network time client.
struct TimeServerConfig {
    uint8_t ntp_enabled;
    uint8_t server_address[4];
    uint8_t reserved[12];
};

// cMT301, table 2349: sample scales and the voltage range.
struct ScaleConfig {
    uint8_t reserved0[10];
    // One current count is word / 100 nA. Older firmware reports the word divided by 100: a word
    // below 100 is used times 100.
    uint16_t current_scale;
    uint16_t voltage_scale_5v;   // µV per count in the 0 - 5 V range
    uint16_t voltage_scale_10v;  // µV per count in the 0 - 10 V range
    uint8_t voltage_range;       // kVoltageRange5V or kVoltageRange10V (any non-zero value selects 10 V)
    uint8_t reserved17[15];

    // The current scale word as it is to be used.
    uint16_t CurrentScaleWord() const {
        return current_scale < 100 ? static_cast<uint16_t>(current_scale * 100) : current_scale;
    }
    // Replaces a short current scale word by the word to use, in the held image.
    void NormaliseCurrentScale() { current_scale = CurrentScaleWord(); }
    // The voltage scale word of the selected range.
    uint16_t VoltageScaleWord() const { return voltage_range != 0 ? voltage_scale_10v : voltage_scale_5v; }
};

enum VoltageRange : uint8_t { kVoltageRange5V = 0, kVoltageRange10V = 1 };

// One entry of the status table's category statistics.
struct CategoryStatus {
    uint64_t consumption;  // nA·s
    uint32_t num_events;
    uint32_t consumption_percentage;  // share of the total consumption, 1/100 %
};

// cMT302, table 2350: the test status.
struct TestStatus {
    uint64_t total_consumption;  // nA·s
    uint32_t elapsed_time;       // s
    uint32_t start_time;         // s since 1970-01-01 UTC; 3023999 or less is a plain duration
    uint32_t average_current;    // nA
    uint32_t inst_current;       // nA
    uint32_t active_percentage;  // share of time inside current events, 1/10000 %
    uint32_t quiescent_current;  // nA
    uint8_t test_running;        // not 0 while a test runs
    uint8_t reserved33;
    uint8_t reserved34;  // PC Processing writes 0
    uint8_t flags;       // kStatusFromPcProcessing
    uint8_t reserved36[4];
    CategoryStatus category_status[kCategoryStatusEntries];  // 0 uncategorised, k category k
};

// TestStatus::flags: the status and the log were produced on the PC.
constexpr uint8_t kStatusFromPcProcessing = 0x01;

// One entry of the event log, cMT303.
struct EventRecord {
    uint8_t type;       // EventRecordType
    uint8_t category;   // current event: 0 uncategorised, 1 to 16 its category
    LeU32 time;         // since the test start, 1/10 s
    LeU32 duration;     // current event: µs; scheduled summary: average current, nA
    LeU32 consumption;  // current event: nA·s; scheduled summary: quiescent current, nA
    LeU32 max_current;  // nA, over the event or the summary period
    LeU16 min_voltage;  // mV
    LeU16 max_voltage;  // mV
};

enum EventRecordType : uint8_t { kRecordCurrentEvent = 0, kRecordScheduled = 1, kRecordTriggered = 2 };

// One event category of the general test configuration: an event belongs to it when
// min_current <= consumption < max_current and min_time <= duration < max_time.
struct EventCategory {
    uint8_t log_event;  // 1: the device logs events of this category
    uint8_t reserved[3];
    uint32_t min_current;  // nA·s, inclusive
    uint32_t max_current;  // nA·s, exclusive
    uint32_t min_time;     // µs, inclusive
    uint32_t max_time;     // µs, exclusive
};

// cMT304, table 2352: the general test configuration. Member names are the element names of the
// configuration file where it has them.
struct TestConfig {
    int32_t current_threshold;       // nA: an event begins at or above it
    int32_t current_threshold_low;   // nA: quiescent level, an event ends below it
    uint32_t consumption_threshold;  // nA·s: events with less charge are dropped
    uint32_t start_hold;             // samples at or above the threshold before an event begins
    uint32_t filter_time;            // µs (samples) below the quiescent level before an event ends
    uint32_t noise_floor;            // block-sum noise floor, current counts x samples
    uint8_t num_event_types;         // categories in use; use UsedCategories() to index
    uint8_t reserved25;
    uint16_t summary_period;              // s between scheduled summary records; 0 for none
    EventCategory event[kMaxCategories];  // entry k is category k + 1
};

// What every program writes into TestConfig::start_hold and, from the editors and file loads,
// into TestConfig::noise_floor; the streaming captures start from the higher noise floor.
constexpr uint32_t kDefaultStartHold = 3;
constexpr uint32_t kDefaultNoiseFloor = 1000;
constexpr uint32_t kStreamingNoiseFloor = 4000;

// The configuration a streaming capture starts with, until one is typed, read or loaded:
// threshold 20 uA, quiescent level 10.5 uA, consumption 0.1 uA*sec, filter time 20 usec.
inline void SetStreamingStartConfiguration(TestConfig& config) {
    config.current_threshold = 20000;
    config.current_threshold_low = 10500;
    config.consumption_threshold = 100;
    config.start_hold = kDefaultStartHold;
    config.filter_time = 20;
    config.noise_floor = kStreamingNoiseFloor;
}

// Copies the general numbers of a configuration (all but its categories and their count).
inline void CopyGeneralNumbers(const TestConfig& from, TestConfig& to) {
    to.current_threshold = from.current_threshold;
    to.current_threshold_low = from.current_threshold_low;
    to.consumption_threshold = from.consumption_threshold;
    to.start_hold = from.start_hold;
    to.filter_time = from.filter_time;
    to.noise_floor = from.noise_floor;
    to.summary_period = from.summary_period;
}

// cMT305, table 2353: the test description and the category names.
struct TestDescriptions {
    char test_description[64];
    char description[kMaxCategories][32];  // entry k is category k + 1
};

#define KY_LAYOUT(type, size)                                                                      \
    static_assert(sizeof(type) == (size), #type " must be " #size " bytes");                       \
    static_assert(std::is_standard_layout<type>::value && std::is_trivially_copyable<type>::value, \
                  #type " must be a plain image")
#define KY_FIELD(type, member, offset) \
    static_assert(offsetof(type, member) == (offset), #type "::" #member " must be at " #offset)

KY_LAYOUT(DeviceIdentification, 6);
KY_FIELD(DeviceIdentification, major_version, 0);
KY_FIELD(DeviceIdentification, minor_version, 1);

KY_LAYOUT(DeviceNames, 64);
KY_FIELD(DeviceNames, serial_number, 0);
KY_FIELD(DeviceNames, fixture_name, 16);

KY_LAYOUT(NetworkConfig, 89);
static_assert(alignof(NetworkConfig) == 1, "the image has no alignment of its own");
KY_FIELD(NetworkConfig, address_type, 0);
KY_FIELD(NetworkConfig, ip_address, 1);
KY_FIELD(NetworkConfig, subnet_mask, 5);
KY_FIELD(NetworkConfig, gateway, 9);
KY_FIELD(NetworkConfig, host_name, 13);
KY_FIELD(NetworkConfig, web_port, 85);
KY_FIELD(NetworkConfig, c12_port, 87);

KY_LAYOUT(NetworkStatus, 13);
KY_FIELD(NetworkStatus, address_state, 0);
KY_FIELD(NetworkStatus, ip_address, 1);
KY_FIELD(NetworkStatus, subnet_mask, 5);
KY_FIELD(NetworkStatus, gateway, 9);

KY_LAYOUT(TimeServerConfig, 17);
KY_FIELD(TimeServerConfig, ntp_enabled, 0);
KY_FIELD(TimeServerConfig, server_address, 1);

KY_LAYOUT(ScaleConfig, 32);
KY_FIELD(ScaleConfig, current_scale, 10);
KY_FIELD(ScaleConfig, voltage_scale_5v, 12);
KY_FIELD(ScaleConfig, voltage_scale_10v, 14);
KY_FIELD(ScaleConfig, voltage_range, 16);

KY_LAYOUT(CategoryStatus, 16);
KY_FIELD(CategoryStatus, consumption, 0);
KY_FIELD(CategoryStatus, num_events, 8);
KY_FIELD(CategoryStatus, consumption_percentage, 12);

KY_LAYOUT(TestStatus, 312);
KY_FIELD(TestStatus, total_consumption, 0);
KY_FIELD(TestStatus, elapsed_time, 8);
KY_FIELD(TestStatus, start_time, 12);
KY_FIELD(TestStatus, average_current, 16);
KY_FIELD(TestStatus, inst_current, 20);
KY_FIELD(TestStatus, active_percentage, 24);
KY_FIELD(TestStatus, quiescent_current, 28);
KY_FIELD(TestStatus, test_running, 32);
KY_FIELD(TestStatus, reserved34, 34);
KY_FIELD(TestStatus, flags, 35);
KY_FIELD(TestStatus, category_status, 40);

KY_LAYOUT(EventRecord, 22);
static_assert(alignof(EventRecord) == 1, "records sit at any byte offset of the log buffer");
KY_FIELD(EventRecord, type, 0);
KY_FIELD(EventRecord, category, 1);
KY_FIELD(EventRecord, time, 2);
KY_FIELD(EventRecord, duration, 6);
KY_FIELD(EventRecord, consumption, 10);
KY_FIELD(EventRecord, max_current, 14);
KY_FIELD(EventRecord, min_voltage, 18);
KY_FIELD(EventRecord, max_voltage, 20);

KY_LAYOUT(EventCategory, 20);
KY_FIELD(EventCategory, log_event, 0);
KY_FIELD(EventCategory, min_current, 4);
KY_FIELD(EventCategory, max_current, 8);
KY_FIELD(EventCategory, min_time, 12);
KY_FIELD(EventCategory, max_time, 16);

KY_LAYOUT(TestConfig, 348);
KY_FIELD(TestConfig, current_threshold, 0);
KY_FIELD(TestConfig, current_threshold_low, 4);
KY_FIELD(TestConfig, consumption_threshold, 8);
KY_FIELD(TestConfig, start_hold, 12);
KY_FIELD(TestConfig, filter_time, 16);
KY_FIELD(TestConfig, noise_floor, 20);
KY_FIELD(TestConfig, num_event_types, 24);
KY_FIELD(TestConfig, summary_period, 26);
KY_FIELD(TestConfig, event, 28);

KY_LAYOUT(TestDescriptions, 576);
KY_FIELD(TestDescriptions, test_description, 0);
KY_FIELD(TestDescriptions, description, 64);

#undef KY_LAYOUT
#undef KY_FIELD

// Procedure messages, little-endian like the tables.
enum CalibrationCommand : uint8_t {
    kCalibrateOffset = 0,
    kCalibrateCurrentLow = 1,
    kCalibrateCurrentHigh = 3,
    kCalibrateVoltageLow = 4,
    kCalibrateVoltageHigh = 5,
};

// The number of categories in use, as an index bound: a configuration from a device or a file may
// say more than 16.
inline int UsedCategories(const TestConfig& config) {
    return config.num_event_types < kMaxCategories ? config.num_event_types : kMaxCategories;
}

// Whether a category byte of a record names a category (1 to 16) that may index a table.
inline bool IsCategoryNumber(unsigned category) {
    return category >= 1 && category <= kMaxCategories;
}

// The category of a current event: the first of the used entries whose bounds hold it (1 to 16),
// or 0 when none does.
int FindCategory(const TestConfig& config, uint32_t consumption, uint32_t duration);

// The text of a fixed-width field: up to its first NUL, never beyond the field.
std::string ReadFixedText(const char* field, size_t width);
template <size_t N>
std::string ReadFixedText(const char (&field)[N]) {
    return ReadFixedText(field, N);
}

// Stores text in a fixed-width field: cut at a UTF-8 character boundary so that the text and its
// NUL fit, the rest of the field zero-filled. Returns false when the text had to be cut.
bool WriteFixedText(char* field, size_t width, const std::string& text);
template <size_t N>
bool WriteFixedText(char (&field)[N], const std::string& text) {
    return WriteFixedText(field, N, text);
}
