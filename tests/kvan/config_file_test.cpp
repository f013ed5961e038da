/*
 * Tests saving and loading a test configuration file. SaveConfig writes the mt304 TestConfig and
 * mt305 TestDescriptions images of a KvanData as an indented XML document. LoadConfig reads such a
 * file into another KvanData; given the pointers, it also takes a results folder and gives the
 * reason for a failure. Each test builds images or XML text with the helpers below and works in
 * the fixture's temporary directory. It then compares either the exact saved text or the raw bytes
 * of the images, and refused files must leave the images and the directory as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "device/kvan_data.h"
#include "file_test_support.h"
#include "kvan/config_file.h"

namespace {

using namespace filetest;

// A configuration with two categories, the second without a name.
void FillTwoCategories(KvanData& data) {
    TestConfig& c = data.mt304.Image();
    // Thresholds are kept in thousandths of the value the file shows: 20500 is written as 20.500
    // and -100 as -0.100.
    c.current_threshold = 20500;
    c.current_threshold_low = -100;
    c.consumption_threshold = 100;
    // start_hold and noise_floor do not appear in the saved text below; a load sets them to their
    // defaults instead.
    c.start_hold = 7;
    c.filter_time = 1000;
    c.noise_floor = 4000;
    c.num_event_types = 2;
    c.summary_period = 60;
    // Members in the order the saved event shows them: log_event, an empty member, min_current,
    // max_current, min_time, max_time. So 100000 is written as 100.000, and 1500 stays 1500.
    c.event[0] = {1, {}, 100000, 200000, 1500, 2500};
    // An unnamed category with the largest 32-bit current and time: 4294967295 is written as
    // 4294967.295 for the current and as 4294967295 for the time.
    c.event[1] = {0, {}, 0, 4294967295u, 0, 4294967295u};
    c.event[2] = {1, {}, 5, 6, 7, 8};  // beyond the count: not saved
    TestDescriptions& d = data.mt305.Image();
    // The ampersand and the angle brackets must come out escaped as &amp;, &lt; and &gt;.
    WriteFixedText(d.test_description, "Sensor & <radio>");
    WriteFixedText(d.description[0], "Radio");
    WriteFixedText(d.description[2], "Unused");
}

// The exact text SaveConfig writes for FillTwoCategories: four-space indentation, the general
// elements first, then one event per category within the count. The %s takes the optional
// test_directory line right after the test description.
const char kTwoCategoriesXml[] =
    "<testconfig>\n"
    "    <num_event_types>2</num_event_types>\n"
    "    <filter_time>1000</filter_time>\n"
    "    <summary_period>60</summary_period>\n"
    "    <current_threshold>20.500</current_threshold>\n"
    "    <current_threshold_low>-0.100</current_threshold_low>\n"
    "    <consumption_threshold>0.100</consumption_threshold>\n"
    "    <test_description>Sensor &amp; &lt;radio&gt;</test_description>\n"
    "%s"
    "    <event>\n"
    "        <description>Radio</description>\n"
    "        <min_current>100.000</min_current>\n"
    "        <max_current>200.000</max_current>\n"
    "        <min_time>1500</min_time>\n"
    "        <max_time>2500</max_time>\n"
    "        <log_event>1</log_event>\n"
    "    </event>\n"
    "    <event>\n"
    "        <description></description>\n"
    "        <min_current>0.000</min_current>\n"
    "        <max_current>4294967.295</max_current>\n"
    "        <min_time>0</min_time>\n"
    "        <max_time>4294967295</max_time>\n"
    "        <log_event>0</log_event>\n"
    "    </event>\n"
    "</testconfig>\n";

std::string TwoCategoriesXml(const std::string& directoryLine) {
    // An empty directoryLine gives the text of a file saved without a results folder.
    return FormatString(kTwoCategoriesXml, directoryLine.c_str());
}

// A minimal valid document: the given general elements (all required ones unless replaced) and
// the given event elements.
std::string Document(const std::string& general, const std::string& events = "") {
    // Nothing is checked here, so tests build invalid documents by leaving out or replacing parts.
    return "<testconfig>" + general + events + "</testconfig>";
}
// All required general elements, with a count of one category. The count's value is the first
// ">1<" in the text, so Replaced(kGeneral, ">1<", ...) changes it; ">500<" and ">10<" pick out
// filter_time and summary_period.
const char kGeneral[] =
    "<num_event_types>1</num_event_types><filter_time>500</filter_time><summary_period>10</summary_period>"
    "<current_threshold>1</current_threshold><current_threshold_low>0.5</current_threshold_low>"
    "<consumption_threshold>2</consumption_threshold><test_description>T</test_description>";
std::string Event(const std::string& name, const std::string& minCurrent = "1",
                  const std::string& logEvent = "1") {
    // A complete event; with the defaults, min_current 1 loads as 1000 and max_time as 4.
    return "<event><description>" + name + "</description><min_current>" + minCurrent +
           "</min_current><max_current>2</max_current><min_time>3</min_time><max_time>4</"
           "max_time><log_event>" +
           logEvent + "</log_event></event>";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is changed. A missing `from` makes find return npos, and replace
    // then throws std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

bool SameBytes(const void* a, const void* b, size_t size) {
    // A byte compare over the full size includes padding, so any byte a load leaves as it was, or
    // changes, shows up here.
    return std::memcmp(a, b, size) == 0;
}

class ConfigFileTest : public ::testing::Test {
protected:
    // Each call overwrites the same test.cfg; an empty directory writes no test_directory element.
    std::string Save(const std::string& directory = "") {
        const std::string path = dir.File("test.cfg");
        SaveConfig(data, path, directory);
        return path;
    }
    // Loads the text as a main program 2.0 does; the reason of a failure in `error`.
    bool LoadText(const std::string& text) {
        const std::string path = dir.File("load.cfg");
        WriteText(path, text);
        // Cleared first, so a success cannot show a message left by an earlier case.
        error.clear();
        return LoadConfig(loaded, path, &directory, &error);
    }

    TempDir dir;
    KvanData data{nullptr};
    KvanData loaded{nullptr};
    // A non-empty starting value lets tests see whether a load replaced the folder or left it
    // alone.
    std::string directory = "/previous/results";
    std::string error;
};

TEST_F(ConfigFileTest, SavesTheDocumentIndentedInTheFileOrder) {
    FillTwoCategories(data);
    EXPECT_EQ(ReadText(Save()), TwoCategoriesXml(""));
    EXPECT_EQ(ReadText(Save("/data/tests")),
              TwoCategoriesXml("    <test_directory>/data/tests</test_directory>\n"));
    // The save leaves no other file in the directory besides the one it wrote.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"test.cfg"});
}

TEST_F(ConfigFileTest, SavesNoEventForNoCategoryAndSixteenForTwenty) {
    data.mt304.Image().num_event_types = 0;
    const std::string none = ReadText(Save());
    EXPECT_EQ(none.find("<event>"), std::string::npos);
    // An empty test description is still written, as an empty element.
    EXPECT_NE(none.find("<test_description></test_description>"), std::string::npos);

    data.mt304.Image().num_event_types = 20;
    const std::string text = ReadText(Save());
    size_t events = 0;
    for (size_t at = text.find("<event>"); at != std::string::npos; at = text.find("<event>", at + 1))
        ++events;
    // Only kMaxCategories event slots exist, so 16 events are written while the count element
    // keeps 20.
    EXPECT_EQ(events, 16u);
    EXPECT_NE(text.find("<num_event_types>20</num_event_types>"), std::string::npos);
}

// Everything a configuration can hold comes back as it went out, extremes and texts included.
TEST_F(ConfigFileTest, SaveThenLoadReproducesBothImages) {
    TestConfig& c = data.mt304.Image();
    c.current_threshold = INT32_MIN;
    c.current_threshold_low = INT32_MAX;
    c.consumption_threshold = UINT32_MAX;
    c.filter_time = UINT32_MAX;
    c.summary_period = UINT16_MAX;
    c.num_event_types = kMaxCategories;
    // These two are not saved; setting them to the defaults a load fills in lets the whole struct
    // compare equal.
    c.start_hold = kDefaultStartHold;
    c.noise_floor = kDefaultNoiseFloor;
    // The names cover escaping, leading and trailing blanks, multi-byte UTF-8, a line break, and
    // 31 characters, the most a 32-byte field holds with its terminator.
    const char* names[] = {"Radio",       "  blanks around  ", "a&b<c>\"d\"'e'",
                           "Zähler µA·s", "line\nbreak",       "1234567890123456789012345678901"};
    for (int k = 0; k < kMaxCategories; ++k) {
        c.event[k] = {
            static_cast<uint8_t>(k % 2), {}, 1000u * k + 1, UINT32_MAX - k, 7u * k, 1000000000u + k};
        WriteFixedText(data.mt305.Image().description[k], names[k % 6]);
    }
    // 63 characters fill the 64-byte field up to its terminator.
    WriteFixedText(data.mt305.Image().test_description, std::string(63, 'x'));
    // No directory pointer is given, so only the images are compared.
    ASSERT_TRUE(LoadConfig(loaded, Save(), nullptr, &error)) << error;
    EXPECT_TRUE(SameBytes(&loaded.mt304.Image(), &data.mt304.Image(), sizeof(TestConfig)));
    EXPECT_TRUE(SameBytes(&loaded.mt305.Image(), &data.mt305.Image(), sizeof(TestDescriptions)));
}

// Values are rounded to the nearest integer after the unit conversion, not truncated.
TEST_F(ConfigFileTest, ReadsNumbersInTheirUnitsRounded) {
    // Leading blanks and a line break, a trailing unit word, an explicit plus sign and exponent
    // notation are all accepted.
    ASSERT_TRUE(LoadText(Document(
        "<num_event_types> 3</num_event_types><filter_time>\n  1000.6 us</filter_time>"
        "<current_threshold>20.5</current_threshold><current_threshold_low>+1.001</current_threshold_low>"
        "<consumption_threshold>0.1</consumption_threshold><test_description>T</test_description>",
        Event("A", "0.0005") + Event("B", "4e3"))))
        << error;
    const TestConfig& c = loaded.mt304.Image();
    EXPECT_EQ(c.num_event_types, 3);
    // 1000.6 rounds up to 1001, where truncation would give 1000.
    EXPECT_EQ(c.filter_time, 1001u);
    // summary_period is absent from this document, yet the load succeeds and leaves it 0.
    EXPECT_EQ(c.summary_period, 0) << "no summary period";
    EXPECT_EQ(c.current_threshold, 20500);
    EXPECT_EQ(c.current_threshold_low, 1001);
    EXPECT_EQ(c.consumption_threshold, 100u);
    EXPECT_EQ(c.start_hold, kDefaultStartHold);
    EXPECT_EQ(c.noise_floor, kDefaultNoiseFloor);
    // 0.0005 times 1000 is 0.5, which comes back as 1; 4e3 becomes 4000000.
    EXPECT_EQ(c.event[0].min_current, 1u);
    EXPECT_EQ(c.event[1].min_current, 4000000u);
    EXPECT_EQ(c.event[1].max_current, 2000u);
    EXPECT_EQ(c.event[1].min_time, 3u);
    EXPECT_EQ(c.event[1].max_time, 4u);
}

TEST_F(ConfigFileTest, ReadsEveryEventUpToSixteenAndKeepsTheCount) {
    for (int k = 0; k < kMaxCategories; ++k) {
        // Old values in every slot show which slots the load overwrites.
        loaded.mt304.Image().event[k].max_time = 999;
        WriteFixedText(loaded.mt305.Image().description[k], "old");
    }
    std::string five;
    for (int k = 0; k < 5; ++k)
        five += Event("E" + std::to_string(k), "1", k == 0 ? "true" : "1 ");
    ASSERT_TRUE(LoadText(Document(Replaced(kGeneral, ">1<", ">3<"), five))) << error;
    // The count stays 3 while all five events are stored, including those in slots 3 and 4 beyond
    // it.
    EXPECT_EQ(loaded.mt304.Image().num_event_types, 3);
    EXPECT_EQ(ReadFixedText(loaded.mt305.Image().description[4]), "E4");
    EXPECT_EQ(loaded.mt304.Image().event[4].max_time, 4u);
    // "true" is read as 0 rather than refused.
    EXPECT_EQ(loaded.mt304.Image().event[0].log_event, 0) << "\"true\" is not 1";
    EXPECT_EQ(loaded.mt304.Image().event[1].log_event, 1);
}

// A file with more categories than the device has: the count is kept as the file says, only 16
// entries are read, and saving it again writes 16.
TEST_F(ConfigFileTest, TwentyCategoriesLoadSixteenEntriesAndKeepTheCount) {
    std::string events;
    for (int k = 0; k < 20; ++k)
        events += Event("C" + std::to_string(k + 1), std::to_string(k + 1));
    // A count of 20 with 20 events; events 17 to 20 have no slot.
    ASSERT_TRUE(LoadText(Document(Replaced(kGeneral, ">1<", ">20<"), events))) << error;
    EXPECT_EQ(loaded.mt304.Image().num_event_types, 20);
    EXPECT_EQ(ReadFixedText(loaded.mt305.Image().description[15]), "C16");
    // Event 16 had a min_current of 16, stored as 16000.
    EXPECT_EQ(loaded.mt304.Image().event[15].min_current, 16000u);
    const std::string saved = dir.File("again.cfg");
    // Saved with no directory argument. The reload must give the same bytes, so the count of 20
    // and the 16 entries survive a second round trip.
    SaveConfig(loaded, saved);
    KvanData again(nullptr);
    ASSERT_TRUE(LoadConfig(again, saved, nullptr, &error)) << error;
    EXPECT_TRUE(SameBytes(&again.mt304.Image(), &loaded.mt304.Image(), sizeof(TestConfig)));
    EXPECT_TRUE(SameBytes(&again.mt305.Image(), &loaded.mt305.Image(), sizeof(TestDescriptions)));
}

// Loading replaces the whole category list: every slot the file holds no "event" for is cleared in
// both tables, within the count or beyond it, so that nothing of the configuration held before
// (here a sixth category "Old5") stays hidden in the images to be saved with a test or sent to the
// device; saved again, the file says the same. A count of 0 describes no category at all.
TEST_F(ConfigFileTest, EverySlotTheFileDoesNotDescribeIsCleared) {
    const struct {
        int count;
        int events;
        int described;
    } cases[] = {{5, 3, 3}, {20, 3, 3}, {16, 0, 0}, {3, 5, 5}, {2, 2, 2}, {0, 0, 0}, {0, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " categories, " + std::to_string(c.events) + " events");
        for (int k = 0; k < kMaxCategories; ++k) {
            // Every slot starts filled, its second member included, so any byte the load fails to
            // clear is caught.
            loaded.mt304.Image().event[k] = {1, {9, 9, 9}, 7000, 8000, 70, 80};
            WriteFixedText(loaded.mt305.Image().description[k], "Old" + std::to_string(k));
        }
        // A stale count of 6, which every case's count must replace.
        loaded.mt304.Image().num_event_types = 6;
        std::string events;
        for (int k = 0; k < c.events; ++k)
            events += Event("E" + std::to_string(k));
        ASSERT_TRUE(
            LoadText(Document(Replaced(kGeneral, ">1<", ">" + std::to_string(c.count) + "<"), events)))
            << error;
        const TestConfig& config = loaded.mt304.Image();
        EXPECT_EQ(config.num_event_types, c.count);
        const EventCategory empty{};
        const char zeros[32] = {};
        for (int k = 0; k < kMaxCategories; ++k) {
            SCOPED_TRACE(k);
            if (k < c.described) {
                EXPECT_EQ(ReadFixedText(loaded.mt305.Image().description[k]), "E" + std::to_string(k));
                EXPECT_EQ(config.event[k].max_time, 4u);
            } else {
                // Cleared means all bytes zero, like a value-initialized EventCategory and a
                // zeroed 32-byte name.
                EXPECT_TRUE(SameBytes(&config.event[k], &empty, sizeof(empty)));
                EXPECT_TRUE(SameBytes(loaded.mt305.Image().description[k], zeros, sizeof(zeros)));
            }
        }
        KvanData again(nullptr);
        SaveConfig(loaded, dir.File("again.cfg"));
        ASSERT_TRUE(LoadConfig(again, dir.File("again.cfg"), nullptr, &error)) << error;
        // Events beyond the count are read but not saved: those slots come back empty.
        if (c.events <= c.count) {
            EXPECT_TRUE(SameBytes(&again.mt304.Image(), &config, sizeof(config)));
            EXPECT_TRUE(SameBytes(&again.mt305.Image(), &loaded.mt305.Image(), sizeof(TestDescriptions)));
        }
    }
}

// Texts longer than their field are cut at a character boundary and always end within it, even
// when the field held a text of full width before.
TEST_F(ConfigFileTest, CutsLongTextsAtACharacterBoundaryWithinTheField) {
    // Both fields are filled to full width with no terminator, so the cut text must bring its own.
    std::memset(loaded.mt305.Image().test_description, 'z', 64);
    std::memset(loaded.mt305.Image().description[0], 'z', 32);
    const std::string longName = std::string(30, 'n') + "é";  // 32 bytes, the last character two
    const std::string general = Replaced(kGeneral, ">T<", ">" + std::string(70, 'd') + "<");
    ASSERT_TRUE(LoadText(Document(general, Event(longName)))) << error;
    // 70 characters are cut to 63, leaving the last byte of the 64-byte field for the terminator.
    EXPECT_EQ(ReadFixedText(loaded.mt305.Image().test_description), std::string(63, 'd'));
    // Only 31 bytes fit before the terminator, which would split the two-byte é, so it is dropped
    // whole and 30 bytes remain.
    EXPECT_EQ(ReadFixedText(loaded.mt305.Image().description[0]), std::string(30, 'n'));
}

// Every refused file leaves the images and the test directory exactly as they were.
TEST_F(ConfigFileTest, RefusedFilesChangeNothing) {
    FillTwoCategories(loaded);
    // Copies taken before any load, to compare every refused case against.
    const TestConfig configBefore = loaded.mt304.Image();
    const TestDescriptions descriptionsBefore = loaded.mt305.Image();
    const std::string general = kGeneral;
    // A document with one general element removed or changed and a single event added.
    auto with = [&](const std::string& from, const std::string& to) {
        return Document(Replaced(general, from, to), Event("A"));
    };
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty file", "", "Error loading file"},
        {"not XML", "<testconfig><filter_time>", "Error loading file"},
        {"plain text", "filter_time=5", "Error loading file"},
        {"other root", "<config>" + general + "</config>", "Invalid xml file, no root tag of <testconfig>"},
        {"only a comment", "<!-- testconfig -->", "Invalid xml file, no root tag of <testconfig>"},
        {"no filter time", with("<filter_time>500</filter_time>", ""), "Element 'filter_time' not found"},
        {"no count", with("<num_event_types>1</num_event_types>", ""), "Element 'num_event_types' not found"},
        {"no description", with("<test_description>T</test_description>", ""),
         "Element 'test_description' not found"},
        {"no threshold", with("<current_threshold>1</current_threshold>", ""),
         "Element 'current_threshold' not found"},
        {"event without max_time",
         Document(general,
                  "<event><description>A</description><min_current>1</min_current>"
                  "<max_current>2</max_current><min_time>3</min_time>"
                  "<log_event>1</log_event></event>"),
         "Element 'max_time' not found"},
        {"word", with(">500<", ">fast<"), "Element 'filter_time' holds no number"},
        {"empty number", with("<filter_time>500</filter_time>", "<filter_time></filter_time>"),
         "Element 'filter_time' holds no number"},
        {"sign only", with(">500<", ">+-5<"), "Element 'filter_time' holds no number"},
        {"negative time", with(">500<", ">-1<"), "Element 'filter_time' is out of range"},
        {"time beyond 32 bits", with(">500<", ">4294967296<"), "Element 'filter_time' is out of range"},
        {"threshold beyond int32", with("<current_threshold>1<", "<current_threshold>2147483.648<"),
         "Element 'current_threshold' is out of range"},
        {"threshold below int32", with("<current_threshold>1<", "<current_threshold>-2147483.649<"),
         "Element 'current_threshold' is out of range"},
        {"negative consumption", with("<consumption_threshold>2<", "<consumption_threshold>-0.001<"),
         "Element 'consumption_threshold' is out of range"},
        {"count of 256", with("<num_event_types>1<", "<num_event_types>256<"),
         "Element 'num_event_types' is out of range"},
        {"period beyond 16 bits", with(">10<", ">65536<"), "Element 'summary_period' is out of range"},
        {"not a number", with(">500<", ">nan<"), "Element 'filter_time' is out of range"},
        {"infinite", with(">500<", ">inf<"), "Element 'filter_time' is out of range"},
        {"beyond double", with(">500<", ">1e400<"), "Element 'filter_time' is out of range"},
        {"event charge beyond 32 bits", Document(general, Event("A", "4294967.296")),
         "Element 'min_current' is out of range"},
        {"larger than 1 MiB",
         Document(general + "<!--" + std::string(kMaxConfigFileSize, '-') + "-->", Event("A")),
         "Error loading file"},
    };
    // Each refused load must give its exact message and change neither image nor the directory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LoadText(c.text));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(SameBytes(&loaded.mt304.Image(), &configBefore, sizeof(TestConfig)));
        EXPECT_TRUE(SameBytes(&loaded.mt305.Image(), &descriptionsBefore, sizeof(TestDescriptions)));
        EXPECT_EQ(directory, "/previous/results");
    }
    // A path that names no readable file.
    ASSERT_EQ(mkfifo(dir.File("fifo.cfg").c_str(), 0600), 0);
    // A missing path, a directory and the named pipe made by mkfifo each fail with the same
    // message as a malformed file.
    for (const std::string& path : {dir.File("missing.cfg"), dir.Path(), dir.File("fifo.cfg")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(LoadConfig(loaded, path, &directory, &error));
        EXPECT_EQ(error, "Error loading file");
        EXPECT_TRUE(SameBytes(&loaded.mt304.Image(), &configBefore, sizeof(TestConfig)));
    }
    // With no error pointer, the failure still shows in the return value.
    EXPECT_FALSE(LoadConfig(loaded, dir.File("missing.cfg"))) << "no reason asked for";
}

// The results folder is taken only when it names an existing folder by an absolute path, and only
// by the main program 2.0; the capture programs never look at it.
TEST_F(ConfigFileTest, TakesTheTestDirectoryOnlyWhenItIsAnExistingAbsoluteFolder) {
    // The temporary directory is absolute and exists, so it is the one value a load should take.
    const std::string existing = dir.Path();
    // A plain file, to show that an existing path is refused unless it is a folder.
    WriteText(dir.File("plain"), "x");
    const struct {
        std::string element;
        std::string expected;
    } cases[] = {
        {"<test_directory>" + existing + "</test_directory>", existing},
        {"", "/previous/results"},
        {"<test_directory></test_directory>", "/previous/results"},
        {"<test_directory>relative/results</test_directory>", "/previous/results"},
        {"<test_directory>" + existing + "/missing</test_directory>", "/previous/results"},
        {"<test_directory>" + dir.File("plain") + "</test_directory>", "/previous/results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        directory = "/previous/results";
        // Each element is appended after the general ones; the empty one means the file has no
        // test_directory at all.
        ASSERT_TRUE(LoadText(Document(kGeneral + c.element, Event("A")))) << error;
        EXPECT_EQ(directory, c.expected);
    }
    const std::string path = dir.File("with-directory.cfg");
    WriteText(path, Document(kGeneral + cases[0].element, Event("A")));
    directory = "/previous/results";
    // Without a directory pointer the element is ignored, while the rest of the file still loads.
    ASSERT_TRUE(LoadConfig(loaded, path));
    EXPECT_EQ(directory, "/previous/results");
    EXPECT_EQ(ReadFixedText(loaded.mt305.Image().description[0]), "A");
}

// A program in a locale with a decimal comma still writes and reads points.
TEST_F(ConfigFileTest, NumbersUseThePointInAnyLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    // FormatString follows the locale, so this shows that a comma locale is active before the
    // save.
    ASSERT_EQ(FormatString("%.1f", 2.5), "2,5") << "the locale is in effect";
    FillTwoCategories(data);
    const std::string path = Save();
    // The saved text must match the point-decimal text byte for byte.
    EXPECT_EQ(ReadText(path), TwoCategoriesXml(""));
    ASSERT_TRUE(LoadConfig(loaded, path, nullptr, &error)) << error;
    EXPECT_EQ(loaded.mt304.Image().current_threshold, 20500);
    // The largest current comes back as 4294967295, so the digits after the point were read.
    EXPECT_EQ(loaded.mt304.Image().event[1].max_current, 4294967295u);
}

}  // namespace
