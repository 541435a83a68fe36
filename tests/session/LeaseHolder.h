#pragma once

#include "BuildPaths.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace orvane {

inline QString sessionLockHelperPath()
{
    return buildBinaryDir() + QStringLiteral("/tests/session_lock_helper");
}

// The refresh lease of the store in `folder`, held by a second process as the agent daemon holds it.
class LeaseHolder {
public:
    explicit LeaseHolder(QString folder)
        : m_folder(std::move(folder))
    {
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;
    ~LeaseHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Returns once the other process holds the lease.
    void start()
    {
        m_process.start(sessionLockHelperPath(), {QStringLiteral("hold-lease"), m_folder});
        ASSERT_TRUE(m_process.waitForStarted());
        ASSERT_TRUE(m_process.waitForReadyRead(10000));
        ASSERT_EQ(m_process.readLine().trimmed(), "held");
    }
    // Returns once the other process has ended, and with it its lock.
    void release()
    {
        m_process.write("release\n");
        m_process.closeWriteChannel();
        ASSERT_TRUE(m_process.waitForFinished(10000));
        ASSERT_EQ(m_process.exitCode(), 0);
    }

private:
    QString m_folder;
    QProcess m_process;
};

} // namespace orvane
