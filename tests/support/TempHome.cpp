/*
 * Swaps process-wide state, four environment variables and the standard Defaults, for the lifetime
 * of one object. The constructor saves each variable before overwriting it, and the destructor
 * puts the values back. Live homes form a chain through g_innermost, so they must end in the
 * reverse order of their construction.
 */
#include "TempHome.h"

#include "foundation/defaults/Defaults.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace orvane {

namespace {

TempHome* g_innermost = nullptr;

} // namespace

TempHome::TempHome()
    : m_defaults(Defaults::inMemory())
    , m_outer(g_innermost)
{
    g_innermost = this;
    const QString home = m_dir.path();
    const std::pair<const char*, QString> variables[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_STATE_HOME", home + QStringLiteral("/.local/state")},
    };
    for (const auto& [name, value] : variables) {
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name))
            old = qgetenv(name);
        // nullopt marks a variable that was not set, so the destructor unsets it again instead of
        // leaving it empty.
        m_saved.push_back({name, old});
        qputenv(name, QFile::encodeName(value));
        // HOME is the temporary folder, which exists already; the XDG folders do not.
        if (qstrcmp(name, "HOME") != 0)
            QDir().mkpath(value);
    }
    ::mkdir(QFile::encodeName(configDirectory()).constData(), 0700);
    Defaults::setStandard(m_defaults);
}

TempHome::~TempHome()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->value)
            qputenv(it->name, *it->value);
        else
            qunsetenv(it->name);
    }
    // The outer home's store, or none: the next reader then creates the default one.
    Defaults::setStandard(m_outer ? m_outer->m_defaults : nullptr);
    if (g_innermost == this)
        g_innermost = m_outer;
}

QString TempHome::configDirectory() const
{
    return path() + QStringLiteral("/.orvane");
}

QString TempHome::filePath(const QString& relative) const
{
    return path() + QLatin1Char('/') + relative;
}

} // namespace orvane
