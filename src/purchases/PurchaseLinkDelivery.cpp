#include "purchases/PurchaseLinkDelivery.h"

#include "foundation/text/UnicodeText.h"

#include <QJsonArray>

namespace orvane::PurchaseLinkDelivery {

const UserNotificationCategory& purchaseLinkCategory()
{
    static const UserNotificationCategory category {
        QStringLiteral("PURCHASE_LINK"),
        {
            { QStringLiteral("PURCHASE_LINK_OPEN"), QStringLiteral("Open"), true },
            { QStringLiteral("PURCHASE_LINK_NOT_NOW"), QStringLiteral("Not now"), false },
        },
    };
    return category;
}

namespace {

constexpr qsizetype kMaxHandleScalars = 320;
constexpr qsizetype kMaxHandles = 32;

qsizetype scalarCount(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

QJsonObject requestFields(bool enabled, const QStringList& handles)
{
    if (!enabled)
        return {};
    QJsonArray kept;
    for (const QString& handle : handles) {
        if (kept.size() == kMaxHandles)
            break;
        const QString text = trimmed(handle);
        if (text.isEmpty() || scalarCount(text) > kMaxHandleScalars)
            continue;
        kept.append(text);
    }
    return {{QStringLiteral("want_go_link"), true}, {QStringLiteral("own_handles"), kept}};
}

} // namespace orvane::PurchaseLinkDelivery
