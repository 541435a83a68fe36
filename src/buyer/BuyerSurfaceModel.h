#pragma once

#include "buyer/BuyerPickList.h"
#include "checkout/EarlierOrder.h"
#include "checkout/ShownPurchase.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/BuyerSearchNote.h"
#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRankedCandidate.h"
#include "engine/Suggestion.h"
#include "foundation/text/EntryRule.h"
#include "foundation/time/Scheduler.h"
#include "platform/Analytics.h"
#include "platform/gui/MessageDraft.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class BuyerPurchase;
class Clock;
class CommercePrepareTracker;
class EngineClient;
class PurchaseBlockModel;
struct BuyerPageContext;
struct CommerceBuyerPickPerson;

// What the buyer window's keys and swipes ask of the model.
enum class BuyerKeyAction { next, previous, closeSheet, back };

// Everything the buyer window shows for one purchase request: the picks, the screen they are on, the chat with the
// shopping agent, loaded details and price histories, and one purchase per pick the user starts to buy. GUI thread
// only. Replies, timers and tracker notices that arrive after `stop()` (or after the model is gone) do nothing.
class BuyerSurfaceModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { failed, loading, ready };
        Kind kind = Kind::loading;
        QString message; // failed only

        static Phase failed(const QString& message) { return {Kind::failed, message}; }
        static Phase loading() { return {Kind::loading, {}}; }
        static Phase ready() { return {Kind::ready, {}}; }
        bool operator==(const Phase&) const = default;
    };

    enum class Screen { forYou, all, detail };

    struct ChatMessage {
        enum class Role { user, agent, log };
        QUuid id;
        Role role = Role::agent;
        QString text;
        QString change; // a short second line naming what changed
        QString time;   // clock time of activity lines
        QStringList steps;

        // A new line with an id of its own.
        static ChatMessage make(Role role, const QString& text, const QString& change = {},
                                const QStringList& steps = {}, const QString& time = {});
        bool operator==(const ChatMessage&) const = default;
    };

    struct PendingQuestion {
        QString text;
        QStringList options;
        bool operator==(const PendingQuestion&) const = default;
    };

    // What the model talks to; tests build their own. The pointers outlive the model.
    struct Deps {
        EngineClient* client = nullptr;
        CommercePrepareTracker* tracker = nullptr;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        std::function<void(const QString& event, const AnalyticsProperties& properties)> capture;
        // The checkout model of one purchase, for the model's suggestion.
        std::function<std::unique_ptr<PurchaseBlockModel>(const Suggestion&)> makeBlock;
        // Opens a message draft to the named contact; the completion says where it opened, none when nothing did.
        std::function<void(const QString& name, const QString& text, std::function<void(DraftOpened)> completion)>
            draftMessage;
        // The account's approved purchases and who is signed in: a run still going is taken up again by its pick's
        // purchase, and an order for the card makes a second purchase a deliberate "Buy again". None: nothing kept.
        ExecutorOrderLedger* orders = nullptr;
        std::function<std::optional<QString>()> signedInUserID;

        // The shared client and tracker, live time, the analytics capture, real purchase blocks and drafts.
        static Deps live();
    };

    BuyerSurfaceModel(QString query, std::optional<Suggestion> suggestion, Deps deps = Deps::live(),
                      QObject* parent = nullptr);
    ~BuyerSurfaceModel() override;

    // --- Stored state, in declaration order ---
    const QString& query() const { return m_query; }
    const std::optional<Suggestion>& suggestion() const { return m_suggestion; }
    const Phase& phase() const { return m_phase; }
    const std::optional<QString>& intentID() const { return m_intentID; }
    const std::optional<CommercePrepareResponse>& prepared() const { return m_prepared; }
    const QList<CommerceBuyerPick>& picks() const { return m_picks; }
    Screen screen() const { return m_screen; }
    const std::optional<QString>& selectedPickID() const { return m_selectedPickID; }
    const std::optional<QString>& leadPickID() const { return m_leadPickID; }
    Screen returnScreen() const { return m_returnScreen; }
    int pageDirection() const { return m_pageDirection; }
    const std::optional<QString>& buySheetPickID() const { return m_buySheetPickID; }
    void setBuySheetPickID(const std::optional<QString>& id);
    const std::optional<CommerceBuyerPick>& setAside() const { return m_setAside; }
    const std::optional<QString>& highlightedPickID() const { return m_highlightedPickID; }
    const std::optional<QString>& highlightedSection() const { return m_highlightedSection; }
    void setHighlightedSection(const std::optional<QString>& section);
    const QList<ChatMessage>& chat() const { return m_chat; }
    const std::optional<PendingQuestion>& question() const { return m_question; }
    const QString& input() const { return m_input; }
    void setInput(const QString& input);
    // What a message to the agent may be: 2,000 characters on any number of lines.
    static const EntryRule& messageRule();
    // Why the input cannot be sent as it stands: said at once for a text too long or with a control character, and
    // for a blank one after the user tried to send it. None while the input can go.
    const std::optional<QString>& inputNotice() const { return m_inputNotice; }
    bool isSending() const { return m_isSending; }
    bool chatOpen() const { return m_chatOpen; }
    void setChatOpen(bool open);
    // Raised by one each time the chat input should take the keyboard focus.
    int focusRequest() const { return m_focusRequest; }
    void setFocusRequest(int request);
    const QHash<QString, BuyerPickDetail>& details() const { return m_details; }
    const QSet<QString>& loadingDetails() const { return m_loadingDetails; }
    const QHash<QString, BuyerPriceHistory>& histories() const { return m_histories; }
    // The pick's loaded detail page and price history, or none before they arrive.
    std::optional<BuyerPickDetail> detail(const CommerceBuyerPick& pick) const;
    std::optional<BuyerPriceHistory> history(const CommerceBuyerPick& pick) const;
    int rankedCount() const { return m_rankedCount; }
    const QSet<QString>& loadingHistories() const { return m_loadingHistories; }
    bool picksPending() const { return m_picksPending; }
    bool picksPollRunning() const { return m_picksPoll.running; }
    const QSet<QString>& refetching() const { return m_refetching; }
    int turn() const { return m_turn; }
    const QHash<QString, CommerceBuyerPick>& knownPicks() const { return m_knownPicks; }
    const QList<CommerceRankedCandidate>& ranked() const { return m_ranked; }
    const std::optional<double>& budgetMax() const { return m_budgetMax; }
    const QSet<QString>& saidNotes() const { return m_saidNotes; }
    std::function<void(const CommerceIntent&, const CommercePrepareResponse&)> onNoPicks;
    std::function<void(const QString& intentID)> onReprepare;
    std::function<void(const QString& query)> onNewAsk;
    // Children of the model; observers outside it hold QPointers.
    // What the window draws of the purchase of `pick`: its purchase's, else the pick's own (buyerShownPurchase).
    ShownPurchase shownPurchase(const CommerceBuyerPick& pick) const;
    const QMap<QString, BuyerPurchase*>& purchases() const { return m_purchases; }
    // The user is in the middle of buying one of the picks: set up, approving, waiting for Link, or the order on its
    // way. Another purchase request opens beside this window, never in it.
    bool isUserMidPurchase() const;
    // The order placed, or being placed, for this window's card: buying any pick again is then a "Buy again".
    std::optional<EarlierOrder> earlierOrder() const;
    // A second purchase of the pick, which the user chose knowing of the earlier order: a new purchase replaces one
    // that followed the earlier run, and the buy sheet opens on it.
    void buyAgain(const CommerceBuyerPick& pick);
    bool executorAvailable() const { return m_executorAvailable; }

    // The animation length, in milliseconds, of the step whose `changed()` is being emitted; 0 otherwise.
    int transitionMs() const { return m_transitionMs; }

    // --- Read-only values ---
    // The model's clock: the time its views write dates against.
    QDateTime now() const;
    // The prepare tracker its purchases report to.
    CommercePrepareTracker& prepareTracker() const;
    bool prepareInFlight() const;
    std::optional<CommerceBuyerPick> selectedPick() const;
    std::optional<CommerceBuyerPick> pick(const QString& id) const;
    std::optional<CommerceBuyerPick> buySheetPick() const;
    std::optional<int> selectedIndex() const;
    std::optional<CommerceBuyerPick> leadPick() const;
    bool ownersPending(const CommerceBuyerPick& pick) const;
    bool detailPending(const CommerceBuyerPick& pick) const;
    // A question is pending and the chat already holds an agent line with its text.
    bool questionAsked() const;

    // --- Start, prepare replies and stop ---
    void start();
    void stop();
    void handlePrepareReply(const std::optional<CommercePrepareResponse>& reply, int turn, bool announce,
                            const CommerceIntent& intent);
    bool showPrepareAnswer(const CommercePrepareResponse& reply);
    void applyPrepare(const CommercePrepareResponse& reply, bool announce);

    // --- Pick polling and search ---
    // Polls the intent's picks every 2 s for up to 30 s after a prepare reply that says more are coming, merging
    // each reply; the end step then settles an empty list.
    void pollPicks(const CommerceIntent& intent, bool announce);
    // Polls every 2 s for up to 45 s after a chat reply that started a search; only the last reply is applied.
    void pollSearch(const QString& intentID);
    void mergePolledPicks(const QList<CommerceBuyerPick>& polled, const CommerceIntentPicks& reply);
    // The picks whose new, non-empty store note differs from the one known for them.
    QList<CommerceBuyerPick> storeChangedPicks(const QList<CommerceBuyerPick>& picks) const;
    void finishPicksPoll(const std::optional<CommerceIntentPicks>& last, const CommerceIntent& intent, bool announce);
    void finishSearch(const std::optional<CommerceIntentPicks>& last);
    // Replaces the picks by the ones `ids` name (else the ids of `picks`), as known, as sent, or as ranked.
    void applyRefinedPicks(const QStringList& ids, const QList<CommerceBuyerPick>& picks);
    std::optional<CommerceBuyerPick> resolvePick(const QString& id, const QList<CommerceBuyerPick>& replyPicks) const;

    // --- Bounds on what a reply leaves in the window ---
    // The picks kept of a reply, in its order: the overview's grid of three columns ten rows deep, some five window
    // heights of cards. An agent that found more ranked them, and the first are the ones worth a look; every count the
    // window says is of the picks kept.
    static constexpr qsizetype kMaxPicksKept = CommercePrepareResponse::kMaxPicksKept;
    // The ranked candidates kept: a rerank names the picks it wants among them, and keeps at most kMaxPicksKept.
    static constexpr qsizetype kMaxRankedKept = CommercePrepareResponse::kMaxRankedKept;
    // Detail and price-history requests out at once, of each kind; the others wait for one of them to come back.
    static constexpr qsizetype kMaxLoadsAtOnce = 3;
    // The first kMaxPicksKept, in a list of their own size: a reply's list has room for all it held.
    static QList<CommerceBuyerPick> keptPicks(const QList<CommerceBuyerPick>& picks);

    // --- Details and price histories ---
    // Starts the missing detail and price-history loads of the picks in view, a few at a time.
    void loadDetails();
    // The picks a screen shows details of, or is one click from: the buy sheet's, the product page's and the two a
    // page turn shows next, the lead and, on the for-you screen, the other picks beside it. First things first.
    QList<CommerceBuyerPick> picksInView() const;
    void handleDetail(const std::optional<BuyerPickDetail>& detail, const QString& id, const QString& path);
    void refetchDetail(const QString& id, const QString& path);
    void dropStaleDetails(const QList<CommerceBuyerPick>& picks);
    std::optional<QString> priceKey(const CommerceBuyerPick& pick) const;

    // --- Screens and purchases ---
    void open(const CommerceBuyerPick& pick);
    void back();
    void show(Screen screen);
    // Moves the product page `n` picks on, wrapping both ways; `via` names the control for analytics.
    void page(int n, const QString& via);
    void keyAction(BuyerKeyAction action);
    void makeLead(const CommerceBuyerPick& pick);
    void openBuySheet(const CommerceBuyerPick& pick);
    void purchase(const CommerceBuyerPick& pick);
    // Once per window: the buy sheet opens on the pick whose approved run is still going, so a purchase approved before
    // (in an earlier window or run of the application) shows where it stands.
    void showApprovedRun();
    // The newest approved run for the card that is still going, whose order no window showed yet, or that ended
    // without an order no window showed, as the account's ledger keeps it.
    std::optional<ExecutorOrderRecord> approvedRun() const;

    // --- Set aside and bring back ---
    void notThis(const CommerceBuyerPick& pick, NotThisReason reason);
    void bringBack();
    // Shows `picks` again, keeping the known version of `pick` (or `pick` itself) among the known picks.
    void restore(const QList<CommerceBuyerPick>& picks, const CommerceBuyerPick& pick);

    // --- Chat turns ---
    // Sends `text`, or the input when none is given (emptying it); a blank message does nothing.
    void send(const std::optional<QString>& text = std::nullopt);
    void answer(int option);
    // Quotes the text into the chat input, opens the chat and asks for the focus there; a blank text does nothing.
    void quote(const QString& text);
    // Opens a message draft asking the person what they would get; nothing is sent from here.
    void askPerson(const CommerceBuyerPickPerson& person);
    void sendRefine(const std::optional<QString>& message, const std::optional<int>& answer);
    void refineReplied(const std::optional<BuyerRefineResponse>& reply, int turn, const QString& intentID);
    void apply(const BuyerRefineResponse& reply, bool fromChat);
    // A rerank that widens the search (a brand, no budget, or a price above the budget) prepares the intent again.
    static bool shouldReprepare(const BuyerRefineAction& action, const std::optional<double>& budgetMax);

    // --- Chat text ---
    void appendLog(const QString& text, const QDateTime& at);
    static QString timeText(const QDateTime& date);
    static QString countSentence(int count);
    static QString showingText(int count);
    static std::optional<ChatMessage> noteLine(const std::optional<BuyerSearchNote>& note);
    static std::optional<ChatMessage> noteLine(const std::optional<BuyerSearchNote>& note, const QString& change);
    static QStringList optionLabels(const QList<CommerceIntentPicksOption>& options);

    static const QString kSetupFailed; // "Couldn't set up checkout right now."
    static const QString kUnreachable; // "I couldn’t reach the server. Try again in a moment."

signals:
    void changed();
    void chatAppended();
    void sendingChanged();
    void focusRequested();
    void highlightedSectionChanged();

private:
    // The running poll of the intent's picks: its pending wait and its number. A new poll or a cancel moves the
    // number on, so the wake-ups and replies of an older poll find themselves stale.
    struct PicksPoll {
        TimerHandle wait;
        quint64 generation = 0;
        bool running = false;
    };
    struct PollRun;

    // Collects the changes of one step into one `changed()`, with the step's animation length.
    class Step {
    public:
        explicit Step(BuyerSurfaceModel* model, int transitionMs = 0);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        BuyerSurfaceModel* m_model;
        int m_transitionMs;
    };

    // Stores a changed value and notes the change; an equal one changes nothing.
    template <class T>
    void assign(T& member, const T& value)
    {
        if (member == value)
            return;
        member = value;
        touch();
    }
    void touch();
    void setPhase(const Phase& phase);
    void setPrepared(const CommercePrepareResponse& reply);
    void setPicks(const QList<CommerceBuyerPick>& picks);
    void setPicksPending(bool pending);
    void appendChat(const ChatMessage& line);
    // False once stopped: late replies and timers then leave the model alone.
    bool live() const { return !m_stopped; }
    void readExecutorStatus(const CommerceIntent& intent);
    void prepare(const CommerceIntent& intent);
    void startHistory(const QString& id, const QString& key);
    // Starts what loadDetails() lets wait, without asking again for what failed since.
    void continueLoads();
    void keepRanked(const QList<CommerceRankedCandidate>& ranked);
    void refetchStep(const QString& id, const QString& path, int attempt);
    void refetchArrived(const std::optional<BuyerPickDetail>& detail, const QString& id, const QString& path,
                        int attempt);
    void finishRefetch(const QString& id);
    bool ensureCurrent(const CommerceBuyerPick& pick, BuyerPurchase* purchase);
    void capture(const QString& event, const AnalyticsProperties& properties) const;
    void setSending(bool sending);
    // Raises `turn` for a new turn, ends the running poll and marks the turn as being sent.
    int beginTurn();
    void cancelPicksPoll();
    void startPoll(const std::shared_ptr<PollRun>& run);
    void pollWait(const std::shared_ptr<PollRun>& run);
    void pollWoke(const std::shared_ptr<PollRun>& run);
    void pollReplied(const std::shared_ptr<PollRun>& run, const std::optional<CommerceIntentPicks>& reply);
    void pollEnded(const std::shared_ptr<PollRun>& run);
    bool pollStale(const PollRun& run) const;
    // The note when it is to be shown, marking it as said.
    std::optional<BuyerSearchNote> takeNote(const std::optional<BuyerSearchNote>& note);
    void appendLine(const std::optional<ChatMessage>& line);
    // A search's picks replace the shown ones and every known version of them.
    void showSearchPicks(const QList<CommerceBuyerPick>& picks);
    // Keeps the selection on the page: the pick now at the selected pick's old place when it left the list.
    void reselectAfter(const QList<CommerceBuyerPick>& picks, std::optional<int> index);
    // A purchase that may still hold an order; it survives a change of its pick's store.
    static bool holdsOrder(const BuyerPurchase& purchase);
    BuyerPageContext pageContext(const QStringList& pickIDs) const;
    void notThisReplied(const RequestOutcome<BuyerRefineResponse>& outcome, const QList<CommerceBuyerPick>& old,
                        const CommerceBuyerPick& pick);
    void bringBackReplied(const RequestOutcome<BuyerRefineResponse>& outcome, const CommerceBuyerPick& pick);

    // 1–40
    const QString m_query;
    const std::optional<Suggestion> m_suggestion;
    Phase m_phase;
    std::optional<QString> m_intentID;
    std::optional<CommercePrepareResponse> m_prepared;
    QList<CommerceBuyerPick> m_picks;
    Screen m_screen = Screen::forYou;
    std::optional<QString> m_selectedPickID;
    std::optional<QString> m_leadPickID;
    Screen m_returnScreen = Screen::forYou;
    int m_pageDirection = 1;
    std::optional<QString> m_buySheetPickID;
    std::optional<CommerceBuyerPick> m_setAside;
    std::optional<QString> m_highlightedPickID;
    std::optional<QString> m_highlightedSection;
    QList<ChatMessage> m_chat;
    std::optional<PendingQuestion> m_question;
    QString m_input;
    std::optional<QString> m_inputNotice;
    bool m_isSending = false;
    bool m_chatOpen = true;
    int m_focusRequest = 0;
    QHash<QString, BuyerPickDetail> m_details;
    QSet<QString> m_loadingDetails;
    QHash<QString, BuyerPriceHistory> m_histories;
    int m_rankedCount = 0;
    QSet<QString> m_loadingHistories;
    bool m_picksPending = false;
    PicksPoll m_picksPoll;
    QSet<QString> m_refetching;
    int m_turn = 0;
    QHash<QString, CommerceBuyerPick> m_knownPicks;
    QList<CommerceRankedCandidate> m_ranked;
    std::optional<double> m_budgetMax;
    QSet<QString> m_saidNotes;
    QMap<QString, BuyerPurchase*> m_purchases;
    bool m_executorAvailable = false;
    QMetaObject::Connection m_trackerWatch;
    QMetaObject::Connection m_ordersWatch;
    // Picks whose purchase was started again over an earlier order: their purchase takes no earlier run up.
    QSet<QString> m_buyingAgain;
    // The run still going for the card was shown once in this window.
    bool m_showedApprovedRun = false;

    Deps m_deps;
    bool m_stopped = false;
    // Loads that failed since loadDetails() last ran: the loads waiting behind others do not ask for them again.
    QSet<QString> m_failedDetails;
    QSet<QString> m_failedHistories;
    // The pending sleep of each running refetch loop.
    QHash<QString, TimerHandle> m_refetchTimers;
    int m_stepDepth = 0;
    bool m_dirty = false;
    int m_transitionMs = 0;
};

} // namespace orvane
