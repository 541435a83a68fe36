#pragma once

#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"
#include "session/RequestOutcome.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

class EngineClient;
class FactFlagStore;
class FeedbackVocabularyStore;
class NotificationBus;

// What the facts page shows and how it loads: the beliefs when the service has them ready (with the older
// rules still applied from before), else the learned facts. Every load has its own number; a reply applies
// in a later turn of the GUI thread, and only while its load is still the latest. Nothing is cached: the page
// loads on every appearance and after every auth-state change. GUI thread only; `changed()` follows every
// real change.
class FactsPageModel : public QObject {
    Q_OBJECT
public:
    // The facts list shows this many rows until the user asks for all.
    static constexpr qsizetype factsPageLimit = 50;
    // Keys of this form are the beliefs' own facts; the other facts are the older rules.
    static constexpr const char* olderRulePattern = "^[a-z]+:[0-9a-f]{12}:[0-9a-f]{8}$";

    // What the state area under the count shows, the first that applies.
    enum class StateArea { spinner, failed, beliefs, empty, facts };

    FactsPageModel(EngineClient& engine, FactFlagStore& store, FeedbackVocabularyStore& vocabulary,
                   NotificationBus& notifications, QObject* parent = nullptr);

    EngineClient& engine() const { return m_engine; }
    FactFlagStore& store() const { return m_store; }
    FeedbackVocabularyStore& vocabulary() const { return m_vocabulary; }
    const QList<CommerceFact>& facts() const { return m_facts; }
    const QList<CommerceBelief>& beliefs() const { return m_beliefs; }
    const QList<BeliefHeadline>& headlines() const { return m_headlines; }
    const QList<CommerceFact>& legacyRules() const { return m_legacyRules; }
    bool legacyFailed() const { return m_legacyFailed; }
    // Beliefs mode; facts mode when false.
    bool beliefsReady() const { return m_beliefsReady; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool showAll() const { return m_showAll; }
    bool includeStale() const { return m_includeStale; }
    qint64 loadID() const { return m_loadID; }

    // `facts` when showAll, else its first factsPageLimit.
    QList<CommerceFact> visibleFacts() const;
    StateArea stateArea() const;
    QString headerText() const;
    // "1 belief" / "N beliefs" in beliefs mode; in facts mode none for no facts, else "1 fact" / "N facts".
    std::optional<QString> countText() const;
    // "Show all N" while more than factsPageLimit facts are held back.
    std::optional<QString> showAllText() const;

    // The page came on screen: the reason vocabulary loads if it has not, then the page loads.
    void appeared();
    // Starts a new load: the beliefs first, then the older rules or the facts.
    void load();
    // The facts fallback of the load numbered `token`.
    void loadFacts(qint64 token);
    // Loads the older rules again under the current load's number.
    void loadLegacyRules();
    // Forgets everything of the previous account but `includeStale`, and loads.
    void resetForAccountChange();
    // Loads again only on a real change.
    void setIncludeStale(bool includeStale);
    void showAllFacts();

    // The whole key has the form of olderRulePattern, case-sensitive.
    static bool isBeliefFactKey(const QString& factKey);

signals:
    void changed();

private:
    void applyBeliefs(qint64 token, const RequestOutcome<CommerceBeliefsResponse>& outcome);
    void applyFacts(qint64 token, const RequestOutcome<CommerceFactsResponse>& outcome);
    void applyOlderRules(qint64 token, const RequestOutcome<CommerceFactsResponse>& outcome);
    void requestOlderRules(qint64 token);

    EngineClient& m_engine;
    FactFlagStore& m_store;
    FeedbackVocabularyStore& m_vocabulary;
    QList<CommerceFact> m_facts;
    QList<CommerceBelief> m_beliefs;
    QList<BeliefHeadline> m_headlines;
    QList<CommerceFact> m_legacyRules;
    bool m_legacyFailed = false;
    bool m_beliefsReady = false;
    bool m_loading = true;
    bool m_failed = false;
    bool m_showAll = false;
    bool m_includeStale = false;
    qint64 m_loadID = 0;
};

} // namespace orvane
