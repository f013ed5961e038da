// Configuration file loading, as a file picked by the user would present it. Every file the loader
// takes must come back unchanged after a save: the document SaveConfig would write is read again
// and must give the same configuration.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "device/errors.h"
#include "device/layouts.h"
#include "kvan/config_file.h"

namespace {

// XML reads a carriage return as a line feed: a name holding one comes back with a line feed. And
// the XML reader drops text made only of white space, so such a text comes back empty.
std::string Normalised(std::string text) {
    if (std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && std::isspace(static_cast<unsigned char>(c));
        }))
        return std::string();
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool SameConfiguration(const TestConfig& a, const TestDescriptions& da, const TestConfig& b,
                       const TestDescriptions& db) {
    if (a.current_threshold != b.current_threshold || a.current_threshold_low != b.current_threshold_low ||
        a.consumption_threshold != b.consumption_threshold || a.start_hold != b.start_hold ||
        a.filter_time != b.filter_time || a.noise_floor != b.noise_floor ||
        a.num_event_types != b.num_event_types || a.summary_period != b.summary_period ||
        Normalised(ReadFixedText(da.test_description)) != Normalised(ReadFixedText(db.test_description)))
        return false;
    for (int k = 0; k < UsedCategories(a); ++k) {
        const EventCategory& x = a.event[k];
        const EventCategory& y = b.event[k];
        if (x.log_event != y.log_event || x.min_current != y.min_current || x.max_current != y.max_current ||
            x.min_time != y.min_time || x.max_time != y.max_time ||
            Normalised(ReadFixedText(da.description[k])) != Normalised(ReadFixedText(db.description[k])))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxConfigFileSize)
        return 0;
    TestConfig config;
    TestDescriptions descriptions;
    std::memset(&config, 0, sizeof config);
    std::memset(&descriptions, 0, sizeof descriptions);
    std::string directory;
    try {
        ParseConfig(reinterpret_cast<const char*>(data), size, config, descriptions, &directory);
    } catch (const KyException&) {
        return 0;
    }
    const std::string saved = FormatConfig(config, descriptions, directory);
    TestConfig again;
    TestDescriptions descriptionsAgain;
    std::memset(&again, 0, sizeof again);
    std::memset(&descriptionsAgain, 0, sizeof descriptionsAgain);
    std::string directoryAgain;
    try {
        ParseConfig(saved.data(), saved.size(), again, descriptionsAgain, &directoryAgain);
    } catch (const KyException&) {
        __builtin_trap();  // a configuration that was taken must load again
    }
    if (!SameConfiguration(config, descriptions, again, descriptionsAgain) || directoryAgain != directory)
        __builtin_trap();
    return 0;
}
