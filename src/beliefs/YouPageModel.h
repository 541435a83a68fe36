#pragma once

#include "beliefs/ExpertiseRow.h"
#include "engine/FlagReasons.h"
#include "graph/ExpertiseItem.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

class EngineClient;
class ExpertiseFlagStore;
class NotificationBus;

// What the "You" page knows: the signed-in user's expertise items from GET /user/expertise and how their load
// went. Loads on demand and after every auth-state notification; only the latest load's reply applies, in a
// later turn of the GUI thread. Flags go through the expertise store; a recorded flag whose reason takes the
// item off removes it here at once. Lives on the GUI thread; `changed()` follows every change of the state
// and of the store's flags.
class YouPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/user/expertise";
    static constexpr const char* kOtherTitle = "Other";

    // The items of one title, in the order they came.
    struct Group {
        QString title;
        QList<ExpertiseItem> items;

        bool operator==(const Group&) const = default;
    };

    // What the page's body shows, the first that applies.
    enum class Body { spinner, failed, pending, list, empty };

    // Observes "Orvane.authStateChanged" on `notifications` for as long as the model lives. Starts no load.
    YouPageModel(EngineClient& engine, ExpertiseFlagStore& store, NotificationBus& notifications,
                 QObject* parent = nullptr);

    const QList<ExpertiseItem>& items() const { return m_items; }
    const std::optional<QString>& generatedAt() const { return m_generatedAt; }
    bool pending() const { return m_pending; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    qint64 loadID() const { return m_loadID; }

    EngineClient& engine() const { return m_engine; }
    ExpertiseFlagStore& store() const { return m_store; }

    // Starts a load: the spinner until its reply, if it is still the latest, replaces the state.
    void load();

    // The items grouped by category title, "Other" (no category, an empty one, or "other") last and the others
    // by code point; items keep their order within a group.
    QList<Group> groups() const { return grouped(m_items); }
    static QList<Group> grouped(const QList<ExpertiseItem>& items);

    // Takes every item with `item`'s id off the list; nothing else changes and nothing is reloaded.
    void remove(const ExpertiseItem& item);

    Body body() const;
    // "Updated 3h ago" while the page shows a reply that is not pending and carries a readable `generated_at`.
    std::optional<QString> updatedText(const QDateTime& now) const;

    // The row of one of the user's own items, with its flag as the store reads it now.
    ExpertiseRowState rowState(const ExpertiseItem& item) const;
    // Flags the item through the store; once a flag whose reason takes the item off is recorded, the item goes.
    void flag(const ExpertiseItem& item, ExpertiseFlagReason reason, const std::optional<QString>& note);

signals:
    void changed();
    // Items with this id left the list because of a flag; `changed()` follows.
    void removed(const QString& id);

private:
    void apply(qint64 loadID, const RequestOutcome<UserExpertiseResponse>& outcome);
    void accountChanged();
    template <class T>
    void publish(T& member, const T& value);

    EngineClient& m_engine;
    ExpertiseFlagStore& m_store;

    QList<ExpertiseItem> m_items;
    std::optional<QString> m_generatedAt;
    bool m_pending = false;
    bool m_loading = true;
    bool m_failed = false;
    qint64 m_loadID = 0;
};

} // namespace orvane
