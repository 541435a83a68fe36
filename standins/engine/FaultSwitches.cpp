/*
 * Turns fault descriptions into checked values and picks the one a request should suffer. parse()
 * refuses text that is unreadable or contradicts itself; FaultSwitches keeps the accepted faults
 * in the order they were added, and take() goes through them with matches(). Taking a fault
 * changes the list, since a counted one is used up and then removed.
 */
#include "FaultSwitches.h"

#include <QStringList>

namespace orvane::engine {

std::expected<Fault, QString> Fault::parse(const QString& text)
{
    const QStringList parts = text.split(u',');
    Fault fault;
    fault.path = parts.value(0).trimmed();
    if (!fault.path.startsWith(u'/'))
        return std::unexpected(QStringLiteral("a fault starts with the route's path: %1").arg(text));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const QString key = part.section(u'=', 0, 0);
        const QString value = part.section(u'=', 1);
        bool ok = true;
        // Reports a bad or out-of-range number through the shared ok, which is tested after the
        // chain. With "status=700" the value is stored in the fault first, but the fault is then
        // dropped with the error.
        auto number = [&](int min, int max) {
            const int n = value.toInt(&ok);
            ok = ok && n >= min && n <= max;
            return n;
        };
        if (key == u"method" && !value.isEmpty())
            fault.method = value.toUpper().toLatin1();
        else if (key == u"delay")
            fault.delayMs = number(0, 600000);
        else if (key == u"drop" && value.isEmpty())
            fault.drop = true;
        else if (key == u"act_first" && value.isEmpty())
            fault.actFirst = true;
        else if (key == u"status")
            fault.status = number(100, 599);
        else if (key == u"retry_after")
            fault.retryAfter = number(0, 86400);
        else if (key == u"count")
            fault.remaining = number(1, 1000000);
        else
            ok = false;
        if (!ok)
            return std::unexpected(QStringLiteral("cannot read \"%1\" in the fault %2").arg(part, text));
    }
    if (fault.drop && fault.status)
        return std::unexpected(QStringLiteral("a fault either drops or answers: %1").arg(text));
    if (fault.actFirst && fault.status)
        return std::unexpected(QStringLiteral("a fault that lets the route act answers with its reply: %1").arg(text));
    // Catches faults that would change nothing, such as "/a,delay=0" or "/a,count=3".
    if (!fault.drop && !fault.status && fault.delayMs == 0)
        return std::unexpected(QStringLiteral("a fault needs delay, drop or status: %1").arg(text));
    return fault;
}

bool Fault::matches(const QString& requestPath) const
{
    const QStringList want = path.split(u'/');
    const QStringList got = requestPath.split(u'/');
    if (want.size() != got.size())
        return false;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] != got[i] && !(want[i] == u"*" && !got[i].isEmpty()))
            return false;
    }
    return true;
}

std::optional<Fault> FaultSwitches::take(const QByteArray& method, const QString& path)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->matches(path) || (!it->method.isEmpty() && it->method != method))
            continue;
        // Copied before the erase, which would leave the iterator invalid. A count of 2 goes to 1,
        // then to 0 and out of the list; -1 fails the test below and is never counted down.
        Fault hit = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            m_faults.erase(it);
        return hit;
    }
    return std::nullopt;
}

} // namespace orvane::engine
