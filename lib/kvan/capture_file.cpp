// Capture file scales and the writer.
#include "kvan/capture_file.h"

#include "kvan/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "device/errors.h"
#include "kvan/byte_sum.h"
#include "kvan/journal_check.h"
#include "os/paths.h"

const char kCaptureFileUnreadableText[] = "Invalid Capture file";
const char kCaptureFileContentText[] = "Invalid file format";
const char kCaptureFileLengthText[] = "Invalid File Format";
const char kCaptureFileLoadErrorText[] = "Error Loading File";

namespace {

// Device scale words per unit of the scale held by the programs.
constexpr double kCurrentWordPerMicroamp = 100000.0;
constexpr double kVoltageWordPerMillivolt = 1000.0;
constexpr double kVoltageWordPerVolt = 1000000.0;

double VoltageWordFactor(VoltageScaleUnit unit) {
    return unit == VoltageScaleUnit::kVoltsPerCount ? kVoltageWordPerVolt : kVoltageWordPerMillivolt;
}

uint16_t SaturatedWord(double scale, double factor) {
    if (!std::isfinite(scale))
        return 0;
    const double v = scale * factor;  // may overflow to +inf, which saturates below
    if (!(v > 0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(std::lround(v));
}

void PutInt32(uint8_t* p, int32_t v) {
    std::memcpy(p, &v, 4);
}
void PutUint32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void PutDouble(uint8_t* p, double v) {
    std::memcpy(p, &v, 8);
}

// The 25 bytes before the samples.
void PutHeader(uint8_t* header, int64_t n, double currentScale, double voltageScale) {
    using L = CaptureFileLayout;
    header[L::kVersionOffset] = L::kVersion;
    PutInt32(header + L::kLengthOffset, static_cast<int32_t>(L::LengthField(n)));
    PutDouble(header + L::kCurrentScaleOffset, currentScale);
    PutDouble(header + L::kVoltageScaleOffset, voltageScale);
    PutInt32(header + L::kSampleCountOffset, static_cast<int32_t>(n));
}

bool ValidScales(double currentScale, double voltageScale) {
    return IsValidCaptureScale(currentScale) && IsValidCaptureScale(voltageScale);
}

constexpr size_t kStageSize = 64 * 1024;
constexpr size_t kPathRoom = 512;

}  // namespace

bool IsValidCaptureScale(double scale) {
    return std::isfinite(scale) && scale > 0;
}

uint16_t CurrentScaleWord(double microampsPerCount) {
    return SaturatedWord(microampsPerCount, kCurrentWordPerMicroamp);
}

uint16_t VoltageScaleWord(double voltageScale, VoltageScaleUnit unit) {
    return SaturatedWord(voltageScale, VoltageWordFactor(unit));
}

double VoltageScaleFromWord(uint16_t word, VoltageScaleUnit unit) {
    return word / VoltageWordFactor(unit);
}

bool HasDeviceScaleWords(double currentScale, double voltageScale, VoltageScaleUnit unit) {
    // The words are rounded to nearest: from 0.5 on they are at least 1, below 65535.5 at most 65535.
    auto inRange = [](double scale, double factor) {
        const double v = scale * factor;
        return v >= 0.5 && v < 65535.5;  // false for NaN
    };
    return inRange(currentScale, kCurrentWordPerMicroamp) && inRange(voltageScale, VoltageWordFactor(unit));
}

CaptureWriteResult WriteCaptureFile(const std::string& path, const CaptureFileSource& capture,
                                    const CaptureWriteCallbacks& callbacks) {
    using L = CaptureFileLayout;
    const int64_t n = capture.sampleCount;
    // Write only what the readers accept: a file they refuse would be a capture lost.
    if (!L::IsValidSampleCount(n))
        throw KyException("A capture of %lld samples cannot be saved", static_cast<long long>(n));
    if (!ValidScales(capture.currentScale, capture.voltageScale))
        throw KyException("A capture without valid scales cannot be saved");
    if (!capture.current || !capture.voltage || !capture.digital)
        throw KyException("A capture without samples cannot be saved");

    uint8_t header[L::kHeaderSize];
    PutHeader(header, n, capture.currentScale, capture.voltageScale);

    struct Piece {
        const void* data;
        uint64_t size;
    };
    const uint64_t count = static_cast<uint64_t>(n);
    const Piece pieces[] = {
        {header, L::kPreambleSize},
        {header + L::kCurrentScaleOffset, 8},
        {header + L::kVoltageScaleOffset, 8},
        {header + L::kSampleCountOffset, 4},
        {capture.current, 4 * count},
        {capture.voltage, 4 * count},
        {capture.digital, count},
    };
    const uint64_t total = L::FileSize(n);

    AtomicFileWriter file(path, "capture file");
    uint32_t sum = 0;
    uint64_t written = 0;
    for (const Piece& piece : pieces) {
        const uint8_t* p = static_cast<const uint8_t*>(piece.data);
        const bool summed = piece.data != header;  // version and length are outside the checksum
        for (uint64_t done = 0; done < piece.size;) {
            if (callbacks.interrupted && callbacks.interrupted())
                return CaptureWriteResult::kInterrupted;  // the temporary file goes with `file`
            const size_t part = static_cast<size_t>(std::min<uint64_t>(L::kMaxWriteSize, piece.size - done));
            if (summed)
                sum = ByteSum(p + done, part, sum);
            file.Write(p + done, part);
            done += part;
            written += part;
            if (callbacks.progress)
                callbacks.progress(static_cast<int>(written * 95 / total));
        }
    }
    uint8_t checksum[L::kChecksumSize];
    PutUint32(checksum, sum - 1);
    file.Write(checksum, sizeof checksum);
    file.Commit();
    if (callbacks.progress)
        callbacks.progress(100);
    return CaptureWriteResult::kWritten;
}

namespace {

class SystemFileSync : public CaptureFileSync {
public:
    void StartFiles(const int* fds, size_t count) override {
        // One after the other, so the file system lays them out and sends them to the device
        // together.
        for (size_t i = 0; i < count; ++i)
            sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    void SyncFiles(const int* fds, size_t count, bool* ok) override {
        for (size_t i = 0; i < count; ++i) {
            // Under a confirmed ordered journal the data need only be on the device: the commit
            // that carries the rename empties the device's cache first.
            ok[i] = FileSystemOrdersData(fds[i])
                        ? sync_file_range(fds[i], 0, 0,
                                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                              SYNC_FILE_RANGE_WAIT_AFTER) == 0
                        : fdatasync(fds[i]) == 0;
        }
    }

    bool SyncFolder(const std::string& folder) override { return os::SyncFolder(folder); }

    bool SyncPlacedFile(const std::string& path) override {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0)
            return false;
        const bool ok = fsync(fd) == 0;
        return close(fd) == 0 && ok;
    }
};

}  // namespace

CaptureFileSync& CaptureFileSync::System() {
    static SystemFileSync sync;
    return sync;
}

CaptureFileBatch::CaptureFileBatch(CaptureFileSync* sync)
    : m_sync(sync ? sync : &CaptureFileSync::System()),
      m_entries(kMaxFiles),
      m_synced(new bool[kMaxFiles]),
      m_stage(new uint8_t[kStageSize]) {
    m_fds.reserve(kMaxFiles);
    m_folders.resize(1);
    m_folders[0].reserve(kPathRoom);
    m_folderSynced.resize(1);
    // Room for the paths from the start, so that a batch larger than any before costs nothing.
    for (Entry& e : m_entries) {
        e.target.reserve(kPathRoom);
        e.temporary.reserve(kPathRoom + 16);
    }
}

CaptureFileBatch::~CaptureFileBatch() {
    Discard();
}

bool CaptureFileBatch::FlushStage(int fd) {
    const size_t staged = m_staged;
    m_staged = 0;
    return WriteToFile(fd, m_stage.get(), staged);
}

bool CaptureFileBatch::Stage(int fd, const void* data, size_t size, bool summed) {
    if (summed)
        m_sum = ByteSum(data, size, m_sum);
    if (size > kStageSize - m_staged && !FlushStage(fd))
        return false;
    if (size >= kStageSize)
        return WriteToFile(fd, data, size);
    std::memcpy(m_stage.get() + m_staged, data, size);
    m_staged += size;
    return true;
}

bool CaptureFileBatch::Add(const std::string& path, const CaptureBlocks& capture) {
    using L = CaptureFileLayout;
    constexpr size_t kSamples = static_cast<size_t>(L::kBlockSamples);
    if (Full()) {
        errno = ENOBUFS;
        return false;
    }
    if (capture.blockCount == 0 || !capture.block ||
        capture.blockCount > static_cast<size_t>(L::kMaxSamples / L::kBlockSamples) ||
        !ValidScales(capture.currentScale, capture.voltageScale)) {
        errno = EINVAL;
        return false;
    }
    Entry& e = m_entries[m_used];
    e.target.assign(path);
    for (int attempt = 0; attempt < 100 && e.fd < 0; ++attempt) {
        TemporaryFileName(path, e.temporary);
        // Mode 0666 less the umask, as for any file the user saves.
        e.fd = open(e.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (e.fd < 0 && errno != EEXIST)
            return false;
    }
    if (e.fd < 0)
        return false;  // errno is open's (EEXIST after as many names as tried)

    const int64_t n = static_cast<int64_t>(capture.blockCount * kSamples);
    uint8_t header[L::kHeaderSize];
    PutHeader(header, n, capture.currentScale, capture.voltageScale);
    m_staged = 0;
    m_sum = 0;
    bool ok = Stage(e.fd, header, L::kPreambleSize, false) &&
              Stage(e.fd, header + L::kPreambleSize, L::kHeaderSize - L::kPreambleSize, true);
    // The three arrays, one after the other, each block by block.
    const int32_t* current = nullptr;
    const uint16_t* words = nullptr;
    for (size_t k = 0; ok && k < capture.blockCount; ++k) {
        capture.block(k, &current, &words);
        ok = Stage(e.fd, current, kSamples * sizeof(int32_t), true);
    }
    int32_t voltage[kSamples];
    for (size_t k = 0; ok && k < capture.blockCount; ++k) {
        capture.block(k, &current, &words);
        for (size_t i = 0; i < kSamples; ++i)
            voltage[i] = words[i] & 0xFFF;
        ok = Stage(e.fd, voltage, sizeof voltage, true);
    }
    uint8_t digital[kSamples];
    for (size_t k = 0; ok && k < capture.blockCount; ++k) {
        capture.block(k, &current, &words);
        for (size_t i = 0; i < kSamples; ++i)
            digital[i] = static_cast<uint8_t>(words[i] >> 12);
        ok = Stage(e.fd, digital, sizeof digital, true);
    }
    uint8_t checksum[L::kChecksumSize];
    PutUint32(checksum, m_sum - 1);
    ok = ok && Stage(e.fd, checksum, sizeof checksum, false) && FlushStage(e.fd);
    if (!ok) {
        const int error = errno;
        close(e.fd);
        e.fd = -1;
        unlink(e.temporary.c_str());
        errno = error;
        return false;
    }
    ++m_used;
    return true;
}

size_t CaptureFileBatch::Commit(bool* durableFiles) {
    if (m_used == 0)
        return 0;
    // Every file goes out together, then each is waited for: on disk before the renames, so a
    // crash cannot leave a target cut short.
    m_fds.clear();
    for (size_t i = 0; i < m_used; ++i) {
        m_fds.push_back(m_entries[i].fd);
        m_synced[i] = true;
    }
    m_sync->StartFiles(m_fds.data(), m_used);
    m_sync->SyncFiles(m_fds.data(), m_used, m_synced.get());
    // From here on m_synced tells which files are in place.
    for (size_t i = 0; i < m_used; ++i) {
        Entry& e = m_entries[i];
        bool ok = m_synced[i];
        ok = close(e.fd) == 0 && ok;
        e.fd = -1;
        ok = ok && rename(e.temporary.c_str(), e.target.c_str()) == 0;
        m_synced[i] = ok;
        if (!ok) {
            unlink(e.temporary.c_str());
            continue;
        }
        e.folder = NoteFolder(e.target);
    }
    SyncFolders();
    // A file counts once its name is on disk too: by its folder's sync, else by its own.
    size_t durable = 0;
    for (size_t i = 0; i < m_used; ++i) {
        const Entry& e = m_entries[i];
        const bool ok = m_synced[i] && (m_folderSynced[e.folder] || m_sync->SyncPlacedFile(e.target));
        durable += ok;
        if (durableFiles)
            durableFiles[i] = ok;
    }
    m_used = 0;
    m_folderCount = 0;
    return durable;
}

size_t CaptureFileBatch::NoteFolder(const std::string& target) {
    // "/" for a file at the root, "." for a bare name.
    const size_t slash = target.rfind('/');
    const char* folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.c_str();
    const size_t length = slash == std::string::npos || slash == 0 ? 1 : slash;
    for (size_t f = 0; f < m_folderCount; ++f)
        if (m_folders[f].compare(0, std::string::npos, folder, length) == 0)
            return f;
    if (m_folderCount == m_folders.size()) {
        m_folders.emplace_back();
        m_folders.back().reserve(kPathRoom);
        m_folderSynced.push_back(false);
    }
    m_folders[m_folderCount].assign(folder, length);
    return m_folderCount++;
}

void CaptureFileBatch::SyncFolders() {
    // The new names on disk too. A sync that fails may have met a passing shortage (of
    // descriptors, say): it is tried again after a short pause before the files are synced one by
    // one.
    for (size_t f = 0; f < m_folderCount; ++f) {
        bool ok = false;
        for (int attempt = 0; attempt < kFolderSyncTries && !ok; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
            ok = m_sync->SyncFolder(m_folders[f]);
        }
        m_folderSynced[f] = ok;
    }
}

void CaptureFileBatch::Discard() {
    for (size_t i = 0; i < m_used; ++i) {
        Entry& e = m_entries[i];
        close(e.fd);
        e.fd = -1;
        unlink(e.temporary.c_str());
    }
    m_used = 0;
}
