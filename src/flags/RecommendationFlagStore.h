#pragma once

#include "engine/FlagReasons.h"
#include "flags/FlagStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
struct RecommendItem;

// The flags on what people in the user's life are said to recommend: POST /feedback/recommendation/<id>.
// A flag belongs to the recommendation as it read when flagged; readers recover the reason by recomputing
// keys. The recommendation whose flag the server last refused for too many flags is remembered, so only its
// row shows the notice.
class RecommendationFlagStore : public FlagStore {
    Q_OBJECT
public:
    // Sends one flag: recommendation id, reason code, note, the item text shown (none when it is not sent)
    // and idempotency key; the completion takes the outcome once, from any thread.
    using Send = std::function<void(const QString& id, const QString& reason, const std::optional<QString>& note,
                                    const std::optional<QString>& itemText, const QString& idempotencyKey,
                                    FlagCompletion completion)>;

    RecommendationFlagStore(Send send, AccountReader currentAccount, NotificationBus& notifications,
                            QObject* parent = nullptr);

    // The application's store, made on first use on the GUI thread with the live wiring.
    static RecommendationFlagStore& shared();
    // The recommendation feedback send of `client`, which outlives the store.
    static Send sendThrough(EngineClient& client);

    // What a flag is keyed by, besides the id: the reason code and the item, kind, sentiment and reason text
    // as shown (empty when absent or sealed).
    static QStringList keyParts(RecommendationFlagReason reason, const RecommendItem& item);

    // Shows the flag at once and sends it.
    void flag(const RecommendItem& item, RecommendationFlagReason reason, const std::optional<QString>& note);

    // The reason of the item's shown flag, when it was given on the item as it reads now.
    std::optional<RecommendationFlagReason> flaggedReason(const RecommendItem& item) const;
    std::optional<QString> flaggedNote(const RecommendItem& item) const;
    bool isRefused(const RecommendItem& item) const;

private:
    Send m_send;
};

} // namespace orvane
