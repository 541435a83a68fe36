#pragma once

#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "graph/PersonInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
class NotificationBus;

// The load state of one of the card's lists.
enum class MergeListLoad { loading, loaded, failed };

// A list the server hands out in pages. `consumed` counts every entry the server returned, also those
// dropped as repeats or beyond the cap: it is the offset of the next page.
template <class Row>
struct MergeListPaging {
    QList<Row> rows;
    bool hasMore = false;
    int consumed = 0;
};

// The card's four lists, in the order their reloads start.
enum class MergeList { pending, linked, dismissed, names };
inline constexpr std::array<MergeList, 4> kMergeLists{MergeList::pending, MergeList::linked, MergeList::dismissed,
                                                      MergeList::names};

// A decision on a merge suggestion.
enum class MergeAction { accept, dismiss, reconsider };

// The state of the People page's "Merges" card: pending merge suggestions, name suggestions, the people
// already linked and the suggestions dismissed earlier, with the user's decisions on them. Each list has a
// generation counter, so only the reply of its latest load applies, and everything is for the account it
// was loaded for: a reply or a decision that lands after the account changed changes nothing. GUI thread only.
class MergesSectionModel : public QObject {
    Q_OBJECT
public:
    // Each list's reply: none after any failure. Replies may come on any thread.
    template <class T>
    using Reply = std::function<void(std::optional<T>)>;
    using Decided = std::function<void(bool succeeded)>;
    struct Deps {
        std::function<std::optional<QString>()> currentAccount;
        // A list the server does not have (404) is an empty list.
        std::function<void(Reply<QList<NameSuggestion>>)> fetchNameSuggestions;
        std::function<void(Reply<QList<PendingMerge>>)> fetchPendingMerges;
        std::function<void(Reply<QList<PersonInfo>>)> fetchPersons;
        std::function<void(const QString& status, int limit, int offset, Reply<MergesListResponse>)> fetchMerges;
        std::function<void(const QString& mergeID, bool accept, Decided)> acceptMerge;
        std::function<void(const QString& mergeID, Decided)> reconsiderMerge;
        std::function<void(const QString& suggestionID, bool accept, Decided)> acceptNameSuggestion;
        // Asks the relationship graph to load again.
        std::function<void()> refreshGraph;
        // Where account changes are heard; the default bus when none.
        NotificationBus* bus = nullptr;

        static Deps live(EngineClient& engine);
    };

    // Rows held for the linked and dismissed lists; pending merges and names are kept whole and drawn up to it.
    static constexpr int kRowCap = 200;
    static constexpr int kDismissedPageSize = 50;
    static constexpr const char* kDismissedStatus = "dismissed";

    static constexpr const char* kMergeFailed = "Couldn’t merge them — try again.";
    static constexpr const char* kDismissFailed = "Couldn’t dismiss that suggestion — try again.";
    static constexpr const char* kReconsiderFailed = "Couldn’t move that suggestion back — try again.";
    static constexpr const char* kNameSaveFailed = "Couldn’t save that name — try again.";
    static constexpr const char* kNameDismissFailed = "Couldn’t dismiss that name — try again.";

    // What a decision sends, what it says when it fails, where it says it and which lists load again after it.
    struct ActionRule {
        const char* failureText;
        std::optional<QString> MergesSectionModel::*errorField;
        QList<MergeList> reloads;
    };
    static ActionRule actionRule(MergeAction action);

    explicit MergesSectionModel(Deps deps, QObject* parent = nullptr);

    const QList<PendingMerge>& pendingMerges() const { return m_pendingMerges; }
    MergeListLoad pendingLoad() const { return m_pendingLoad; }
    const QList<PersonInfo>& linkedPersons() const { return m_linkedPersons; }
    int linkedTotal() const { return m_linkedTotal; }
    MergeListLoad linkedLoad() const { return m_linkedLoad; }
    bool showMoreLinked() const { return m_showMoreLinked; }
    const MergeListPaging<MergeStatusEntry>& dismissed() const { return m_dismissed; }
    MergeListLoad dismissedLoad() const { return m_dismissedLoad; }
    bool loadingMoreDismissed() const { return m_loadingMoreDismissed; }
    bool moreDismissedFailed() const { return m_moreDismissedFailed; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    const std::optional<QString>& dismissedActionError() const { return m_dismissedActionError; }
    const QSet<QString>& busyMergeIDs() const { return m_busyMergeIDs; }
    int pendingGeneration() const { return m_pendingGeneration; }
    int linkedGeneration() const { return m_linkedGeneration; }
    int dismissedGeneration() const { return m_dismissedGeneration; }
    const std::optional<PersonInfo>& selectedPerson() const { return m_selectedPerson; }
    const QList<NameSuggestion>& nameSuggestions() const { return m_nameSuggestions; }
    MergeListLoad namesLoad() const { return m_namesLoad; }
    int namesGeneration() const { return m_namesGeneration; }
    const std::optional<QString>& namesError() const { return m_namesError; }
    // The account the lists were loaded for.
    const std::optional<QString>& account() const { return m_account; }

    // When the card appears, and its Refresh.
    void refreshAll();
    void loadNameSuggestions();
    void loadPendingMerges();
    void loadLinkedPersons();
    void loadDismissed();
    // "Show more" of the dismissed list: the next page, unless one is out, the first page is not loaded
    // or the server has no more.
    void loadMoreDismissed();
    void acceptPending(const PendingMerge& merge);
    void dismissPending(const PendingMerge& merge);
    void reconsiderDismissed(const MergeStatusEntry& entry);
    void runMergeAction(MergeAction action, const QString& id);
    void decideName(const NameSuggestion& suggestion, bool accept);
    // The Names block shows only with something to show.
    bool showsNamesBlock() const;

    // "Show more" of the linked list; it stays expanded.
    void expandLinked();
    // Opens the person's detail sheet; none closes it.
    void selectPerson(const std::optional<PersonInfo>& person);
    // Another account is signed in: forget the old one's lists and load the new one's.
    void accountChanged();

signals:
    void changed();
    // The sheet opens or closes.
    void selectedPersonChanged();

private:
    std::optional<QString> currentAccount() const;
    // Runs `apply` on the GUI thread if the list's generation is still `generation` and the account unchanged.
    template <class T>
    Reply<T> replyFor(int MergesSectionModel::*generation,
                      std::function<void(MergesSectionModel&, std::optional<T>)> apply);
    void reload(const QList<MergeList>& lists);
    void takeDismissedPage(const MergesListResponse& page);

    Deps m_deps;
    QPointer<NotificationBus> m_bus;
    QList<PendingMerge> m_pendingMerges;
    MergeListLoad m_pendingLoad = MergeListLoad::loading;
    QList<PersonInfo> m_linkedPersons;
    int m_linkedTotal = 0;
    MergeListLoad m_linkedLoad = MergeListLoad::loading;
    bool m_showMoreLinked = false;
    MergeListPaging<MergeStatusEntry> m_dismissed;
    MergeListLoad m_dismissedLoad = MergeListLoad::loading;
    bool m_loadingMoreDismissed = false;
    bool m_moreDismissedFailed = false;
    std::optional<QString> m_actionError;
    std::optional<QString> m_dismissedActionError;
    QSet<QString> m_busyMergeIDs;
    int m_pendingGeneration = 0;
    int m_linkedGeneration = 0;
    int m_dismissedGeneration = 0;
    std::optional<PersonInfo> m_selectedPerson;
    QList<NameSuggestion> m_nameSuggestions;
    MergeListLoad m_namesLoad = MergeListLoad::loading;
    int m_namesGeneration = 0;
    std::optional<QString> m_namesError;
    std::optional<QString> m_account;
};

} // namespace orvane
