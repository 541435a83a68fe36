#pragma once

#include "canvas/peer/PeerRowFlags.h"
#include "foundation/queue/OncePerTurn.h"
#include "graph/PeerMonthlyResponse.h"
#include "graph/PersonContext.h"
#include "graph/Relationship.h"
#include "uikit/OVPalette.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AccuracyFlagStore;
class AvatarView;
class Clock;
class EngineClient;
class FeedbackVocabularyStore;
class OVLabel;
class SummaryFlagStore;
class TierCheckView;

// The cards of the detail column, in the order they stand.
enum class PeerDetailCard {
    error,        // the context failed; Retry
    loadingLoops, // stands in for the open loops while the context loads
    openLoops,
    threads,
    summary,
    essence,
    knownFor,
    recommends,
    bought,
    facts,
    history,
    stats,
};

// The object name of a card's widget ("peerDetail.openLoops").
QString peerDetailCardName(PeerDetailCard card);

// The rows of the open loops or threads card: all of them counted, the first few listed.
struct LoopsCard {
    qsizetype count = 0;
    QList<PersonLoop> rows;
    std::optional<QString> more; // "+ 3 more"
};

// One open loop row: owner column, text and meta line.
struct LoopRowContent {
    QString owner;
    OVColor ownerColor;
    QString text;
    QString meta;
};

// One thread row: text and, when `since` reads as a day, "since <day>".
struct ThreadRowContent {
    QString text;
    std::optional<QString> day;
};

// One cell of the stats grid: a label over its value; the ratio cell explains itself on hover.
struct StatCell {
    QString label;
    QString value;
    std::optional<QString> help;

    bool operator==(const StatCell&) const = default;
};

// What a summary card shows: its text, chips and flag caption, or else its placeholder.
struct SummaryCardContent {
    std::optional<QString> text;
    QStringList topics;
    QString caption;
    std::optional<QString> placeholder;

    bool operator==(const SummaryCardContent&) const = default;
};

// The facts card: the visible facts, the durable ones, those the card's state shows, and the rows listed.
struct FactsCard {
    QList<PersonFact> all;
    QList<PersonFact> durable;
    QList<PersonFact> shown;
    QList<PersonFact> rows;
    std::optional<QString> toggle;        // "Show less" or "Show all 7", in the header
    std::optional<QString> showAllButton; // under the rows, when durable facts were cut
    std::optional<QString> emptyText;     // "No durable facts yet — 3 transient."
};

// The detail sheet of one person: a fixed header (avatar, name, subtitle, badges, ring check) over a
// scrolling column of cards. On first show it asks for twelve months of history and for the person's
// context; either reply may come first, and one that comes after the sheet is gone is dropped.
class PeerDetailView : public QDialog {
    Q_OBJECT
public:
    struct Services {
        EngineClient* engine = nullptr;
        std::shared_ptr<Clock> clock;
        // The flaggable rows' stores; null ones leave the rows without a flag (or the summary checks on the
        // shared store). A null vocabulary is never asked to load.
        FeedbackVocabularyStore* vocabulary = nullptr;
        SummaryFlagStore* summaryFlags = nullptr;
        ExpertiseFlags* expertiseFlags = nullptr;
        RecommendationFlags* recommendationFlags = nullptr;
        AccuracyFlagStore* accuracyFlags = nullptr; // null: the shared store

        static Services shared();
    };

    PeerDetailView(Relationship relationship, bool beginTypingTier, std::function<void()> onClose,
                   std::optional<PersonContextResponse> context, bool loadingContext, bool contextFailed,
                   bool showAllFacts, Services services = Services::shared(), QWidget* parent = nullptr);
    ~PeerDetailView() override;

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 540;
    static constexpr qint64 kHistoryMonths = 12;
    static constexpr int kListedLoops = 8;
    static constexpr int kListedThreads = 5;

    const Relationship& relationship() const { return m_relationship; }
    bool beginTypingTier() const { return m_beginTypingTier; }
    const std::optional<PeerMonthlyResponse>& history() const { return m_history; }
    bool loadingHistory() const { return m_loadingHistory; }
    bool historyFailed() const { return m_historyFailed; }
    const std::optional<PersonContextResponse>& context() const { return m_context; }
    bool loadingContext() const { return m_loadingContext; }
    bool contextFailed() const { return m_contextFailed; }
    bool showAllFacts() const { return m_showAllFacts; }
    // The facts card's expand flag; it lives as long as the sheet, across context reloads.
    void setShowAllFacts(bool showAll);

    // The same person selected again: the sheet stays, with the new row and typing flag.
    void setSelection(const Relationship& relationship, bool beginTypingTier);

    // The history request, then the context request.
    void load();
    // The context request; also the error card's Retry.
    void loadContext();
    void applyHistory(std::optional<PeerMonthlyResponse> reply);
    void applyContext(std::optional<PersonContextResponse> reply);

    // "/persons/context?person_id=<id>&detail=brief"; none when the id cannot be written into a URL
    // unchanged (it holds a lone surrogate).
    static std::optional<QString> contextPath(const QString& peerId);

    // Header texts, now and in the app's time zone.
    QString subtitle() const;
    QStringList badges() const;
    QString summaryTitle() const;
    static QString subtitle(const Relationship& relationship, const QDateTime& now);
    static QStringList badges(const Relationship& relationship);
    static QString summaryTitle(const Relationship& relationship, const QDateTime& now);

    // The column's cards for the current state, and as a function of it.
    QList<PeerDetailCard> cardList() const;
    static QList<PeerDetailCard> cardList(const std::optional<PersonContextResponse>& context, bool loadingContext,
                                          bool contextFailed, const Relationship& relationship);
    // What "Known for" lists: the context's expertise when it has a list (even an empty one), else the person's;
    // items with a sealed domain left out.
    static QList<ExpertiseItem> expertiseItems(const std::optional<PersonContextResponse>& context,
                                               const Relationship& relationship);

    // The summary cards' contents. A summary of spaces is shown; a sealed one is not, nor are sealed topics.
    static SummaryCardContent recentCard(const Relationship& relationship, bool frozen, const QDateTime& now);
    static SummaryCardContent essenceCard(const Relationship& relationship, const QDateTime& now);
    // "Frozen <day> when they went dormant", the day empty when the stamp gives none.
    static QString frozenCaption(const std::optional<QString>& frozenAt);
    // "Last updated 2d ago", or "Last updated Never".
    static QString updatedCaption(const std::optional<QString>& generatedAt, const QDateTime& now);

    // The open loops and threads cards' rows.
    static LoopsCard openLoopsCard(const std::optional<PersonContextResponse>& context);
    static LoopsCard threadsCard(const std::optional<PersonContextResponse>& context);
    static LoopRowContent loopRowContent(const PersonLoop& loop, const std::optional<QString>& displayName);
    static ThreadRowContent threadRowContent(const PersonLoop& loop);
    // "You", the first word of the name ("Them" when it has none), "Both", else "—"; exact case.
    static QString ownerLabel(const std::optional<QString>& owner, const std::optional<QString>& displayName);
    static const OVColor& ownerColor(const std::optional<QString>& owner);
    // The kind with "_" as spaces, then "since <day>" when `since` begins with a day, joined by " · ".
    static QString loopMeta(const PersonLoop& loop);

    // The stats grid's cells, in order; cells without a value are left out and the rest move up.
    static QList<StatCell> statCells(const Relationship& relationship);
    static constexpr qsizetype kListedFacts = 12;
    static FactsCard factsCard(const std::optional<PersonContextResponse>& context, bool showAllFacts);
    // The fact's `about` (unless "them"), "transient" (unless durable) and its day, joined by " · ".
    static std::optional<QString> factMeta(const PersonFact& fact);
    static const OVColor& factDotColor(const PersonFact& fact);

    // A card's title row: the label, then the count when it is shown and above 0.
    static QWidget* sectionHeader(const QString& title, qint64 count, bool hidesCount);

    // The rendered column and header pieces, for tests and screens.
    QWidget* cardsColumn() const { return m_cards; }
    QStringList renderedCards() const;
    OVLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* badgeRow() const { return m_badgeRow; }
    QAbstractButton* doneButton() const { return m_done; }
    TierCheckView* tierCheck() const { return m_tierCheck; }

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the window manager's close end here, as Done does.
    void reject() override;

private:
    void close_();
    void scheduleRender();
    void render();
    void renderHeader();
    void buildFrame();
    QWidget* buildCard(PeerDetailCard card);
    // The sections (PeerDetailSections.cpp).
    QWidget* contextErrorRow();
    QWidget* loadingLoopsRow();
    QWidget* openLoopsSection();
    QWidget* threadsSection();
    QWidget* loopRow(const PersonLoop& loop);
    QWidget* threadRow(const PersonLoop& loop);
    QWidget* badgeChip(const QString& text);
    QWidget* factsSection();
    QWidget* factRow(const PersonFact& fact);
    // The summary cards (PeerSummaryCards.cpp).
    QWidget* recentSection(const QString& title, bool frozen);
    QWidget* essenceSection();
    QWidget* summaryBody(const QString& title, const SummaryCardContent& content, SummaryHalf half);
    // "Known for", "Recommends" and "Bought" (PeerItemCards.cpp).
    QWidget* knownForSection(const QList<ExpertiseItem>& items);
    QWidget* recommendsSection();
    QWidget* boughtSection();
    // The history card (PeerHistoryChart.cpp).
    QWidget* historySection();
    QWidget* historyHeader();
    QWidget* monthBars(const QStringList& months, const QList<PeerMonthlyPoint>& points);
    QWidget* monthLabels(const QList<PeerMonthlyCell>& cells);
    QWidget* historyLegend(const QList<PeerMonthlyPoint>& points);
    QWidget* legendItem(const OVColor& color, const QString& label);
    // The stats card (PeerStatsCard.cpp).
    QWidget* statsSection();
    QWidget* statCell(const StatCell& cell);
    QDateTime now() const;

    Relationship m_relationship;
    bool m_beginTypingTier = false;
    std::function<void()> m_onClose;
    Services m_services;
    std::optional<PeerMonthlyResponse> m_history;
    bool m_loadingHistory = true;
    bool m_historyFailed = false;
    std::optional<PersonContextResponse> m_context;
    bool m_loadingContext = true;
    bool m_contextFailed = false;
    bool m_showAllFacts = false;
    // The recommendation list's expand flag, kept across re-renders of the sheet.
    bool m_showAllRecommends = false;

    bool m_loaded = false;
    bool m_closed = false;
    OncePerTurn m_renderTurn{this, [this] { render(); }};
    QHBoxLayout* m_headerRow = nullptr;
    QVBoxLayout* m_headerColumn = nullptr;
    AvatarView* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    OVLabel* m_subtitle = nullptr;
    QWidget* m_badgeRow = nullptr;
    QAbstractButton* m_done = nullptr;
    TierCheckView* m_tierCheck = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
};

} // namespace orvane
