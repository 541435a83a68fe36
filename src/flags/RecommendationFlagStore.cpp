/*
 * Records "wrong" flags on recommendations, sends them through an injected function and tells a
 * row what to show about them. The ledger kept by the base class is the shared state: flagging
 * writes an entry under the item's id, and the readers look there. A reader finds the reason by
 * rebuilding the idempotency key for the candidate reasons, so writing and reading have to build
 * keys through the same helper.
 */
#include "flags/RecommendationFlagStore.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/RecommendItem.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

namespace orvane {

namespace {

// The note joins the key only when there is one: five parts without it, six with it. Both `flag`
// and `flaggedReason` come through here, since a key built differently on either side would never
// match.
QString recommendationFlagKey(const RecommendItem& item, RecommendationFlagReason reason,
                              const std::optional<QString>& note)
{
    QStringList parts = RecommendationFlagStore::keyParts(reason, item);
    if (note)
        parts.append(*note);
    return FlagGesture::makeIdempotencyKey(item.id, parts);
}

} // namespace

RecommendationFlagStore::RecommendationFlagStore(Send send, AccountReader currentAccount,
                                                 NotificationBus& notifications, QObject* parent)
    : FlagStore(std::move(currentAccount), notifications, Refusals::marked, parent)
    , m_send(std::move(send))
{
}

RecommendationFlagStore& RecommendationFlagStore::shared()
{
    // The static pointer makes the store once, while the application object is its parent and so
    // owns it.
    static RecommendationFlagStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new RecommendationFlagStore(sendThrough(EngineClient::shared()), &currentSessionAccount,
                                           NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *store;
}

RecommendationFlagStore::Send RecommendationFlagStore::sendThrough(EngineClient& client)
{
    return [&client](const QString& id, const QString& reason, const std::optional<QString>& note,
                     const std::optional<QString>& itemText, const QString& idempotencyKey, FlagCompletion completion) {
        client.sendRecommendationFeedback(id, reason, note, itemText, idempotencyKey, std::move(completion));
    };
}

QStringList RecommendationFlagStore::keyParts(RecommendationFlagReason reason, const RecommendItem& item)
{
    // Absent fields become empty strings rather than being left out, so each position keeps its
    // meaning: a missing kind cannot let the sentiment slide into its place.
    return {rawValue(reason), item.readableItem().value_or(QString()), item.kind.value_or(QString()),
            item.sentiment.value_or(QString()), item.readableReason().value_or(QString())};
}

void RecommendationFlagStore::flag(const RecommendItem& item, RecommendationFlagReason reason,
                                   const std::optional<QString>& note)
{
    // Normalized once, and then the same value goes into the key, the gesture and the request. A
    // raw note in only one of them would break the later key comparison.
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    const QString key = recommendationFlagKey(item, reason, normalized);
    const FlagGesture gesture{item.id, key, QUuid::createUuid(), rawValue(reason), normalized};
    // The key holds the item text in full; the request shows it only when it fits.
    std::optional<QString> itemText = item.readableItem();
    if (itemText && !fitsDisplayedSnapshot(*itemText))
        itemText.reset();
    // Captures the locals by reference, so it has to run before `flag` returns.
    recordAndSend(gesture, [&](FlagCompletion done) {
        m_send(item.id, rawValue(reason), normalized, itemText, key, std::move(done));
    });
}

std::optional<RecommendationFlagReason> RecommendationFlagStore::flaggedReason(const RecommendItem& item) const
{
    return recomputedReason(item.id, allCases<RecommendationFlagReason>(),
                            [&](RecommendationFlagReason reason, const std::optional<QString>& note) {
                                return recommendationFlagKey(item, reason, note);
                            });
}

std::optional<QString> RecommendationFlagStore::flaggedNote(const RecommendItem& item) const
{
    // The ledger entry is found by id alone and may stem from an earlier wording; without this
    // check its note would appear beside text it was not given on.
    if (!flaggedReason(item))
        return std::nullopt;
    return ledger().shown.value(item.id).note;
}

bool RecommendationFlagStore::isRefused(const RecommendItem& item) const
{
    return FlagStore::isRefused(item.id);
}

} // namespace orvane
