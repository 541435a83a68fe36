/*
 * Records that a person's tier is wrong and sends that to the server. flagTier() builds the wire
 * code, the note, the snapshot of what was shown and an idempotency key, then leaves the recording
 * and the settling to FlagStore and supplies only the send. The two getters read back from the
 * base class's ledger, by peer id. The send is injected, so the store itself does not depend on
 * EngineClient; shared() wires the live one.
 */
#include "flags/AccuracyFlagStore.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/Relationship.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>

namespace orvane {

namespace {

const QString kServedTier = QStringLiteral("served_tier");
const QString kDisplayName = QStringLiteral("display_name");

} // namespace

AccuracyFlagStore::AccuracyFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                                     QObject* parent)
    : FlagStore(std::move(currentAccount), notifications, Refusals::unmarked, parent)
    , m_send(std::move(send))
{
}

AccuracyFlagStore& AccuracyFlagStore::shared()
{
    // The application object owns the store and deletes it, while the static keeps only a pointer.
    // So shared() must not be called before that object exists or after it is gone.
    static AccuracyFlagStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new AccuracyFlagStore(sendThrough(EngineClient::shared()), &currentSessionAccount,
                                     NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *store;
}

AccuracyFlagStore::Send AccuracyFlagStore::sendThrough(EngineClient& client)
{
    return [&client](const QString& peerID, const std::optional<QString>& reason, const std::optional<QString>& note,
                     const std::optional<QJsonObject>& displayed, const QString& idempotencyKey,
                     FlagCompletion completion) {
        client.sendTierFeedback(peerID, reason, note, displayed, idempotencyKey, std::move(completion));
    };
}

void AccuracyFlagStore::flagTier(const Relationship& relationship, TierFlagReason reason,
                                 const std::optional<QString>& note)
{
    const std::optional<QString> code = wireCode(reason);
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    const QJsonObject displayed = displayedSnapshot(relationship);
    // The key covers what was said and what was shown: reason code, served tier, then the note if
    // there is one.
    QStringList parts = keyParts(code, displayed);
    if (normalized)
        parts.append(*normalized);
    const QString key = FlagGesture::makeIdempotencyKey(relationship.peer_id, parts);
    // The raw value, "" for unspecified: a tier flag always carries its reason.
    const FlagGesture gesture{relationship.peer_id, key, QUuid::createUuid(), rawValue(reason), normalized};
    // The callback borrows these locals by reference, so it must run before recordAndSend()
    // returns and must not be stored.
    recordAndSend(gesture, [&](FlagCompletion completion) {
        m_send(relationship.peer_id, code, normalized, displayed, key, std::move(completion));
    });
}

std::optional<TierFlagReason> AccuracyFlagStore::flaggedReason(const QString& peerID) const
{
    const auto shown = ledger().shown.constFind(peerID);
    // A shown flag without a stored reason is treated like no flag. An unspecified reason is
    // stored as "", so it gets past this test.
    if (shown == ledger().shown.cend() || !shown->reason)
        return std::nullopt;
    return reasonFromRawValue<TierFlagReason>(*shown->reason);
}

std::optional<QString> AccuracyFlagStore::flaggedNote(const QString& peerID) const
{
    const auto shown = ledger().shown.constFind(peerID);
    return shown == ledger().shown.cend() ? std::nullopt : shown->note;
}

QJsonObject AccuracyFlagStore::displayedSnapshot(const Relationship& relationship)
{
    QJsonObject displayed;
    // The test is for presence, not value, so an effective tier of 0 still wins over tier. With
    // effective_tier 2 and tier 3, the snapshot holds 2.
    if (const auto served = relationship.effective_tier ? relationship.effective_tier : relationship.tier)
        displayed.insert(kServedTier, *served);
    if (relationship.display_name && fitsDisplayedSnapshot(*relationship.display_name))
        displayed.insert(kDisplayName, *relationship.display_name);
    return displayed;
}

// Both slots are always filled, so a missing value does not shift the next one: no code with tier
// 2 gives "", "2", and a code without a tier gives the code and "".
QStringList AccuracyFlagStore::keyParts(const std::optional<QString>& reasonCode, const QJsonObject& displayed)
{
    const QJsonValue served = displayed.value(kServedTier);
    return {reasonCode.value_or(QString()), served.isDouble() ? QString::number(served.toInteger()) : QString()};
}

} // namespace orvane
