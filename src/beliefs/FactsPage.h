#pragma once

#include "beliefs/BeliefsView.h"
#include "beliefs/FactsPageModel.h"
#include "foundation/queue/OncePerTurn.h"
#include "settings/SettingsPageScaffold.h"

#include <QList>

class QHBoxLayout;

namespace orvane {

class EngineClient;
class FactFlagStore;
class FactList;
class FeedbackVocabularyStore;
class NotificationBus;
class OVButton;
class OVLabel;
class OVSpinner;
class SettingsCard;
class SettingsSwitch;

// What the facts page runs on besides its client.
struct FactsPageDeps {
    // The shared instances when null.
    FactFlagStore* store = nullptr;
    FeedbackVocabularyStore* vocabulary = nullptr;
    NotificationBus* notifications = nullptr;
    // The beliefs view's time; its vocabulary is this page's.
    BeliefsViewDeps beliefs{};
};

// The "Facts" page of the canvas window: what the service believes about the user, and the learned facts when
// it has no beliefs ready, each of them markable as wrong. It loads every time it comes on screen and after
// every auth-state change; the page itself keeps nothing.
class FactsPage : public SettingsPageScaffold {
    Q_OBJECT
public:
    using Deps = FactsPageDeps;

    explicit FactsPage(EngineClient& engine, Deps deps = {}, QWidget* parent = nullptr);
    ~FactsPage() override;

    FactsPageModel& model() const { return *m_model; }

    OVLabel* header() const { return m_header; }
    // Empty while there is no count.
    OVLabel* countLabel() const { return m_count; }
    OVLabel* rateLimitNotice() const { return m_rateLimited; }
    // The "Include expired facts" card, shown in facts mode.
    SettingsCard* staleCard() const { return m_staleCard; }
    SettingsSwitch* staleSwitch() const { return m_staleSwitch; }
    OVSpinner* spinner() const { return m_spinner; }
    QWidget* failedRow() const { return m_failedRow; }
    OVButton* retryButton() const { return m_retry; }
    OVLabel* emptyNote() const { return m_empty; }
    // Null until beliefs mode first shows.
    BeliefsView* beliefsView() const { return m_beliefsView; }
    // The facts list and the "Show all" button under it.
    QWidget* factsBlock() const { return m_factsBlock; }
    FactList* factList() const { return m_factList; }
    OVButton* showAllButton() const { return m_showAll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshBeliefs();
    void refreshFacts();

    Deps m_deps;
    FactsPageModel* m_model = nullptr;

    OVLabel* m_header = nullptr;
    OVLabel* m_count = nullptr;
    OVLabel* m_rateLimited = nullptr;
    SettingsCard* m_staleCard = nullptr;
    SettingsSwitch* m_staleSwitch = nullptr;
    QWidget* m_stateArea = nullptr;
    OVSpinner* m_spinner = nullptr;
    QWidget* m_failedRow = nullptr;
    OVButton* m_retry = nullptr;
    OVLabel* m_empty = nullptr;
    BeliefsView* m_beliefsView = nullptr;
    QWidget* m_factsBlock = nullptr;
    FactList* m_factList = nullptr;
    OVButton* m_showAll = nullptr;

    // What the beliefs view was last handed, so a redraw for something else leaves it alone.
    struct BeliefsShown {
        QList<CommerceBelief> beliefs;
        QList<BeliefHeadline> headlines;
        QList<CommerceFact> legacyRules;
        bool legacyFailed = false;
        QList<FactFlagReason> reasons;
        bool operator==(const BeliefsShown&) const = default;
    };
    BeliefsShown m_beliefsShown;
    // A load and a flag each publish more than once; one redraw per turn is enough.
    OncePerTurn m_refresh{this, [this] { refresh(); }};
};

} // namespace orvane
