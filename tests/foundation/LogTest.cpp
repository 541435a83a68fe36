#include "CapturingLog.h"

#include "foundation/log/Log.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QThread>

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

} // namespace
