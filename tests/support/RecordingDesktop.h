#pragma once

#include "TempHome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// Sets environment variables (none: unset) for one test and puts them back after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

    void set(const char* name, const std::optional<QByteArray>& value);

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// A desktop of its own under a throwaway home: no desktop session for xdg-utils to detect, its own associations
// (mimeapps.list), and handlers that record what they were handed. Without a handler() call nothing handles any link.
class RecordingDesktop {
public:
    // Under a throwaway home of its own.
    RecordingDesktop();
    // Under the test's own throwaway home (one holding a session, say), which must outlive it.
    explicit RecordingDesktop(const TempHome& home);

    // Registers a handler of `scheme` that records its first argument, then exits with `status`.
    void handler(const QString& scheme, int status = 0);

    QString log() const { return filePath(QStringLiteral("handed.log")); }
    // What the handlers were handed, one link a line, in order.
    QStringList handed() const;

private:
    // No desktop of the machine's own: only this home's associations and handlers count.
    void isolate();
    QString filePath(const QString& relative) const { return m_home.filePath(relative); }

    std::unique_ptr<TempHome> m_own;
    const TempHome& m_home;
    ScopedEnvironment m_env;
    QString m_defaults;
};

} // namespace orvane
