// Writing a file whole (WriteFileAtomically, which the settings store and the bitmaps use): the
// replacement keeps to what writing the file in place would do.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/paths.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(WriteFileAtomically, KeepsTheModeAndTheLinkAndTakesAnyNameLength) {
    TempDir dir;
    const std::string file = dir.File("registry.reg");
    WriteText(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(symlink("registry.reg", dir.File("link.reg").c_str()), 0);
    ASSERT_TRUE(os::WriteFileAtomically(dir.File("link.reg"), "new"));
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(ModeOf(file), 0600u);
    char target[64] = {};
    EXPECT_EQ(readlink(dir.File("link.reg").c_str(), target, sizeof target - 1), 12);
    EXPECT_STREQ(target, "registry.reg");

    const std::string longest(255, 'n');  // the longest name the file system takes
    ASSERT_TRUE(os::WriteFileAtomically(dir.File(longest), "long"));
    EXPECT_EQ(ReadText(dir.File(longest)), "long");
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"link.reg", longest, "registry.reg"}));
}

// A file the user may not write is refused with the reason writing it in place would give.
TEST(WriteFileAtomically, RefusesAFileTheUserMayNotWrite) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string file = dir.File("picture.bmp");
    WriteText(file, "precious");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    const OtherUserRun run = RunAsOtherUser(dir.Path(), [&] {
        const bool written = os::WriteFileAtomically(file, "new");
        return std::string(written ? "written" : "refused") + ": " + os::LastErrorText(os::GetLastError());
    });
    ASSERT_TRUE(run.ran) << "a write as a user who is not root cannot run here: " << run.why;
    EXPECT_EQ(run.result, "refused: Permission denied");
    EXPECT_EQ(ReadText(file), "precious");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"picture.bmp"});
}

// A write whose file is renamed into place but whose folder cannot be flushed after it fails, and
// says that the new file is at the path all the same; one that fails before the rename does not.
TEST(WriteFileAtomically, SaysWhenTheFileIsInPlaceThoughItsFolderWasNotFlushed) {
    TempDir dir;
    const std::string file = dir.File("registry.reg");
    WriteText(file, "old");
    os::SetFolderSyncFailure(EIO);
    bool placed = false;
    const bool written = os::WriteFileAtomically(file, "new", &placed);
    const uint32_t error = os::GetLastError();
    bool missingPlaced = true;
    const bool missingWritten =
        os::WriteFileAtomically(dir.File("missing/registry.reg"), "new", &missingPlaced);
    os::SetFolderSyncFailure(0);
    EXPECT_FALSE(written);
    EXPECT_TRUE(placed);
    EXPECT_EQ(error, os::kErrorGenFailure);  // EIO
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_FALSE(missingWritten);
    EXPECT_FALSE(missingPlaced);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"registry.reg"});
}

}  // namespace
