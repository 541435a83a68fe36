#pragma once

#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"
#include "engine/FlagReasons.h"
#include "foundation/queue/OncePerTurn.h"
#include "foundation/time/Scheduler.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class QScrollArea;
class QVBoxLayout;

namespace orvane {

class CategorySection;
class Clock;
class FactFlagStore;
class FactRow;
class FeedbackVocabularyStore;
class HairlineDivider;
class KeyedRowList;
class MarkWrongHeading;
class OVButton;
class OVLabel;
class PinnedBar;

// A chip of the jump bar and the block it leads to.
struct BeliefJumpTarget {
    QString id;
    QString title;

    bool operator==(const BeliefJumpTarget&) const = default;
};

// The page's rules, worked out again from the given values at every redraw.
namespace BeliefsPage {

inline constexpr qreal kAnchorGap = 12;

// Headlines with a statement that is present, not empty and not sealed, in the given order.
QList<BeliefHeadline> visibleHeadlines(const QList<BeliefHeadline>& headlines);
// The beliefs grouped by category exactly as received, each group in received order: the fixed
// categories first, in their order, then the others by code point (the empty key first).
QList<std::pair<QString, QList<CommerceBelief>>> categorySections(const QList<CommerceBelief>& beliefs);
// One target per block that can be jumped to; none when there would be fewer than two.
QList<BeliefJumpTarget> jumpTargets(const QList<BeliefHeadline>& headlines, const QList<CommerceBelief>& beliefs,
                                    const QList<CommerceFact>& legacyRules, bool legacyFailed);
bool hasContent(const QList<CommerceBelief>& beliefs, const QList<CommerceFact>& legacyRules, bool legacyFailed);
bool showsBar(const QList<BeliefJumpTarget>& targets, bool hasContent);
// How far under the scroll view's top a jumped-to block stops: 12 under the pinned bar.
qreal anchorInset(qreal barHeight);

QString headlinesTargetId();
QString categoryTargetId(const QString& category);
QString olderRulesTargetId();

} // namespace BeliefsPage

// The chips of the jump targets, flowing onto as many lines as the width needs.
class JumpBar : public QWidget {
    Q_OBJECT
public:
    JumpBar(const QList<BeliefJumpTarget>& targets, std::function<void(const QString& id)> onJump,
            QWidget* parent = nullptr);

    const QList<BeliefJumpTarget>& targets() const { return m_targets; }

private:
    QList<BeliefJumpTarget> m_targets;
};

// The bar over the beliefs: the jump chips and the mark-wrong heading with its column rule, on the window
// background with a hairline along its bottom.
class PinnedBar : public QWidget {
    Q_OBJECT
public:
    PinnedBar(const QList<BeliefJumpTarget>& targets, bool showsMarkWrong,
              std::function<void(const QString& id)> onJump, QWidget* parent = nullptr);

    // The height the bar takes at `width`.
    int heightAt(int width) const;

    JumpBar* jumpBar() const { return m_jumpBar; }
    MarkWrongHeading* heading() const { return m_heading; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HairlineDivider* m_divider = nullptr;
    JumpBar* m_jumpBar = nullptr;
    MarkWrongHeading* m_heading = nullptr;
};

// What the beliefs view runs on besides its data.
struct BeliefsViewDeps {
    std::shared_ptr<Scheduler> scheduler{}; // the live scheduler when null
    std::shared_ptr<Clock> clock{};         // for the rows' time lines; the live clock when null
    FeedbackVocabularyStore* vocabulary = nullptr;
    // Scrolls `area` to `value` with the jump's animation; a 250 ms ease-in-out animation when empty.
    std::function<void(QScrollArea* area, int value)> animatedScroll{};
};

// What the service believes about the user: the headlines, the beliefs by category and the older rules
// still in force, each markable as wrong. It lays itself out inside the scroll area of the page that holds
// it: its bar stays pinned to that scroll area's top while the content scrolls beneath, and its jumps
// scroll it. Each category keeps its section (and what is open in it) across setData().
class BeliefsView : public QWidget {
    Q_OBJECT
public:
    using Deps = BeliefsViewDeps;

    BeliefsView(const QList<CommerceBelief>& beliefs, const QList<BeliefHeadline>& headlines,
                const QList<CommerceFact>& legacyRules, bool legacyFailed, std::function<void()> onRetryLegacy,
                FactFlagStore& store, const QList<FactFlagReason>& reasons, Deps deps = {}, QWidget* parent = nullptr);
    ~BeliefsView() override;

    void setData(const QList<CommerceBelief>& beliefs, const QList<BeliefHeadline>& headlines,
                 const QList<CommerceFact>& legacyRules, bool legacyFailed, const QList<FactFlagReason>& reasons);

    // Scrolls the enclosing scroll area so that the block of `id` stops `anchorInset` under its top: once
    // animated, then again without animation 0.35 s later, unless another jump or hiding cancels that.
    void jump(const QString& id);

    qreal barHeight() const { return m_barHeight; }
    const QList<BeliefJumpTarget>& targets() const { return m_targets; }
    bool hasContent() const { return m_hasContent; }
    bool showsBar() const { return m_showsBar; }
    bool landingPending() const { return m_landing.isActive(); }

    // Null when the bar is not shown.
    PinnedBar* pinnedBar() const { return m_bar; }
    // The block a target id leads to; null when there is none. A category's block is the place of its
    // section, which may not be made yet.
    QWidget* block(const QString& id) const;
    OVLabel* emptyNote() const { return m_emptyNote; }
    QWidget* headlinesBlock() const { return m_headlines; }
    // Null until the section has come near the visible part of the scroll area or been jumped to.
    CategorySection* section(const QString& category) const;
    QWidget* failedRow() const { return m_failedRow; }
    OVButton* retryButton() const { return m_retry; }
    QWidget* olderRulesBlock() const { return m_olderRules; }
    // Null until the older rules have come near the visible part of the scroll area or been jumped to.
    FactRow* olderRuleRow(const QString& factKey) const;
    QWidget* content() const { return m_content; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void rebuildHeadlines();
    void rebuildSections();
    void buildSection(const QString& key);
    void buildSectionsInView();
    void buildOlderRules();
    void refreshOlderRules();
    void rebuildBar();
    void attachToScrollArea();
    void placeBar();
    std::optional<int> scrollValueFor(const QString& id) const;
    void cancelLanding();

    QList<CommerceBelief> m_beliefs;
    QList<BeliefHeadline> m_headlineData;
    QList<CommerceFact> m_legacyRules;
    bool m_legacyFailed = false;
    std::function<void()> m_onRetryLegacy;
    QPointer<FactFlagStore> m_store;
    QList<FactFlagReason> m_reasons;
    Deps m_deps;

    QList<BeliefJumpTarget> m_targets;
    bool m_hasContent = false;
    bool m_showsBar = false;
    qreal m_barHeight = 0;
    TimerHandle m_landing;
    // A flag publishes twice (shown, then settled); one redraw per turn is enough.
    OncePerTurn m_redraw{this, [this] { refreshOlderRules(); }};
    OncePerTurn m_sectionBuild{this, [this] { buildSectionsInView(); }};

    QPointer<QScrollArea> m_area;
    QPointer<PinnedBar> m_bar;
    QStringList m_barKey; // what the bar shows: its targets and whether it has the heading
    QWidget* m_placeholder = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    OVLabel* m_emptyNote = nullptr;
    QWidget* m_headlines = nullptr;
    QVBoxLayout* m_headlinesLayout = nullptr;
    KeyedRowList* m_sections = nullptr;
    QHash<QString, QList<CommerceBelief>> m_sectionRows;
    QWidget* m_failedRow = nullptr;
    OVButton* m_retry = nullptr;
    QWidget* m_olderRules = nullptr;
    QWidget* m_ruleStand = nullptr; // holds the rows' place at an estimated height until they are made
    KeyedRowList* m_ruleRows = nullptr;
    QHash<QString, CommerceFact> m_rulesByKey;
};

} // namespace orvane
