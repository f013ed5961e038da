// Reading a capture file (.cap; its layout and the refusal texts are in capture_file.h): the
// header is checked whole against the file's size before the caller sizes anything from it.
#pragma once

#include <cstdint>
#include <string>

#include "kvan/capture_file.h"

// What the reader asks of a file's scales besides being finite and above zero.
enum class CaptureScaleWords {
    kAny,       // any such scale
    kRequired,  // also HasDeviceScaleWords: for a program that holds the scales as the device's
                // words too (the capture program 2.0's event processing works with the words)
};

// The smallest voltage scale a file in millivolts per count holds: the device's voltage words are
// microvolts per count, about 1221 and 2442, and no 2.0 program or PC Processing writes a scale
// below this one. A 1.1 capture program's file holds volts per count, at most 0.065535 (its word
// 65535): a scale below this one is a 1.1 file's.
constexpr double kLowestMillivoltsPerCount = 0.1;

struct CaptureFileHeader {
    double currentScale = 0;  // microamperes per count
    double voltageScale = 0;  // in unit, whatever unit the file holds it in
    int64_t sampleCount = 0;  // whole blocks, at least one
    VoltageScaleUnit unit = VoltageScaleUnit::kMillivoltsPerCount;
    // The unit the file holds its voltage scale in: a reader in millivolts takes a 1.1 capture
    // program's file (a scale below kLowestMillivoltsPerCount) as volts per count.
    VoltageScaleUnit fileUnit = VoltageScaleUnit::kMillivoltsPerCount;

    int64_t Blocks() const { return sampleCount / CaptureFileLayout::kBlockSamples; }
    uint16_t CurrentWord() const { return CurrentScaleWord(currentScale); }
    uint16_t VoltageWord() const { return VoltageScaleWord(voltageScale, unit); }
};

// Reads a capture file in two steps, so that a loader can size fresh containers from a header
// that is known to be good, read into them and commit them only when the whole file checked out:
//
//   CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
//   const CaptureFileHeader& header = reader.Open(path);     // nothing allocated yet
//   ... make containers of header.sampleCount samples ...
//   reader.ReadSamples(current, voltage, digital, capacity);  // checksum checked
//   ... commit ...
//
// Every refusal throws KyException with the texts above.
class CaptureFileReader {
public:
    explicit CaptureFileReader(VoltageScaleUnit unit, CaptureScaleWords words = CaptureScaleWords::kAny);
    ~CaptureFileReader();
    CaptureFileReader(const CaptureFileReader&) = delete;
    CaptureFileReader& operator=(const CaptureFileReader&) = delete;

    // Opens path (UTF-8) and checks the whole header against the file's size before anything
    // else: version 1, scales finite and positive (and with CaptureScaleWords::kRequired, scales
    // whose device words lie in 1..65535), N whole blocks within range, length field 9N + 20 and
    // file size 9N + 29, all in 64 bits. A small file therefore can never ask for a large
    // allocation. Closes a file opened before. A reader in millivolts per count gives a 1.1
    // capture program's voltage scale (volts per count) in millivolts, so its voltages show and
    // export as they were recorded, and a save writes the capture in millivolts.
    const CaptureFileHeader& Open(const std::string& path);

    // Reads the header's sampleCount current counts, voltage counts and digital bytes into the
    // caller's arrays, each at least `capacity` elements long, and checks the checksum as it
    // reads. Nothing is written beyond sampleCount elements; a refused file may have filled the
    // arrays in part. Arrays of 2 MiB or more are given large pages (madvise), so that arrays
    // made for the load fill quickly. Closes the file.
    void ReadSamples(int32_t* current, int32_t* voltage, uint8_t* digital, int64_t capacity);

    const CaptureFileHeader& Header() const { return m_header; }
    void Close();

private:
    [[noreturn]] void Refuse(const char* text);
    void ReadPiece(void* destination, uint64_t size, uint32_t& sum);

    VoltageScaleUnit m_unit;
    CaptureScaleWords m_words;
    int m_fd = -1;
    CaptureFileHeader m_header;
    uint32_t m_headerSum = 0;  // byte sum of offsets 5..24, the start of the checksum
};
