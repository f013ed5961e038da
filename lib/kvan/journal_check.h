// Whether a file system's journal makes a file's data durable before a later rename of it.
//
// A batch of waveform files (CaptureFileBatch) can spare the flush of each file where the file
// system writes its journal in order and empties the device's cache before each commit: once a
// file's data has reached the device, the commit that carries its rename puts that data on disk
// first. That holds for XFS and for ext3/ext4 with a journal, as long as the mount leaves barriers
// on. ext2, ext3 and ext4 report one and the same file-system number, and an ext4 may run without
// a journal, so the number alone proves nothing: the mount table and the kernel's list of journals
// decide. Anything unconfirmed is flushed file by file.
#pragma once

#include <string>

#include <sys/types.h>

// What the system tells of the file system on one device.
struct MountFacts {
    std::string type;            // as the mount table names it: "ext4", "xfs", ...
    std::string options;         // the mount's options and the super block's, comma-separated
    bool journalListed = false;  // the kernel lists a journal for the device (under /proc/fs/jbd2)
};

// True when the facts confirm an ordered journal with barriers.
bool JournalOrdersData(const MountFacts& facts);

// The first entry of a mount table (/proc/self/mountinfo's text) for device major:minor; false when
// it lists none. journalListed is left false.
bool FindMount(const std::string& mountInfo, unsigned major, unsigned minor, MountFacts* facts);

// Whether the file system that holds `fd` is confirmed (JournalOrdersData) from this system's
// mount table and journal list. Looked up once per device and then remembered; false when
// anything cannot be read.
bool FileSystemOrdersData(int fd);
