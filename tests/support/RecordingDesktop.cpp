/*
 * Points the process environment at a throwaway home and registers small shell scripts there as
 * link handlers. Each script appends its first argument to one shared log, which handed() reads
 * back. Both constructors change the environment through isolate(), and m_env, declared after
 * m_own, is destroyed first, so the old values return before an owned home goes.
 */
#include "RecordingDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace orvane {

namespace {

// Creates missing parent folders and replaces an existing file. A failure is reported to the
// running test without stopping it.
void write(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        ADD_FAILURE() << "could not write " << qPrintable(path);
        return;
    }
    file.close();
    if (executable && !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        ADD_FAILURE() << "could not make " << qPrintable(path) << " executable";
}

} // namespace

ScopedEnvironment::~ScopedEnvironment()
{
    // Undone newest first, so a name set twice ends at its original value: unset, then "1", then
    // "2" saved none and "1", and going backwards restores "1" and finally unsets it.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first, *it->second);
        else
            qunsetenv(it->first);
    }
}

void ScopedEnvironment::set(const char* name, const std::optional<QByteArray>& value)
{
    // Only the pointer to the name is kept, so the name must outlive this object, as a string
    // literal does. The separate check keeps a variable that was set but empty apart from one that
    // was unset.
    m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

RecordingDesktop::RecordingDesktop()
    : m_own(std::make_unique<TempHome>())
    , m_home(*m_own)
{
    isolate();
}

RecordingDesktop::RecordingDesktop(const TempHome& home)
    : m_home(home)
{
    isolate();
}

void RecordingDesktop::isolate()
{
    const QString root = m_home.path();
    // With these two variables unset, the XDG defaults such as /usr/share would bring the
    // machine's own associations back in.
    m_env.set("XDG_DATA_DIRS", (root + QStringLiteral("/system-data")).toUtf8());
    m_env.set("XDG_CONFIG_DIRS", (root + QStringLiteral("/system-config")).toUtf8());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
        m_env.set(name, std::nullopt);
    // xdg-open hands a link to a handler only where it sees a display.
    m_env.set("DISPLAY", QByteArray(":99"));
}

void RecordingDesktop::handler(const QString& scheme, int status)
{
    const QString name = scheme + QStringLiteral("-handler");
    const QString program = filePath(QStringLiteral("bin/") + name);
    write(program,
          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
              .arg(log(), QString::number(status))
              .toUtf8(),
          true);
    write(filePath(QStringLiteral(".local/share/applications/") + name + QStringLiteral(".desktop")),
          QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nMimeType=x-scheme-handler/%3;\n")
              .arg(name, program, scheme)
              .toUtf8());
    // The associations file is rewritten whole on each call, so the lines gather here; otherwise a
    // second scheme would drop the first.
    m_defaults += QStringLiteral("x-scheme-handler/%1=%2.desktop\n").arg(scheme, name);
    write(filePath(QStringLiteral(".config/mimeapps.list")),
          (QStringLiteral("[Default Applications]\n") + m_defaults).toUtf8());
}

QStringList RecordingDesktop::handed() const
{
    QFile file(log());
    // The log first appears when a handler runs, so a missing file means nothing was handed over.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace orvane
