/*
 * Builds the key that identifies a flag's content and tidies the note that goes into it.
 */
#include "flags/FlagGesture.h"

#include "foundation/text/UnicodeText.h"

#include <QCryptographicHash>

namespace orvane {

QString FlagGesture::makeIdempotencyKey(const QString& subject, const QStringList& parts)
{
    QStringList items{subject};
    items.append(parts);
    const QByteArray digest = QCryptographicHash::hash(items.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

std::optional<QString> FlagGesture::normalizedNote(const std::optional<QString>& note)
{
    if (!note)
        return std::nullopt;
    QString text = trimmed(*note);
    // A note of white space alone counts as none, so both give the same key.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace orvane
