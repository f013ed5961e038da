// The test configuration file (.cfg): the general configuration (MT304) and the descriptions
// (MT305) as an XML document with the root element "testconfig", read and written with tinyxml2.
//
//   <testconfig>
//       <num_event_types>%i</num_event_types>          number of categories (kept as the file says)
//       <filter_time>%u</filter_time>                  µs
//       <summary_period>%i</summary_period>            s
//       <current_threshold>%.3f</current_threshold>    µA (nA / 1000)
//       <current_threshold_low>%.3f</current_threshold_low>
//       <consumption_threshold>%.3f</consumption_threshold>  µA·s (nA·s / 1000)
//       <test_description>text</test_description>
//       <test_directory>path</test_directory>          main program 2.0 only, when set
//       <event>                                        one per category, at most 16
//           <description>text</description>
//           <min_current>%.3f</min_current>            µA·s
//           <max_current>%.3f</max_current>
//           <min_time>%u</min_time>                    µs
//           <max_time>%u</max_time>
//           <log_event>1 or 0</log_event>
//       </event>
//   </testconfig>
//
// Elements are found by name, so their order in a file does not matter; "event" elements are
// taken in document order. Numbers are read as decimal text (leading blanks and a sign allowed,
// reading stops where the number ends), converted to the field's unit, rounded to the nearest
// integer and refused when outside the field's range. "summary_period" may be missing.
#pragma once

#include <cstddef>
#include <string>

#include "device/layouts.h"

class KvanData;

// The refusals of a configuration file.
extern const char kConfigLoadErrorText[];       // "Error loading file": unreadable, too large, not XML
extern const char kConfigNoRootText[];          // "Invalid xml file, no root tag of <testconfig>"
extern const char kConfigStructureText[];       // "Invalid XML structure"
extern const char kConfigMissingElementText[];  // "Element '%s' not found"
extern const char kConfigNotANumberText[];      // "Element '%s' holds no number"
extern const char kConfigOutOfRangeText[];      // "Element '%s' is out of range"

// Configuration files are a few kilobytes; anything larger is refused unread.
constexpr size_t kMaxConfigFileSize = 1 << 20;

// Reads configuration XML into config and descriptions, as a load does: start hold 3 and noise
// floor 1000, then every value the file holds; the number of categories as the file says, up to
// 16 "event" elements into the entries from the first (none for a count of 0), each entry replaced
// whole. Every entry the file holds no "event" for is cleared in both tables (all zero, no name),
// whether the count uses it or not: a count of 5 with three elements leaves entries 3 to 15 empty.
// With testDirectory set, a "test_directory" element that names an existing folder by an absolute
// path replaces *testDirectory; any other keeps it. Throws KyException with the texts above; by then
// config and descriptions may hold part of the file, so callers read into copies.
void ParseConfig(const char* xml, size_t size, TestConfig& config, TestDescriptions& descriptions,
                 std::string* testDirectory);

// ParseConfig of a file's contents (at most kMaxConfigFileSize bytes; a path that is no regular
// file is refused as unreadable).
void ReadConfigFile(const std::string& path, TestConfig& config, TestDescriptions& descriptions,
                    std::string* testDirectory);

// The document SaveConfig writes, indented by four blanks per level, without declaration:
// "test_directory" only when testDirectory is not empty, one "event" for each of the first
// min(num_event_types, 16) categories.
std::string FormatConfig(const TestConfig& config, const TestDescriptions& descriptions,
                         const std::string& testDirectory);

// Loads a configuration file into the MT304 and MT305 images (and the test directory, when
// testDirectory is set; the capture programs and the 1.1 programs pass none). Either the whole
// file is taken or, on any failure, nothing at all changes: returns false and, when error is set,
// puts the reason there. Never throws.
bool LoadConfig(KvanData& data, const std::string& path, std::string* testDirectory = nullptr,
                std::string* error = nullptr) noexcept;

// Saves the MT304 and MT305 images as a configuration file, with "test_directory" when
// testDirectory is not empty (the capture programs pass none). The file is replaced whole or not
// at all; a failure throws KyESystemException naming the file and the reason, as the other
// writers do: "Could not write configuration file '<path>'. System Error: 1D (No space left on
// device)" (atomic_file.h).
void SaveConfig(const KvanData& data, const std::string& path,
                const std::string& testDirectory = std::string());
