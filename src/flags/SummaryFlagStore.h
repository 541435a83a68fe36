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

// The flags on a person's two summaries, each half its own subject ("<peer id>#essence",
// "<peer id>#recent"): POST /feedback/person_summary/<peer id>. A flag belongs to the summary as it read
// when flagged; readers recover the reason by recomputing keys. The half whose flag the server last
// refused for too many flags is remembered, so only its panel shows the notice.
class SummaryFlagStore : public FlagStore {
    Q_OBJECT
public:
    // Sends one flag: peer id, reason code ("recent_wrong_tone"), note, "displayed" map (possibly empty) and
    // idempotency key; the completion takes the outcome once, from any thread.
    using Send = std::function<void(const QString& peerID, const QString& reasonCode,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& idempotencyKey, FlagCompletion completion)>;

    SummaryFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                     QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread with the live wiring.
    static SummaryFlagStore& shared();
    // The person-summary feedback send of `client`, which outlives the store.
    static Send sendThrough(EngineClient& client);

    // Shows the flag at once and sends it.
    void flag(const Relationship& relationship, SummaryHalf half, SummaryFlagReason reason,
              const std::optional<QString>& note);

    // The reason of the half's shown flag, when it was given on the summary as it reads now.
    std::optional<SummaryFlagReason> flaggedReason(const Relationship& relationship, SummaryHalf half) const;
    std::optional<QString> flaggedNote(const Relationship& relationship, SummaryHalf half) const;
    bool isRefused(const QString& peerID, SummaryHalf half) const;

    // The ledger's subject: the peer id, "#" and the half.
    static QString subject(const QString& peerID, SummaryHalf half);
    // The reason code, the half's summary text as stored, its topics joined by U+001E and, for the recent half,
    // `recent_frozen_at`; "" for whatever is absent.
    static QStringList keyParts(const QString& reasonCode, const Relationship& relationship, SummaryHalf half);
    // "display_name" and the half's dates, each only when it is not empty and has at most 256 Unicode scalars.
    static QJsonObject displayedSnapshot(const Relationship& relationship, SummaryHalf half);

private:
    Send m_send;
};

} // namespace orvane
