#include "CapturingLog.h"

#include "foundation/log/Log.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <memory>

using namespace orvane;

namespace {

Q_LOGGING_CATEGORY(lcCaptured, "com.orvane.Captured")
Q_LOGGING_CATEGORY(lcIgnored, "com.orvane.Ignored")

TEST(CapturingLogTest, CapturesChosenCategoriesAndSystemLines)
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.Captured.debug=false"));
    {
        CapturingLog log({QStringLiteral("com.orvane.Captured")});
        qCDebug(lcCaptured) << "refreshed";
        qCWarning(lcIgnored) << "elsewhere";
        std::unique_ptr<QThread> worker(QThread::create([] { systemLog(QStringLiteral("[Orvane] from a worker")); }));
        worker->start();
        worker->wait();

        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0).category, QStringLiteral("com.orvane.Captured"));
        EXPECT_EQ(lines.at(0).level, QtDebugMsg);
        EXPECT_TRUE(log.contains(QStringLiteral("refreshed")));
        EXPECT_FALSE(log.contains(QStringLiteral("elsewhere")));
        EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("[Orvane] from a worker")});
    }
    QLoggingCategory::setFilterRules(QString());
}

Q_LOGGING_CATEGORY(lcInner, "com.orvane.Inner")

// An inner capture sees its lines, and the outer one sees them too; the outer one goes on alone.
TEST(CapturingLogTest, CapturesNest)
{
    CapturingLog outer({QStringLiteral("com.orvane.Captured")});
    {
        CapturingLog inner({QStringLiteral("com.orvane.Captured"), QStringLiteral("com.orvane.Inner")});
        qCDebug(lcCaptured) << "both";
        qCDebug(lcInner) << "inner only";
        systemLog(QStringLiteral("[Orvane] system"));
        EXPECT_EQ(inner.messages(), (QStringList{QStringLiteral("both"), QStringLiteral("inner only"),
                                                 QStringLiteral("[Orvane] system")}));
    }
    qCDebug(lcCaptured) << "after";
    qCDebug(lcInner) << "nobody";
    EXPECT_EQ(outer.messages(),
              (QStringList{QStringLiteral("both"), QStringLiteral("[Orvane] system"), QStringLiteral("after")}));
}

// A thread that logs while captures come and go never writes into one that has ended.
TEST(CapturingLogTest, AThreadLogsWhileCapturesEnd)
{
    // Lines logged while no capture lives go here, not to the test's output.
    SystemLogSink previous = setSystemLogSink([](const QString&) {});
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> worker(QThread::create([&stop] {
        while (!stop) {
            qCDebug(lcCaptured) << "from a worker";
            systemLog(QStringLiteral("[Orvane] from a worker"));
        }
    }));
    worker->start();
    for (int i = 0; i < 200; ++i) {
        CapturingLog log({QStringLiteral("com.orvane.Captured")});
        CapturingLog inner({QStringLiteral("com.orvane.Captured")});
        QThread::yieldCurrentThread();
    }
    stop = true;
    worker->wait();
    setSystemLogSink(std::move(previous));
}

} // namespace
