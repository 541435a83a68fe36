#pragma once

// The purchase sheet's shared fixtures (tests/sheets/fixtures): prepare replies, a run step that waits for the
// purchase to be signed, and confirmation replies, each decoded by its record's own strict decoder.

#include "BuildPaths.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace orvane::sheetfixtures {

inline const QString kShopifyCart = QStringLiteral("prepare-shopify-cart");
inline const QString kBigcommerceCheckout = QStringLiteral("prepare-bigcommerce");
inline const QString kFallbackSearch = QStringLiteral("prepare-fallback-search");
inline const QString kFallbackNoSearch = QStringLiteral("prepare-fallback-no-search");
inline const QString kNeedsConfirmation = QStringLiteral("prepare-needs-confirmation");
inline const QString kPersonalizedFit = QStringLiteral("prepare-personalized-fit");
inline const QString kPaymentRail = QStringLiteral("prepare-payment-rail");
inline const QString kNetworkNudges = QStringLiteral("prepare-network-nudges");
inline const QString kRunStepSigning = QStringLiteral("run-step-signing");
inline const QString kConfirmSettled = QStringLiteral("confirm-settled");
inline const QString kConfirmLinkWaiting = QStringLiteral("confirm-link-waiting");
inline const QString kConfirmExecutorQueued = QStringLiteral("confirm-executor-queued");

// Every prepare reply, in a fixed order.
inline const QStringList& prepareFixtures()
{
    static const QStringList names{kShopifyCart,       kBigcommerceCheckout, kFallbackSearch, kFallbackNoSearch,
                                   kNeedsConfirmation, kPersonalizedFit,     kPaymentRail,    kNetworkNudges};
    return names;
}

inline QJsonValue fixtureJson(const QString& name)
{
    QFile file(buildSourceDir() + QStringLiteral("/tests/sheets/fixtures/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(name));
        std::abort();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A fixture that does not decode is a broken fixture: stop at once rather than test against nothing.
template <class T>
T decodedFixture(const QString& name)
{
    auto decoded = T::decode(fixtureJson(name));
    if (!decoded) {
        std::fprintf(stderr, "fixture %s does not decode\n", qPrintable(name));
        std::abort();
    }
    return *decoded;
}

inline CommercePrepareResponse prepareFixture(const QString& name)
{
    return decodedFixture<CommercePrepareResponse>(name);
}

inline CommerceRunStepResponse runStepFixture(const QString& name)
{
    return decodedFixture<CommerceRunStepResponse>(name);
}

inline CommerceRunConfirmResponse confirmFixture(const QString& name)
{
    return decodedFixture<CommerceRunConfirmResponse>(name);
}

} // namespace orvane::sheetfixtures
