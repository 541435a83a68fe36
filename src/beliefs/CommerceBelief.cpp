/*
 * Turns a belief into text for display: one line for the belief itself and a title for its
 * category. The line falls back step by step from the statement to subject and value and finally
 * to the category title, so sealed or absent texts still leave something to show.
 */
#include "beliefs/CommerceBelief.h"

#include "beliefs/SealedText.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"

#include <QHash>
#include <QStringList>

namespace orvane {

QString CommerceBelief::displayText() const
{
    if (const auto readable = readableText(statement))
        return *readable;
    QStringList parts;
    // Either part may be missing: subject "tea" and value "green" give "tea: green", or "not tea:
    // green" when negative, while a readable value alone gives "green". Polarity is not applied to
    // a statement, which is returned as it reads.
    for (const auto& part : {subject, value})
        if (const auto readable = readableText(part))
            parts.append(*readable);
    if (!parts.isEmpty()) {
        const QString joined = parts.join(QStringLiteral(": "));
        return polarity == QStringLiteral("negative") ? QStringLiteral("not ") + joined : joined;
    }
    return QStringLiteral("A ") + lowercased(categoryTitle(category)) + QStringLiteral(" fact");
}

QString CommerceBelief::categoryTitle(const QString& category)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("rules"), QStringLiteral("Rules")},
        {QStringLiteral("body"), QStringLiteral("Body & health")},
        {QStringLiteral("setup"), QStringLiteral("Setup")},
        {QStringLiteral("stack"), QStringLiteral("Stack")},
        {QStringLiteral("habits"), QStringLiteral("Habits")},
        {QStringLiteral("pursuits"), QStringLiteral("Pursuits")},
        {QStringLiteral("taste"), QStringLiteral("Taste")},
        {QStringLiteral("money"), QStringLiteral("Money")},
        {QStringLiteral("people"), QStringLiteral("People")},
        {QStringLiteral("plans"), QStringLiteral("Plans")},
    };
    // The match is exact, including case. Other keys are turned into words: "travel_gear" becomes
    // "travel gear" before capitalizing, and an empty key or one of underscores alone ends as
    // "Other".
    if (const auto found = titles.constFind(category); found != titles.cend())
        return *found;
    const QString words = trimSpacesAndTabs(QString(category).replace(u'_', u' '));
    return words.isEmpty() ? QStringLiteral("Other") : capitalizedWords(words);
}

} // namespace orvane
