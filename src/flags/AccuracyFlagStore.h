#pragma once

#include "engine/FlagReasons.h"
#include "flags/FlagStore.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
struct Relationship;

// The tier flags: "this person is on the wrong ring". A flag shows at once, goes out as
// POST /feedback/tier/<peer id> and is settled by the answer; the subject is the person's `peer_id`.
class AccuracyFlagStore : public FlagStore {
    Q_OBJECT
public:
    // Sends one tier flag: peer id, reason code (none for `unspecified`), note, "displayed" map and
    // idempotency key; the completion takes the outcome once, from any thread.
    using Send = std::function<void(const QString& peerID, const std::optional<QString>& reason,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& idempotencyKey, FlagCompletion completion)>;

    AccuracyFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                      QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread with the live wiring.
    static AccuracyFlagStore& shared();
    // The tier feedback send of `client`, which outlives the store.
    static Send sendThrough(EngineClient& client);

    // Shows the flag at once and sends it; a second flag while the first is in flight goes out too.
    void flagTier(const Relationship& relationship, TierFlagReason reason, const std::optional<QString>& note);
    // The reason of the flag shown for the person, from the tap's stored reason; none when no flag is shown.
    std::optional<TierFlagReason> flaggedReason(const QString& peerID) const;
    std::optional<QString> flaggedNote(const QString& peerID) const;

    // What the user saw: "served_tier" (`effective_tier`, else `tier`) and "display_name" (left out
    // when empty or longer than 256 Unicode scalars, never shortened).
    static QJsonObject displayedSnapshot(const Relationship& relationship);
    // The key's parts before the note: the reason code ("" for none) and the served tier ("" for none).
    static QStringList keyParts(const std::optional<QString>& reasonCode, const QJsonObject& displayed);

private:
    Send m_send;
};

} // namespace orvane
