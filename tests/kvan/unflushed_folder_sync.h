// A disk whose folders cannot be flushed: the files reach it as the system's flushes take them, but
// while `failing` is set the flush of a folder fails with EIO, so a file renamed into place there
// is not confirmed stored.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include "kvan/capture_file.h"
#include "os/error.h"

class UnflushedFolderSync : public CaptureFileSync {
public:
    void StartFiles(const int* fds, size_t count) override {
        CaptureFileSync::System().StartFiles(fds, count);
    }
    void SyncFiles(const int* fds, size_t count, bool* ok) override {
        CaptureFileSync::System().SyncFiles(fds, count, ok);
    }
    bool SyncFolder(const std::string& folder) override {
        if (!failing)
            return CaptureFileSync::System().SyncFolder(folder);
        errno = EIO;
        os::SetLastErrorFromErrno(EIO);
        return false;
    }
    bool SyncPlacedFile(const std::string& path) override {
        return CaptureFileSync::System().SyncPlacedFile(path);
    }

    std::atomic<bool> failing{true};
};
