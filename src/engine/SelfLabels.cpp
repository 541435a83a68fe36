#include "engine/SelfLabels.h"

#include "foundation/text/Trim.h"

#include <QRegularExpression>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace orvane {

QSet<QString> makeSelfLabels(const std::optional<QString>& email, const QString& fullName)
{
    QSet<QString> labels;
    if (email) {
        const QString e = trimSpacesAndTabs(*email).toLower();
        if (!e.isEmpty()) {
            labels.insert(e);
            const QStringList parts = e.split(u'@', Qt::SkipEmptyParts);
            const QString local = parts.isEmpty() ? QString() : parts.first();
            if (!local.isEmpty() && (local.contains(u'.') || local.contains(u'_') || local.contains(u'-'))) {
                labels.insert(local);
                static const QRegularExpression separators(QStringLiteral("[._-]+"));
                labels.insert(QString(local).replace(separators, QStringLiteral(" ")));
            }
        }
    }
    const QString n = trimSpacesAndTabs(fullName).toLower();
    if (n.split(u' ', Qt::SkipEmptyParts).size() >= 2)
        labels.insert(n);
    return labels;
}

const QString& userFullName()
{
    static const QString name = [] {
        QString gecos;
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_gecos)
            gecos = QString::fromLocal8Bit(entry->pw_gecos);
        // The full name is the first comma-separated field of the account's comment.
        return trimSpacesAndTabs(gecos.section(u',', 0, 0)).toLower();
    }();
    return name;
}

} // namespace orvane
