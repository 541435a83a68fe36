/*
 * Keeps flags on the two halves of a person's summary and sends them through an injected function.
 * Each half has its own ledger subject, so flagging one leaves the other alone. The stored
 * idempotency key ties a flag to the summary's content: readers try the reasons one by one and
 * accept the one whose rebuilt key equals the stored key. Whatever changes the key parts therefore
 * also decides when a shown flag stops counting.
 */
#include "flags/SummaryFlagStore.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/Relationship.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

namespace orvane {

namespace {

// Shared by `flag` and `flaggedReason`, which must agree on every part and its order. The half
// enters twice, through the subject and through the reason code.
QString flagKey(const Relationship& relationship, SummaryHalf half, SummaryFlagReason reason,
                const std::optional<QString>& note)
{
    QStringList parts = SummaryFlagStore::keyParts(reasonCode(half, reason), relationship, half);
    if (note)
        parts.append(*note);
    return FlagGesture::makeIdempotencyKey(SummaryFlagStore::subject(relationship.peer_id, half), parts);
}

// A value that is absent or does not fit is left out whole, never shortened, so the request
// carries no partial text.
void insertIfFits(QJsonObject& displayed, const QString& key, const std::optional<QString>& value)
{
    if (value && fitsDisplayedSnapshot(*value))
        displayed.insert(key, *value);
}

} // namespace

SummaryFlagStore::SummaryFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                                   QObject* parent)
    : FlagStore(std::move(currentAccount), notifications, Refusals::marked, parent)
    , m_send(std::move(send))
{
}

SummaryFlagStore& SummaryFlagStore::shared()
{
    // Built once, on the first call; the application object is the parent and owns the store.
    static SummaryFlagStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new SummaryFlagStore(sendThrough(EngineClient::shared()), &currentSessionAccount,
                                    NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *store;
}

SummaryFlagStore::Send SummaryFlagStore::sendThrough(EngineClient& client)
{
    return [&client](const QString& peerID, const QString& reasonCode, const std::optional<QString>& note,
                     const std::optional<QJsonObject>& displayed, const QString& idempotencyKey,
                     FlagCompletion completion) {
        client.sendPersonSummaryFeedback(peerID, reasonCode, note, displayed, idempotencyKey, std::move(completion));
    };
}

void SummaryFlagStore::flag(const Relationship& relationship, SummaryHalf half, SummaryFlagReason reason,
                            const std::optional<QString>& note)
{
    // The key, the gesture and the request all take this normalized note, because `flaggedReason`
    // later rebuilds the key from the note kept in the ledger.
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    const QString code = reasonCode(half, reason);
    const QString key = flagKey(relationship, half, reason, normalized);
    // The gesture keeps the plain reason; the half travels in the subject and the code.
    const FlagGesture gesture{subject(relationship.peer_id, half), key, QUuid::createUuid(), rawValue(reason),
                              normalized};
    const QJsonObject displayed = displayedSnapshot(relationship, half);
    // Holds references to locals of this call, so it has to be run before `flag` returns.
    recordAndSend(gesture, [&](FlagCompletion done) {
        m_send(relationship.peer_id, code, normalized, displayed, key, std::move(done));
    });
}

std::optional<SummaryFlagReason> SummaryFlagStore::flaggedReason(const Relationship& relationship,
                                                                 SummaryHalf half) const
{
    const auto shown = ledger().shown.constFind(subject(relationship.peer_id, half));
    if (shown == ledger().shown.cend())
        return std::nullopt;
    // The note comes from the ledger entry itself, so the trial keys differ only in the reason. If
    // none matches, the summary has changed since it was flagged: the entry stays in the ledger
    // but is reported as no flag.
    for (SummaryFlagReason reason : allCases<SummaryFlagReason>()) {
        if (flagKey(relationship, half, reason, shown->note) == shown->idempotencyKey)
            return reason;
    }
    return std::nullopt;
}

std::optional<QString> SummaryFlagStore::flaggedNote(const Relationship& relationship, SummaryHalf half) const
{
    // Asks for the reason first, so that a note left on an earlier version of the summary is not
    // shown under the present one.
    if (!flaggedReason(relationship, half))
        return std::nullopt;
    return ledger().shown.value(subject(relationship.peer_id, half)).note;
}

bool SummaryFlagStore::isRefused(const QString& peerID, SummaryHalf half) const
{
    return FlagStore::isRefused(subject(peerID, half));
}

QString SummaryFlagStore::subject(const QString& peerID, SummaryHalf half)
{
    // For example, peer "p1" with the essence half gives "p1#essence". Ledger writes, lookups and
    // refusals all have to use this same form.
    return peerID + u'#' + rawValue(half);
}

QStringList SummaryFlagStore::keyParts(const QString& reasonCode, const Relationship& relationship, SummaryHalf half)
{
    const bool essence = half == SummaryHalf::essence;
    const std::optional<QString>& text = essence ? relationship.summary_essence : relationship.summary_recent;
    const std::optional<QStringList>& topics = essence ? relationship.topics_essence : relationship.topics_recent;
    // There are always four parts, so positions stay fixed. Topics "a" and "b" become one part
    // with the separator between them, while absent topics and an empty list both give "". The
    // generation dates are not included: a summary regenerated with identical text and topics
    // keeps its flag, whereas a new freeze date on the recent half drops it.
    return {reasonCode, text.value_or(QString()), topics ? topics->join(QChar(0x1E)) : QString(),
            essence ? QString() : relationship.recent_frozen_at.value_or(QString())};
}

QJsonObject SummaryFlagStore::displayedSnapshot(const Relationship& relationship, SummaryHalf half)
{
    QJsonObject displayed;
    insertIfFits(displayed, QStringLiteral("display_name"), relationship.display_name);
    if (half == SummaryHalf::essence) {
        insertIfFits(displayed, QStringLiteral("essence_generated_at"), relationship.essence_generated_at);
    } else {
        // The freeze date belongs to the recent half alone, in this map as in the key parts.
        insertIfFits(displayed, QStringLiteral("recent_generated_at"), relationship.recent_generated_at);
        insertIfFits(displayed, QStringLiteral("recent_frozen_at"), relationship.recent_frozen_at);
    }
    return displayed;
}

} // namespace orvane
