#pragma once

#include "platform/MessagesAutomation.h"

#include "BuildPaths.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace orvane {

// A Messages layer whose script runner is a copy of tests/support/fake-osascript.sh in a folder of its own: it
// records every call's arguments and its start and end, and answers with the exit status and standard error the
// test sets. Without a runner (`hasRunner` false) it plays a system that cannot send.
class FakeMessagesAutomation final : public MessagesAutomation {
public:
    FakeMessagesAutomation()
    {
        const QString runner = m_dir.filePath(QStringLiteral("osascript"));
        QFile::copy(buildSourceDir() + QStringLiteral("/tests/support/fake-osascript.sh"), runner);
        QFile::setPermissions(runner, QFile::ReadOwner | QFile::ExeOwner);
    }

    bool hasRunner = true;

    bool available() const override { return hasRunner; }
    std::optional<QString> scriptRunnerPath() const override
    {
        if (!hasRunner)
            return std::nullopt;
        return m_dir.filePath(QStringLiteral("osascript"));
    }

    // How the following calls end.
    void answer(int status, const QByteArray& standardError = {}) const
    {
        write(QStringLiteral("status"), QByteArray::number(status));
        write(QStringLiteral("stderr"), standardError);
    }
    // Each following call takes this long (a sleep of the script itself).
    void pauseEachCall(const QByteArray& seconds) const { write(QStringLiteral("pause"), seconds); }

    int calls() const { return read(QStringLiteral("count")).trimmed().toInt(); }
    // The arguments of call `n` (from 1), after the program itself.
    QStringList arguments(int n) const
    {
        QStringList out;
        QByteArray all = read(QStringLiteral("args.%1").arg(n));
        if (all.endsWith('\0'))
            all.chop(1);
        for (const QByteArray& part : all.split('\0'))
            out.append(QString::fromUtf8(part));
        return out;
    }
    // "start N" and "end N" lines in the order they happened.
    QStringList log() const { return QString::fromUtf8(read(QStringLiteral("log"))).split(u'\n', Qt::SkipEmptyParts); }

private:
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

} // namespace orvane
