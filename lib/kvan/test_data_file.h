// The test data file (.tst): everything needed to look at a test later without the device.
//
// Layout, little-endian, N = number of event records:
//
//   offset       size    content
//   0            1       version byte (kTestDataVersion)
//   1            4       uint32 L = 1240 + 22 N: the bytes from offset 5 up to the CRC
//   5            312     status table image MT302 (TestStatus)
//   317          348     general configuration image MT304 (TestConfig)
//   665          576     descriptions image MT305 (TestDescriptions)
//   1241         4       uint32 N       } the event log MT303 as it is held:
//   1245         22 N    EventRecords   } its count, then its records
//   1245 + 22 N  2       CRC
//
// The CRC is Crc16Update chained from 0xFFFF over the four blocks from offset 5 (the header not
// included), finished as Crc16 does and stored little-endian. The file is 1247 + 22 N bytes.
#pragma once

#include <cstdint>
#include <string>

#include "device/layouts.h"

class CaptureFileSync;
class KvanData;
class Protocol;

struct TestDataFileLayout {
    static constexpr uint64_t kHeaderSize = 5;      // version, L
    static constexpr uint64_t kFixedLength = 1240;  // L without records: three images and N
    static constexpr uint64_t kRecordSize = 22;
    static constexpr uint64_t kCrcSize = 2;

    static constexpr uint64_t Length(uint64_t records) { return kFixedLength + kRecordSize * records; }
    static constexpr uint64_t FileSize(uint64_t records) { return kHeaderSize + Length(records) + kCrcSize; }
};

// The version the programs write and accept.
constexpr uint8_t kTestDataVersion = 1;

// What a load or save is refused with.
extern const char
    kTestDataInvalidFileText[];           // "Invalid test data file": unreadable, cut short, sizes disagree
extern const char kTestDataFormatText[];  // "Invalid file format": version, L below 1240, CRC
extern const char kTestDataEmptyNameText[];  // "Filename cannot be empty"

// Saves the status, configuration, descriptions and event log images as they are held. A log
// without buffer is saved as an empty one. The file is written under a temporary name beside path
// and renamed over it once complete: path holds its old contents or the whole new file. Throws
// KyException on an empty path, and KyESystemException ("Could not create|write|replace test data
// file '<path>'" and the system error) when the file cannot be written; KyEFolderNotFlushed
// (atomic_file.h) when the whole new file is at path but its folder could not be flushed. sync:
// how the file and its folder get to disk (see AtomicFileWriter; null: fsync).
void SaveTestData(const KvanData& data, const std::string& path, uint8_t version = kTestDataVersion,
                  CaptureFileSync* sync = nullptr);

// What a test data file holds: the three images and the first `records` records of an event log
// (records x 22 bytes from `log`; null when there are none).
struct TestDataContents {
    const TestStatus* status = nullptr;
    const TestConfig* config = nullptr;
    const TestDescriptions* descriptions = nullptr;
    const EventRecord* log = nullptr;
    uint32_t records = 0;
};

// The same from images held elsewhere (PC Processing saves a running test from copies of its own
// on a thread of its own).
void SaveTestData(const TestDataContents& contents, const std::string& path,
                  uint8_t version = kTestDataVersion, CaptureFileSync* sync = nullptr);

// The same after reading MT302, MT304, MT305 and the event log from the device anew. A closed
// link is opened for the reads and closed again afterwards; an open one stays open. Link and
// protocol errors pass through (a link that this call opened then stays open), and nothing is
// written.
void RefreshAndSaveTestData(KvanData& data, Protocol& protocol, const std::string& path,
                            uint8_t version = kTestDataVersion);

// Loads a test data file into the four images. The whole file is checked first (sizes against
// each other and against the file's size in 64 bits, the record count against the log's
// capacity, then the CRC) and read into copies; the images change only when all of it checked
// out. Throws KyException with kTestDataInvalidFileText or kTestDataFormatText otherwise. The
// caller rebuilds the sorted view.
void LoadTestData(KvanData& data, const std::string& path, uint8_t version = kTestDataVersion);
