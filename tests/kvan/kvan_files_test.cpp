/*
 * Checks the file operations of the Kvan facade: configurations saved with or without the facade's
 * test directory and loaded with or without taking it over, test data round-tripped from one
 * facade to another, a configuration file refused as test data, and a CSV report written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "device/errors.h"
#include "kvan/kvan.h"
#include "support/temp_dir.h"

namespace {

// The facade's file operations reach the right files with the facade's own state.
TEST(KvanFiles, RoundTripThroughTheFacade) {
    TempDir dir;
    Kvan kvan;
    kvan.SetTestDirectory(dir.Path());
    auto& config = kvan.GetData()->mt304.Image();
    config.current_threshold = 20000;
    config.num_event_types = 2;
    kvan.SaveConfig(dir.File("with.cfg"));
    // Passing false leaves the test directory out of the file, as the search below confirms; the
    // default writes it as a test_directory element.
    kvan.SaveConfig(dir.File("without.cfg"), false);

    std::ifstream with(dir.File("with.cfg")), without(dir.File("without.cfg"));
    const std::string withText((std::istreambuf_iterator<char>(with)), {});
    const std::string withoutText((std::istreambuf_iterator<char>(without)), {});
    EXPECT_NE(withText.find("<test_directory>" + dir.Path() + "</test_directory>"), std::string::npos);
    EXPECT_EQ(withoutText.find("test_directory"), std::string::npos);

    Kvan other;
    other.SetTestDirectory("/elsewhere");
    // With false the loaded file's directory is ignored and the facade keeps its own, although the
    // file holds one.
    EXPECT_TRUE(other.LoadConfig(dir.File("with.cfg"), false));
    EXPECT_EQ(other.GetTestDirectory(), "/elsewhere");
    EXPECT_TRUE(other.LoadConfig(dir.File("with.cfg")));
    EXPECT_EQ(other.GetTestDirectory(), dir.Path());
    EXPECT_EQ(other.GetData()->mt304.Image().current_threshold, 20000);
    EXPECT_FALSE(other.LoadConfig(dir.File("missing.cfg")));

    kvan.GetData()->mt303.Resize(3);
    kvan.SaveTestData(dir.File("test.tst"), false);
    other.LoadTestData(dir.File("test.tst"));
    EXPECT_EQ(other.GetData()->mt303.GetCount(), 3u);
    // A configuration file read as test data throws KyException rather than loading.
    EXPECT_THROW(other.LoadTestData(dir.File("with.cfg")), KyException);

    kvan.ExportCsv(true, true, dir.File("report.csv"));
    EXPECT_TRUE(std::ifstream(dir.File("report.csv")).good());
}

}  // namespace
