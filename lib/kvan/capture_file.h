// The capture file (.cap): one recorded capture of current, voltage and digital samples with the
// two scales that turn counts into physical values.
//
// Written by PC Processing (one file per event) and by the export of both capture programs; read
// by both capture programs. This header is the one definition of the layout; the writer below
// and the reader (capture_file_reader.h) are the only code that touches the bytes.
//
// Layout, little-endian, packed, N = sample count:
//
//   offset       size  type       field
//   0            1     uint8      version, always 1
//   1            4     int32      length: 9N + 20, the bytes from offset 5 up to the checksum
//   5            8     double     current scale, microamperes per count
//   13           8     double     voltage scale, per count, in the program's unit (VoltageScaleUnit)
//   21           4     int32      N
//   25           4N    int32[N]   current counts
//   25 + 4N      4N    int32[N]   voltage counts (12 bits used)
//   25 + 8N      N     uint8[N]   digital lines in bits 0..3
//   25 + 9N      4     uint32     checksum: ByteSum of offsets 5 .. 24 + 9N, minus 1
//
// The file is 9N + 29 bytes. N is a whole number of 1000-sample blocks, at least one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "capture files are little-endian and their samples are written from memory as they lie");

struct CaptureFileLayout {
    static constexpr uint8_t kVersion = 1;
    static constexpr int64_t kBlockSamples = 1000;

    static constexpr uint64_t kVersionOffset = 0;
    static constexpr uint64_t kLengthOffset = 1;
    static constexpr uint64_t kCurrentScaleOffset = 5;
    static constexpr uint64_t kVoltageScaleOffset = 13;
    static constexpr uint64_t kSampleCountOffset = 21;
    static constexpr uint64_t kSamplesOffset = 25;
    // The version and the length field; the checksum covers what follows them.
    static constexpr uint64_t kPreambleSize = 5;
    static constexpr uint64_t kHeaderSize = kSamplesOffset;
    static constexpr uint64_t kChecksumSize = 4;

    // Writers hand the file system at most this much at a time, between interruption checks.
    static constexpr size_t kMaxWriteSize = 1u << 20;

    // The largest capture whose length field still fits a positive int32: 238,609,000 samples,
    // a file of about 2.1 GB (the longest capture the programs make is 100 s, 100,000,000).
    static constexpr int64_t kMaxSamples = (INT32_MAX - 20) / 9 / kBlockSamples * kBlockSamples;

    // All computed in 64 bits: n comes from outside.
    static constexpr uint64_t LengthField(int64_t n) { return 9 * static_cast<uint64_t>(n) + 20; }
    static constexpr uint64_t FileSize(int64_t n) { return 9 * static_cast<uint64_t>(n) + 29; }
    static constexpr uint64_t VoltageOffset(int64_t n) {
        return kSamplesOffset + 4 * static_cast<uint64_t>(n);
    }
    static constexpr uint64_t DigitalOffset(int64_t n) {
        return kSamplesOffset + 8 * static_cast<uint64_t>(n);
    }
    static constexpr uint64_t ChecksumOffset(int64_t n) {
        return kSamplesOffset + 9 * static_cast<uint64_t>(n);
    }
    // A sample count a file may hold: whole blocks, at least one, within the length field.
    static constexpr bool IsValidSampleCount(int64_t n) {
        return n >= kBlockSamples && n <= kMaxSamples && n % kBlockSamples == 0;
    }
};

// What the second scale of the file means. The 2.0 programs and PC Processing hold millivolts per
// count, the 1.1 capture program volts per count; each writes its own unit. A reader in millivolts
// tells a 1.1 file by its scale and takes it in volts (CaptureFileReader); the 1.1 capture program
// refuses a 2.0 file, whose scale has no device word in volts. The device's voltage scale word is
// microvolts per count in both.
enum class VoltageScaleUnit {
    kMillivoltsPerCount,  // capture program 2.0, PC Processing
    kVoltsPerCount,       // capture program 1.1
};

// A scale is usable when it is finite and above zero.
bool IsValidCaptureScale(double scale);

// The device table's 16-bit scale words for a scale read from a file (the current scale word is
// the scale x 100000, the voltage word microvolts per count): rounded to nearest, saturated to
// 0..65535; a scale that is not finite gives 0.
uint16_t CurrentScaleWord(double microampsPerCount);
uint16_t VoltageScaleWord(double voltageScale, VoltageScaleUnit unit);
// The voltage scale, in the program's unit, of a device voltage scale word.
double VoltageScaleFromWord(uint16_t word, VoltageScaleUnit unit);
// True when both scales round to device scale words of 1..65535, so that the words stand for the
// scales without saturating (a scale that rounds to 0 or beyond 65535 does not).
bool HasDeviceScaleWords(double currentScale, double voltageScale, VoltageScaleUnit unit);

// What the reader refuses a file with. With VoltageScaleUnit::kVoltsPerCount (the 1.1 capture
// program) every refusal reads kCaptureFileLengthText.
extern const char kCaptureFileUnreadableText[];  // "Invalid Capture file": no header to read
extern const char kCaptureFileContentText[];     // "Invalid file format": version, checksum, cut short
extern const char kCaptureFileLengthText[];      // "Invalid File Format": length, sample count, scales
extern const char kCaptureFileLoadErrorText[];   // "Error Loading File": anything else

// ---- Writing ---------------------------------------------------------------------------------

// The capture to write, as its owner holds it. Nothing is copied: the writer streams the three
// arrays (sampleCount elements each) to the file, so they must not change until it returns.
struct CaptureFileSource {
    double currentScale = 0;  // microamperes per count
    double voltageScale = 0;  // in the writing program's unit
    int64_t sampleCount = 0;
    const int32_t* current = nullptr;
    const int32_t* voltage = nullptr;
    const uint8_t* digital = nullptr;
};

enum class CaptureWriteResult { kWritten, kInterrupted };

struct CaptureWriteCallbacks {
    // Called after every write with the bytes written so far x 95 / file size, so it climbs to
    // just below 95 while the samples go out (fewer than 900 calls for 100 s), and with 100 once
    // the file is in place. Not called after an interruption or a failure: the programs report
    // those differently.
    std::function<void(int)> progress;
    // Asked before every write; true stops the writer, which then removes what it wrote.
    std::function<bool()> interrupted;
};

// Writes the capture to path, replacing a file that is there. The file is written under a
// temporary name in the same folder, flushed to disk and then renamed over path, so path holds
// either its old contents or the whole new file, never a part.
//
// Returns kWritten, or kInterrupted when callbacks.interrupted asked to stop: the temporary file
// is then gone and path untouched. Throws KyException, leaving path untouched and no temporary
// file, when the capture is not one a file can hold (sample count not whole blocks or out of
// range, a scale not finite and positive, a missing array) or when creating, writing, flushing,
// closing or renaming the file fails.
CaptureWriteResult WriteCaptureFile(const std::string& path, const CaptureFileSource& capture,
                                    const CaptureWriteCallbacks& callbacks = {});

// ---- Writing many small captures --------------------------------------------------------------

// A capture held as whole blocks of 1000 samples in the device's form, as PC Processing keeps an
// event's blocks: 1000 current counts and 1000 words whose bits 0 to 11 are the voltage count and
// bits 12 to 15 the digital lines. block(k, &current, &words) gives block k's two arrays.
struct CaptureBlocks {
    double currentScale = 0;  // microamperes per count
    double voltageScale = 0;  // in the writing program's unit
    size_t blockCount = 0;
    std::function<void(size_t k, const int32_t** current, const uint16_t** words)> block;
};

// How a CaptureFileBatch gets its files to disk, in three steps: at Commit, StartFiles on the
// batch's files, then, before any file is renamed, SyncFiles on them; after the renames,
// SyncFolder on each folder that received a file, which puts the new names on disk, and with
// them the files. A folder whose sync still fails when tried again has each of its new files
// made durable by SyncPlacedFile instead. Only the batch's own files and folders are flushed,
// never a whole file system. Tests hand a batch a sync of their own to see what is made durable
// when.
class CaptureFileSync {
public:
    virtual ~CaptureFileSync() = default;
    // Starts writing the files' data out, without waiting for it.
    virtual void StartFiles(const int* fds, size_t count) = 0;
    // Returns once nothing done to the `count` files from now on (their renames) can reach the
    // disk before their data; ok[i] is set false for a file where that failed (ok comes in true
    // for every file).
    virtual void SyncFiles(const int* fds, size_t count, bool* ok) = 0;
    // Makes the folder's entries durable; false when that fails.
    virtual bool SyncFolder(const std::string& folder) = 0;
    // Makes a file that is in place durable with its name, on its own (a full sync of the file,
    // which on Linux's file systems also writes out the new entry that names it); false when
    // that fails.
    virtual bool SyncPlacedFile(const std::string& path) = 0;

    // The system's. On a file system confirmed to commit an ordered journal and to empty the
    // device's cache before each commit (journal_check.h: XFS, ext3/ext4 with a journal and
    // barriers), SyncFiles waits until the files' data has reached the device: the commit that
    // carries their renames (SyncFolder's) puts that data on disk first, so a batch costs one
    // flush, not one per file. Everywhere else SyncFiles flushes each file's data (fdatasync).
    static CaptureFileSync& System();
};

// Writes capture files in batches, for a writer that makes many small files (PC Processing: one
// per event, up to a thousand a second). Add writes a whole file under a temporary name beside
// its target, taking the blocks piece by piece (the voltage counts and digital lines are split
// from the words as they go out, through a buffer of the batch's own); Commit makes the batch's
// files durable together, renames each over its target and then makes the renames durable
// (CaptureFileSync). A target thus holds its old contents or the whole new file, never a part;
// until Commit nothing is at the targets, and a batch destroyed without Commit removes its
// temporary files. Once warm it allocates nothing. Failures are not thrown: a file that cannot be
// written is left out (nothing of it behind), and Commit counts only what is on disk.
class CaptureFileBatch {
public:
    // Files one batch holds at most (each keeps a descriptor open until Commit).
    static constexpr size_t kMaxFiles = 256;
    // Tries of a folder's sync before its files are synced one by one.
    static constexpr int kFolderSyncTries = 3;

    // sync: how the files get to disk (null: CaptureFileSync::System()); must outlive the batch.
    explicit CaptureFileBatch(CaptureFileSync* sync = nullptr);
    ~CaptureFileBatch();
    CaptureFileBatch(const CaptureFileBatch&) = delete;
    CaptureFileBatch& operator=(const CaptureFileBatch&) = delete;

    // Writes the capture to a temporary file for path. False, leaving nothing behind, when the
    // batch is full, the capture is not one a file can hold (no blocks, too many, a scale not
    // finite and positive) or the file cannot be created or written; errno tells which (EINVAL
    // for a capture refused, ENOBUFS for a full batch, EMFILE or ENFILE when no descriptor was
    // free: the file can be added again once descriptors are, for example after a Commit).
    bool Add(const std::string& path, const CaptureBlocks& capture);
    // Makes the batch's files durable, renames each over its target and makes the renames
    // durable; returns how many are in place and on disk with their names. A file whose sync or
    // rename fails is removed; a file in place whose name could not be made durable (its
    // folder's sync and its own failed) stays but is not counted. The batch is empty afterwards.
    // durable, when given, gets one entry per file in the order they were added (Size() of
    // them): whether that file counts.
    size_t Commit(bool* durable = nullptr);
    // Removes the batch's temporary files.
    void Discard();
    size_t Size() const { return m_used; }
    bool Full() const { return m_used >= kMaxFiles; }

private:
    struct Entry {
        std::string target;
        std::string temporary;
        int fd = -1;
        size_t folder = 0;  // in m_folders, once placed
    };
    bool Stage(int fd, const void* data, size_t size, bool summed);
    bool FlushStage(int fd);
    // Notes the folder of a target for SyncFolders; returns its place in m_folders.
    size_t NoteFolder(const std::string& target);
    // Syncs each folder noted since the last call, once, trying again when that fails; sets
    // m_folderSynced for each.
    void SyncFolders();

    CaptureFileSync* m_sync;
    std::vector<Entry> m_entries;  // kMaxFiles of them; the first m_used are the batch
    size_t m_used = 0;
    std::vector<int> m_fds;              // Commit's: the batch's descriptors,
    std::unique_ptr<bool[]> m_synced;    // which of them are durable,
    std::vector<std::string> m_folders;  // the folders that received a file in this Commit:
    size_t m_folderCount = 0;            // the first m_folderCount,
    std::vector<char> m_folderSynced;    // and whether each is on disk
    std::unique_ptr<uint8_t[]> m_stage;
    size_t m_staged = 0;
    uint32_t m_sum = 0;
};
