#include "sheets/BasketPresentation.h"

#include "foundation/text/UnicodeText.h"

#include <QHash>

namespace orvane::BasketPresentation {

namespace {

template <class Card>
QList<QList<Card>> baskets(const QList<Card>& cards)
{
    QList<QList<Card>> groups;
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const Card& card = cards.at(i);
        const QString key = card.groupId.isEmpty() ? QStringLiteral("#") + QString::number(i) : card.groupId;
        const auto found = positions.constFind(key);
        if (found != positions.cend()) {
            groups[*found].append(card);
            continue;
        }
        positions.insert(key, groups.size());
        groups.append(QList<Card>{card});
    }
    return groups;
}

} // namespace

QList<QList<RackCard>> rackBaskets(const QList<RackCard>& cards)
{
    return baskets(cards);
}

QList<QList<AskCard>> askBaskets(const QList<AskCard>& cards)
{
    return baskets(cards);
}

QString joinedNames(const QStringList& names)
{
    QStringList kept;
    for (const QString& name : names) {
        if (QString clean = trimmed(name); !clean.isEmpty())
            kept.append(clean);
    }
    if (kept.size() <= 1)
        return kept.isEmpty() ? QString() : kept.first();
    const QString last = kept.takeLast();
    return kept.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString askBasketTitle(const QList<AskCard>& cards)
{
    const QString count = QString::number(cards.size());
    if (!cards.isEmpty() && !cards.first().fromMe && !cards.first().personName.isEmpty())
        return count + QStringLiteral(" things from ") + cards.first().personName;
    return count + QStringLiteral(" things from your message");
}

} // namespace orvane::BasketPresentation
