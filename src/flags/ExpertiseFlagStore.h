#pragma once

#include "engine/FlagReasons.h"
#include "flags/FlagStore.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
struct ExpertiseItem;

// The flags on expertise items, the user's own and other people's: POST /feedback/expertise/<item id>.
// A flag belongs to the item as it read when flagged; readers recover the reason by recomputing keys.
// The item whose flag the server last refused for too many flags is remembered, so only its row
// shows the notice.
class ExpertiseFlagStore : public FlagStore {
    Q_OBJECT
public:
    // Sends one flag: item id, reason code, note, the domain shown (none when it is not sent) and
    // idempotency key; the completion takes the outcome once, from any thread.
    using Send = std::function<void(const QString& subject, const QString& reason, const std::optional<QString>& note,
                                    const std::optional<QString>& domain, const QString& idempotencyKey,
                                    FlagCompletion completion)>;

    ExpertiseFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                       QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread with the live wiring.
    static ExpertiseFlagStore& shared();
    // The expertise feedback send of `client`, which outlives the store.
    static Send sendThrough(EngineClient& client);

    // Shows the flag at once and sends it. `completion` runs with the outcome only while the tap was
    // still pending when the answer came.
    void flag(const ExpertiseItem& item, ExpertiseFlagReason reason, const std::optional<QString>& note,
              FlagCompletion completion = {});

    // The reason of the item's shown flag, when it was given on the item as it reads now.
    std::optional<ExpertiseFlagReason> flaggedReason(const ExpertiseItem& item) const;
    std::optional<QString> flaggedNote(const ExpertiseItem& item) const;
    bool isRefused(const ExpertiseItem& item) const;

private:
    Send m_send;
};

} // namespace orvane
