/*
 * Sends a user's flag on an expertise item and later finds that flag again for the item as it
 * reads now. Flagging normalises the note, hashes item, reason and note into a key, and passes
 * gesture and request to the base class, which holds the ledger. The readers rebuild keys through
 * the same helper and match them against the shown flag, so writer and readers must keep building
 * keys alike.
 */
#include "flags/ExpertiseFlagStore.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/ExpertiseItem.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

namespace orvane {

namespace {

QString flagKey(const ExpertiseItem& item, ExpertiseFlagReason reason, const std::optional<QString>& note)
{
    // The note is a part only when there is one. Pass it normalised, since a stray space would
    // give another key.
    QStringList parts = item.flagKeyParts(rawValue(reason));
    if (note)
        parts.append(*note);
    return FlagGesture::makeIdempotencyKey(item.id, parts);
}

} // namespace

ExpertiseFlagStore::ExpertiseFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                                       QObject* parent)
    : FlagStore(std::move(currentAccount), notifications, Refusals::marked, parent)
    , m_send(std::move(send))
{
}

ExpertiseFlagStore& ExpertiseFlagStore::shared()
{
    // The initialiser runs on the first call only. The application object becomes the parent, and
    // a QObject must be made on its parent's thread, hence the check.
    static ExpertiseFlagStore* const store = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        return new ExpertiseFlagStore(sendThrough(EngineClient::shared()), &currentSessionAccount,
                                      NotificationBus::defaultBus(), QCoreApplication::instance());
    }();
    return *store;
}

ExpertiseFlagStore::Send ExpertiseFlagStore::sendThrough(EngineClient& client)
{
    return [&client](const QString& subject, const QString& reason, const std::optional<QString>& note,
                     const std::optional<QString>& domain, const QString& idempotencyKey, FlagCompletion completion) {
        client.sendExpertiseFeedback(subject, reason, note, domain, idempotencyKey, std::move(completion));
    };
}

void ExpertiseFlagStore::flag(const ExpertiseItem& item, ExpertiseFlagReason reason, const std::optional<QString>& note,
                              FlagCompletion completion)
{
    const std::optional<QString> normalized = FlagGesture::normalizedNote(note);
    const QString key = flagKey(item, reason, normalized);
    const FlagGesture gesture{item.id, key, QUuid::createUuid(), rawValue(reason), normalized};
    // The key holds the domain in full; the request shows it only when it fits.
    const std::optional<QString> domain = fitsDisplayedSnapshot(item.domain) ? std::optional(item.domain)
                                                                             : std::nullopt;
    // The send lambda borrows the locals by reference, so it must run before this method returns.
    recordAndSend(
        gesture,
        [&](FlagCompletion done) { m_send(item.id, rawValue(reason), normalized, domain, key, std::move(done)); },
        std::move(completion));
}

std::optional<ExpertiseFlagReason> ExpertiseFlagStore::flaggedReason(const ExpertiseItem& item) const
{
    return recomputedReason(item.id, allCases<ExpertiseFlagReason>(),
                            [&](ExpertiseFlagReason reason, const std::optional<QString>& note) {
                                return flagKey(item, reason, note);
                            });
}

std::optional<QString> ExpertiseFlagStore::flaggedNote(const ExpertiseItem& item) const
{
    // Without this test a note written on an earlier reading of the item would still show.
    if (!flaggedReason(item))
        return std::nullopt;
    return ledger().shown.value(item.id).note;
}

bool ExpertiseFlagStore::isRefused(const ExpertiseItem& item) const
{
    return FlagStore::isRefused(item.id);
}

} // namespace orvane
