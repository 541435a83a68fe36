/*
 * Derives the text behind the account's avatar from the signed-in address or a fallback name.
 */
#include "account/AccountAvatarName.h"

#include <QStringList>

namespace orvane {

QString accountAvatarName(const std::optional<QString>& email, const QString& fallbackName)
{
    if (email) {
        // With ann.lee before the at sign the name is "ann lee"; an empty text or "@" alone leaves
        // no pieces, so the fallback is used.
        const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && !pieces.first().isEmpty()) {
            QString local = pieces.first();
            return local.replace(QLatin1Char('.'), QLatin1Char(' '));
        }
    }
    return fallbackName;
}

std::optional<QString> accountAvatarShown(bool signedIn, const std::optional<QString>& email,
                                          const QString& fallbackName)
{
    if (!signedIn)
        return std::nullopt;
    return accountAvatarName(email, fallbackName);
}

} // namespace orvane
