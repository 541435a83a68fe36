/*
 * Builds the request members that ask for a purchase link, filtering the handles in one pass that
 * keeps their order.
 */
#include "commerce/PurchaseLinkFields.h"

#include "foundation/text/UnicodeText.h"

#include <QJsonArray>

namespace orvane::PurchaseLinkDelivery {

namespace {
constexpr qsizetype kMaxHandleScalars = 320;
constexpr qsizetype kMaxHandles = 32;
} // namespace

QJsonObject requestFields(bool enabled, const QStringList& handles)
{
    if (!enabled)
        return {};
    QJsonArray kept;
    for (const QString& handle : handles) {
        // Counts handles kept, not handles seen: with 5 blank ones among 37, the other 32 can all
        // still go in.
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
