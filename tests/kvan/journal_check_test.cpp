// Which file systems let a batch of files skip the flush of each file: only those whose ordered
// journal, with barriers, is confirmed by the mount table and the kernel's list of journals.
#include <gtest/gtest.h>

#include <string>

#include "kvan/journal_check.h"

namespace {

const char kMountInfo[] =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
    "40 27 8:1 / /data rw,noatime shared:1 master:2 - ext4 /dev/sda1 rw,nobarrier,data=ordered\n"
    "41 27 8:2 / /mnt/old\\040disk rw - ext2 /dev/sda2 rw\n"
    "42 27 8:3 / /srv rw - xfs /dev/sda3 rw,attr2,inode64\n"
    "43 27 8:4 / /bind rw - ext4 /dev/sda4 rw,barrier=0\n"
    "44 27 8:5 / /other rw - btrfs /dev/sda5 rw,ssd\n";

TEST(JournalCheck, ReadsTheMountOfADeviceFromTheMountTable) {
    MountFacts facts;
    ASSERT_TRUE(FindMount(kMountInfo, 254, 0, &facts));
    EXPECT_EQ(facts.type, "ext4");
    EXPECT_EQ(facts.options, "rw,relatime,rw,discard");
    ASSERT_TRUE(FindMount(kMountInfo, 8, 1, &facts));  // with optional fields before the "-"
    EXPECT_EQ(facts.type, "ext4");
    EXPECT_EQ(facts.options, "rw,noatime,rw,nobarrier,data=ordered");
    ASSERT_TRUE(FindMount(kMountInfo, 8, 2, &facts));  // a mount point with a space
    EXPECT_EQ(facts.type, "ext2");
    EXPECT_FALSE(FindMount(kMountInfo, 8, 9, &facts));
    EXPECT_FALSE(FindMount(kMountInfo, 25, 40, &facts));             // 254:0 is not 25:40
    EXPECT_FALSE(FindMount("27 1 254:0 / / rw\n", 254, 0, &facts));  // cut short
}

TEST(JournalCheck, OnlyAConfirmedJournalWithBarriersSparesTheFlushOfEachFile) {
    struct Case {
        const char* type;
        const char* options;
        bool journalListed;
        bool ordered;
    };
    const Case cases[] = {
        {"ext4", "rw,relatime,rw,discard", true, true},
        {"ext3", "rw,rw", true, true},
        {"xfs", "rw,rw,attr2", false, true},
        {"ext4", "rw,relatime,rw,discard", false, false},  // an ext4 without a journal
        {"ext2", "rw,rw", false, false},
        {"ext4", "rw,rw,nobarrier", true, false},
        {"ext4", "rw,rw,barrier=0", true, false},
        {"ext4", "rw,rw,barrier=1", true, true},
        {"xfs", "rw,nobarrier", false, false},
        {"btrfs", "rw,ssd", false, false},
        {"tmpfs", "rw", false, false},
        {"", "", true, false},
    };
    for (const Case& c : cases) {
        MountFacts facts;
        facts.type = c.type;
        facts.options = c.options;
        facts.journalListed = c.journalListed;
        EXPECT_EQ(JournalOrdersData(facts), c.ordered)
            << c.type << " " << c.options << (c.journalListed ? " with a journal" : "");
    }
}

}  // namespace
