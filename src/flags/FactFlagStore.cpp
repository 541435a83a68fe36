/*
 * Flags learned facts and beliefs, and works out which reasons are used up on a belief. Both kinds
 * of flag build a key from subject, reason, content and note, then go through the base class's
 * recordAndSend, which feeds the ledger. A belief flag also passes a callback that stores the
 * reason in m_accepted once the server has recorded it. spentReasons() joins that set with the
 * reason of the shown flag, found by rebuilding keys, so flagging and reading must use the same
 * key parts. An account change empties the set.
 */
#include "flags/FactFlagStore.h"

#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"
#include "engine/EngineClient.h"
#include "engine/FlagOutcome.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/RecordHash.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>

namespace orvane {

namespace {

QStringList withNote(QStringList parts, const std::optional<QString>& note)
{
    if (note)
        parts.append(*note);
    return parts;
}

QString beliefFlagKey(const CommerceBelief& belief, const std::optional<QString>& tag,
                      const std::optional<QString>& note)
{
    return FlagGesture::makeIdempotencyKey(belief.belief_key, withNote(belief.flagKeyParts(tag), note));
}

FactFlagStore::AcceptedKey acceptedKeyOf(const CommerceBelief& belief)
{
    // No tag is passed and the first part is dropped, so flags with different reasons on one
    // reading share one entry.
    return {belief.belief_key, belief.flagKeyParts(std::nullopt).mid(1)};
}

} // namespace

size_t qHash(const FactFlagStore::AcceptedKey& key, size_t seed) noexcept
{
    // Covers the same two members as operator==, so equal keys hash alike.
    return RecordHash(seed).add(key.subject).add(key.reading).value();
}

FactFlagStore::FactFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications, QObject* parent)
    : FlagStore(std::move(currentAccount), notifications, Refusals::unmarked, parent)
    , m_send(std::move(send))
{
}

FactFlagStore& FactFlagStore::shared()
{
    static FactFlagStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new FactFlagStore(sendThrough(EngineClient::shared()), &currentSessionAccount,
                                 NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *store;
}

FactFlagStore::Send FactFlagStore::sendThrough(EngineClient& client)
{
    return [&client](const QString& subject, const std::optional<QString>& reason, const std::optional<QString>& note,
                     const std::optional<QJsonObject>& displayed, const QString& idempotencyKey,
                     FlagCompletion completion) {
        client.sendFactFeedback(subject, reason, note, displayed, idempotencyKey, std::move(completion));
    };
}

void FactFlagStore::flag(const CommerceFact& fact, FactFlagReason reason, const std::optional<QString>& note)
{
    const std::optional<QString> tag = wireCode(reason);
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    // A missing code still fills its place with an empty string, so the text stays the second
    // part: `unspecified` on "Likes tea" hashes the fact key, "" and "Likes tea".
    const QString key = FlagGesture::makeIdempotencyKey(
        fact.fact_key, withNote({tag.value_or(QString()), fact.displayText()}, normalized));
    // No reason on the gesture: readers find it again from the key.
    const FlagGesture gesture{fact.fact_key, key, QUuid::createUuid(), std::nullopt, normalized};
    const QJsonObject displayed = fact.displayedSnapshot();
    recordAndSend(gesture, [&](FlagCompletion completion) {
        m_send(fact.fact_key, tag, normalized, displayed, key, std::move(completion));
    });
}

void FactFlagStore::flag(const CommerceBelief& belief, FactFlagReason reason, const std::optional<QString>& note)
{
    const std::optional<QString> tag = wireCode(reason);
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    const QString key = beliefFlagKey(belief, tag, normalized);
    const FlagGesture gesture{belief.belief_key, key, QUuid::createUuid(), std::nullopt, normalized};
    // The reading as flagged, not as it may read when the answer comes.
    const AcceptedKey reading = acceptedKeyOf(belief);
    const QJsonObject displayed = belief.displayedSnapshot();
    // The core runs this only for a tap still pending when its answer arrives, so an answer from
    // before an account change adds nothing.
    auto settled = [this, reading, reason](FlagOutcome outcome) {
        // A refused or failed flag must not use up its reason.
        if (outcome != FlagOutcome::recorded)
            return;
        QSet<FactFlagReason>& reasons = m_accepted[reading];
        // A reason already stored changes nothing, so no signal goes out.
        if (reasons.contains(reason))
            return;
        reasons.insert(reason);
        emit changed();
    };
    recordAndSend(
        gesture,
        [&](FlagCompletion completion) {
            m_send(belief.belief_key, tag, normalized, displayed, key, std::move(completion));
        },
        std::move(settled));
}

QSet<FactFlagReason> FactFlagStore::spentReasons(const CommerceBelief& belief) const
{
    QSet<FactFlagReason> spent = m_accepted.value(acceptedKeyOf(belief));
    const auto shown = ledger().shown.constFind(belief.belief_key);
    if (shown == ledger().shown.cend())
        return spent;
    // The gesture carries no reason, so each is tried with the shown note until a key matches.
    // None matches if the belief reads differently now. With `other` recorded and `unspecified`
    // just tapped, the set holds both; if the second fails, the ledger falls back and only `other`
    // is left.
    for (const FactFlagReason reason : allCases<FactFlagReason>()) {
        if (beliefFlagKey(belief, wireCode(reason), shown->note) == shown->idempotencyKey) {
            spent.insert(reason);
            break;
        }
    }
    return spent;
}

std::optional<QString> FactFlagStore::flaggedNote(const CommerceBelief& belief) const
{
    const auto shown = ledger().shown.constFind(belief.belief_key);
    if (shown == ledger().shown.cend() || !shown->note)
        return std::nullopt;
    // A match proves both the reason `other` and an unchanged reading.
    if (beliefFlagKey(belief, wireCode(FactFlagReason::other), shown->note) != shown->idempotencyKey)
        return std::nullopt;
    return shown->note;
}

void FactFlagStore::accountChanged()
{
    // Copied before the base class runs, as the ledger's account may be replaced there.
    const std::optional<QString> previous = ledger().account;
    FlagStore::accountChanged();
    // A notification for the same account keeps what the server recorded.
    if (ledger().account == previous || m_accepted.isEmpty())
        return;
    m_accepted.clear();
    emit changed();
}

} // namespace orvane
