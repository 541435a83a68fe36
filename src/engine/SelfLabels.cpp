/*
 * Builds the lower-cased names by which the user may be called, from an email address and a full
 * name, and reads that full name from the operating system's account record.
 */
#include "engine/SelfLabels.h"

#include "foundation/text/Trim.h"
#include "platform/core/UserRecord.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvane {

// For the local part "first.last" the set gains the whole address, "first.last" and "first last".
// A local part without a dot, underscore or hyphen adds nothing of its own.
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
                // A run of separators becomes one space, so "a.-b" gives "a b".
                labels.insert(QString(local).replace(separators, QStringLiteral(" ")));
            }
        }
    }
    const QString n = trimSpacesAndTabs(fullName).toLower();
    if (n.split(u' ', Qt::SkipEmptyParts).size() >= 2)
        labels.insert(n);
    return labels;
}

// An account without a record gives an empty name. The result is kept for the whole run, so a
// later change of the account's name is not picked up.
const QString& accountFullName()
{
    static const QString name = [] {
        const std::optional<UserRecord> record = currentUserRecord();
        return record ? trimSpacesAndTabs(record->fullName) : QString();
    }();
    return name;
}

const QString& userFullName()
{
    static const QString name = accountFullName().toLower();
    return name;
}

} // namespace orvane
