#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace {

std::atomic<pid_t> g_testRunner{0};
std::atomic<bool> g_insideTest{false};

// A test that ends the process with exit(0) would otherwise count as passed.
class PrematureExitGuard : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { g_insideTest = true; }
    void OnTestEnd(const ::testing::TestInfo&) override { g_insideTest = false; }
};

void failIfExitedInsideTest()
{
    // Forked children exit on their own terms.
    if (g_insideTest && ::getpid() == g_testRunner) {
        std::fputs("the process exited in the middle of a test\n", stderr);
        std::_Exit(1);
    }
}

} // namespace

// Every test program runs with a QApplication, offscreen, in UTC and the C locale.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", "UTC");
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test");
    ::testing::InitGoogleTest(&argc, argv);
    if (!deathTestChild) {
        g_testRunner = ::getpid();
        std::atexit(failIfExitedInsideTest);
        ::testing::UnitTest::GetInstance()->listeners().Append(new PrematureExitGuard);
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
