#pragma once

#include "engine/FlagReasons.h"
#include "flags/FlagStore.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
struct CommerceBelief;
struct CommerceFact;

// The flags on learned facts and beliefs: "this is wrong about me". Both go out as
// POST /feedback/fact/<subject>, a fact under its `fact_key`, a belief under its `belief_key`. The
// reason lives only in the idempotency key; readers recover it by recomputing keys. Beyond the ledger
// the store keeps, per belief as it read, the reasons the server recorded, so they stay spent after a
// later flag with another reason.
class FactFlagStore : public FlagStore {
    Q_OBJECT
public:
    // Sends one flag: subject, reason code (none for `unspecified`), note, "displayed" map and
    // idempotency key; the completion takes the outcome once, from any thread.
    using Send = std::function<void(const QString& subject, const std::optional<QString>& reason,
                                    const std::optional<QString>& note, const std::optional<QJsonObject>& displayed,
                                    const QString& idempotencyKey, FlagCompletion completion)>;

    // A belief as the user saw it when flagging.
    struct AcceptedKey {
        QString subject;     // the belief_key
        QStringList reading; // the last three of the belief's key parts without a tag

        bool operator==(const AcceptedKey&) const = default;
    };
    using Accepted = QHash<AcceptedKey, QSet<FactFlagReason>>;

    FactFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications, QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread with the live wiring.
    static FactFlagStore& shared();
    // The fact feedback send of `client`, which outlives the store.
    static Send sendThrough(EngineClient& client);

    // Reasons the server recorded, per belief reading; emptied only when another account signs in.
    const Accepted& accepted() const { return m_accepted; }

    // Each flag shows at once and is sent; the same content gives the same key, every tap its own tapID.
    void flag(const CommerceFact& fact, FactFlagReason reason, const std::optional<QString>& note);
    void flag(const CommerceBelief& belief, FactFlagReason reason, const std::optional<QString>& note);

    // The reasons already used on the belief as it reads now: the recorded ones, plus the shown flag's
    // when that flag was given on this reading.
    QSet<FactFlagReason> spentReasons(const CommerceBelief& belief) const;
    // The shown flag's note, when that flag was given with `other` on this reading.
    std::optional<QString> flaggedNote(const CommerceBelief& belief) const;

protected:
    void accountChanged() override;

private:
    Send m_send;
    Accepted m_accepted;
};

// Feeds the subject, the number of reading items and each item in order.
size_t qHash(const FactFlagStore::AcceptedKey& key, size_t seed = 0) noexcept;

} // namespace orvane
