// The QCoreApplication of the PC Processing tests, created before the first test and kept to the
// end: queued signals from the engine's threads are delivered by its event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class QtCoreApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ky_kvan_qt_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QCoreApplication* m_app = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtCoreApplication);

}  // namespace
