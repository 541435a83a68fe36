#include "beliefs/BeliefsView.h"

#include "beliefs/CategorySection.h"
#include "beliefs/Chip.h"
#include "beliefs/ChipFlow.h"
#include "beliefs/FactRow.h"
#include "beliefs/InferenceLine.h"
#include "flags/FactFlagStore.h"
#include "flags/MarkWrongRow.h"
#include "foundation/strict/TextOrder.h"
#include "foundation/text/SealedText.h"
#include "graph/OwnerVoice.h"
#include "uikit/AppAppearance.h"
#include "uikit/EnclosingScrollArea.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

using namespace OVMetrics;

// Keeps text blocks clear of the column of mark-wrong menus.
constexpr int kGutterPadding = markWrongColumnWidth + markWrongGutter;
constexpr int kBlockSpacing = int(space20);
constexpr int kBarGap = int(space16);
constexpr auto kJumpAnimation = std::chrono::milliseconds(250);
// Longer than the jump animation by 100 ms, so the landing normally finds the default scroll
// already finished.
constexpr auto kLandingDelay = std::chrono::milliseconds(350);

const QString kCategoryPrefix = QStringLiteral("jump-category-");

// These categories appear in this order, ahead of any others. A category missing from the list
// still gets a section, after these.
const QStringList& fixedCategories()
{
    static const QStringList keys{QStringLiteral("rules"), QStringLiteral("body"),   QStringLiteral("setup"),
                                  QStringLiteral("stack"), QStringLiteral("habits"), QStringLiteral("pursuits"),
                                  QStringLiteral("taste"), QStringLiteral("money"),  QStringLiteral("people"),
                                  QStringLiteral("plans")};
    return keys;
}

// `inner` with the gutter padding on its trailing side.
QWidget* guttered(QWidget* inner)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, kGutterPadding, 0);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return box;
}

QVBoxLayout* stack(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

void defaultAnimatedScroll(QScrollArea* area, int value)
{
    QScrollBar* bar = area->verticalScrollBar();
    // One animation per scroll bar: a new jump takes over from the running one.
    for (auto* running : bar->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
    // A direct child of the bar, which is how the loop above and stopScrollAnimations find an
    // animation that is still running.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(int(kJumpAnimation.count()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(bar->value());
    animation->setEndValue(value);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lays out now what is waiting to be laid out. A change ripples up one layout per round (section, list,
// page, scroll area), so a few rounds are needed before positions are final.
void settleLayouts()
{
    // The null receiver means pending layout requests are delivered for all objects of this
    // thread, not just this page. Handlers such as BeliefsView::event, and through it placeBar,
    // run inside this call.
    for (int round = 0; round < 6; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Ends a running jump where it stands. Without this its next frame would overwrite a scroll value
// set directly.
void stopScrollAnimations(QScrollArea* area)
{
    for (auto* running :
         area->verticalScrollBar()->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
}

// Where a category's section goes. The section itself is made when the slot first comes near the visible
// part of the scroll area, or something below it does (or it is jumped to); until then the slot holds the
// place at an estimated height.
class SectionSlot final : public QWidget {
public:
    explicit SectionSlot(int estimate)
    {
        auto* layout = stack(this, 0);
        m_stand = new QWidget(this);
        m_stand->setFixedHeight(estimate);
        layout->addWidget(m_stand);
    }

    CategorySection* section() const { return m_section; }
    // Does nothing once the slot is filled, because the section then sets its own height.
    void setEstimate(int estimate)
    {
        if (m_stand)
            m_stand->setFixedHeight(estimate);
    }
    // To be called once per slot; buildSection checks for that. Adding the section to the layout
    // makes it a child of the slot, which then owns it.
    void fill(CategorySection* section)
    {
        delete m_stand;
        m_stand = nullptr;
        m_section = section;
        layout()->addWidget(section);
    }

private:
    QWidget* m_stand = nullptr;
    CategorySection* m_section = nullptr;
};

// A section's height before it is made: its title and its notable rows at a typical row height.
int estimatedHeight(const QList<CommerceBelief>& rows)
{
    constexpr int kTitle = 24;
    constexpr int kRow = 64;
    const SectionDivision division = divideSection(rows, false);
    const bool more = !division.quiet.isEmpty() || !division.past.isEmpty();
    // Three visible rows with quiet or past ones behind them give 24 + 3 * 64 + 24 = 240. The last
    // 24 stands for the line that leads to the rest.
    return kTitle + int(division.visible.size()) * kRow + (more ? kTitle : 0);
}

// The older rules' rows before they are made, at a typical one-line rule's height.
int estimatedRulesHeight(int count)
{
    constexpr int kRow = 41;
    // Three rules give 3 * 41 plus two gaps. Zero is handled apart, as the formula would turn
    // negative by one gap.
    return count > 0 ? count * kRow + (count - 1) * int(space4) : 0;
}

} // namespace

namespace BeliefsPage {

QString headlinesTargetId()
{
    return QStringLiteral("jump-headlines");
}

QString categoryTargetId(const QString& category)
{
    return kCategoryPrefix + category;
}

QString olderRulesTargetId()
{
    return QStringLiteral("jump-older-rules");
}

// Used for the jump chip as well as for the block itself, so a chip for the headlines can't appear
// without a readable headline to go to.
QList<BeliefHeadline> visibleHeadlines(const QList<BeliefHeadline>& headlines)
{
    QList<BeliefHeadline> visible;
    for (const BeliefHeadline& headline : headlines) {
        if (readableText(headline.statement))
            visible.append(headline);
    }
    return visible;
}

// Groups the beliefs by category and keeps their incoming order within each group. Input in the
// categories "money", "x", "rules" comes out as rules, money, x: the fixed ones in their own
// order, then the others sorted by text.
QList<std::pair<QString, QList<CommerceBelief>>> categorySections(const QList<CommerceBelief>& beliefs)
{
    QStringList seen;
    QHash<QString, QList<CommerceBelief>> groups;
    for (const CommerceBelief& belief : beliefs) {
        auto found = groups.find(belief.category);
        if (found == groups.end()) {
            seen.append(belief.category);
            found = groups.insert(belief.category, {});
        }
        found->append(belief);
    }

    QStringList others;
    for (const QString& key : std::as_const(seen)) {
        if (!fixedCategories().contains(key))
            others.append(key);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const QString& a, const QString& b) { return strict::textLess(a, b); });

    QList<std::pair<QString, QList<CommerceBelief>>> sections;
    // Walks all possible keys and skips those without beliefs, so no section in the result is
    // empty.
    for (const QString& key : fixedCategories() + others) {
        if (groups.contains(key))
            sections.append({key, groups.value(key)});
    }
    return sections;
}

// Targets are listed in the order of the blocks on the page, and each one follows the condition
// under which rebuild shows its block.
QList<BeliefJumpTarget> jumpTargets(const QList<BeliefHeadline>& headlines, const QList<CommerceBelief>& beliefs,
                                    const QList<CommerceFact>& legacyRules, bool legacyFailed)
{
    QList<BeliefJumpTarget> targets;
    if (!visibleHeadlines(headlines).isEmpty())
        targets.append({headlinesTargetId(), QStringLiteral("What stands out")});
    for (const auto& section : categorySections(beliefs))
        targets.append({categoryTargetId(section.first), CommerceBelief::categoryTitle(section.first)});
    if (!legacyFailed && !legacyRules.isEmpty())
        targets.append({olderRulesTargetId(), QStringLiteral("From before")});
    // With a single block there is nowhere to jump, so no chip is offered for it.
    if (targets.size() < 2)
        targets.clear();
    return targets;
}

// Content here means rows that can be flagged. Headlines don't count, and a failed load of the
// older rules counts as having none.
bool hasContent(const QList<CommerceBelief>& beliefs, const QList<CommerceFact>& legacyRules, bool legacyFailed)
{
    return !beliefs.isEmpty() || (!legacyFailed && !legacyRules.isEmpty());
}

// A lone category without headlines has no jump targets but does have rows to flag, so the bar
// still appears, with just the mark-wrong heading.
bool showsBar(const QList<BeliefJumpTarget>& targets, bool hasContent)
{
    return !targets.isEmpty() || hasContent;
}

// The distance from the top of the visible area at which a jump puts its block, so that the pinned
// bar doesn't cover the block's title.
qreal anchorInset(qreal barHeight)
{
    return barHeight + kAnchorGap;
}

} // namespace BeliefsPage

JumpBar::JumpBar(const QList<BeliefJumpTarget>& targets, std::function<void(const QString& id)> onJump, QWidget* parent)
    : QWidget(parent)
    , m_targets(targets)
{
    setAccessibleName(QStringLiteral("Jump to a section"));
    auto* flow = new ChipFlowLayout(int(space6), this);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const BeliefJumpTarget& target : targets) {
        auto* chip = new JumpChip(target.title, this);
        flow->addWidget(chip);
        // Each chip keeps its own copy of the callback and of the target's id, so neither depends
        // on `targets` after construction.
        connect(chip, &QAbstractButton::clicked, this, [onJump, id = target.id] {
            if (onJump)
                onJump(id);
        });
    }
}

// Stacks up to two rows, the chips and the mark-wrong heading, either of which may be missing.
// Their paddings depend on each other: the heading takes the larger top margin when it stands
// alone, and the chips a smaller bottom one when the heading follows.
PinnedBar::PinnedBar(const QList<BeliefJumpTarget>& targets, bool showsMarkWrong,
                     std::function<void(const QString& id)> onJump, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = stack(this, 0);
    if (!targets.isEmpty()) {
        auto* box = new QWidget(this);
        stack(box, 0, QMargins(0, int(space8), 0, int(showsMarkWrong ? space6 : space10)));
        m_jumpBar = new JumpBar(targets, std::move(onJump), box);
        box->layout()->addWidget(m_jumpBar);
        layout->addWidget(box);
    }
    if (showsMarkWrong) {
        auto* box = new QWidget(this);
        stack(box, 0, QMargins(0, int(targets.isEmpty() ? space8 : space4), 0, int(space6)));
        m_heading = new MarkWrongHeading(box);
        box->layout()->addWidget(m_heading);
        flaggableEdgeRule(m_heading, true);
        layout->addWidget(box);
    }
    m_divider = new HairlineDivider(OVPalette::rule(), this);
    // The hairline is laid over the bar's lower edge, so it has to let clicks through to what is
    // beneath it.
    m_divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent looks up the paper colour on each paint, so a repaint is enough to follow a
    // change of appearance.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

// The chips can wrap onto more lines when the bar gets narrower, so the height has to be asked for
// at a given width; without chips the plain size hint may do.
int PinnedBar::heightAt(int width) const
{
    QLayout* box = layout();
    return box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
}

void PinnedBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Filled across the whole bar, since rows scroll underneath it and would otherwise show
    // through.
    p.fillRect(rect(), OVPalette::paper().color());
}

void PinnedBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The hairline runs along the bottom edge, over whatever the bar holds.
    m_divider->setGeometry(0, height() - m_divider->height(), width(), m_divider->height());
    m_divider->raise();
}

BeliefsView::BeliefsView(const QList<CommerceBelief>& beliefs, const QList<BeliefHeadline>& headlines,
                         const QList<CommerceFact>& legacyRules, bool legacyFailed, std::function<void()> onRetryLegacy,
                         FactFlagStore& store, const QList<FactFlagReason>& reasons, Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_beliefs(beliefs)
    , m_headlineData(headlines)
    , m_legacyRules(legacyRules)
    , m_legacyFailed(legacyFailed)
    , m_onRetryLegacy(std::move(onRetryLegacy))
    , m_store(&store)
    , m_reasons(reasons)
    , m_deps(std::move(deps))
{
    // A scheduler or scroll function supplied by the caller is kept; the live ones fill in only
    // for what is empty.
    if (!m_deps.scheduler)
        m_deps.scheduler = Scheduler::live();
    if (!m_deps.animatedScroll)
        m_deps.animatedScroll = defaultAnimatedScroll;

    auto* root = stack(this, 0);
    // Reserves the bar's room at the top of the page. The bar itself is placed by hand, so without
    // this the first block would lie beneath it.
    m_placeholder = new QWidget(this);
    m_placeholder->setFixedHeight(0);
    root->addWidget(m_placeholder);

    m_content = new QWidget(this);
    m_contentLayout = stack(m_content, kBlockSpacing);
    root->addWidget(m_content);
    root->addStretch(1);

    m_emptyNote = wrappingLabel(QStringLiteral("No beliefs yet. They build as your messages are read."),
                                OVFonts::sans(12), OVPalette::inkSecondary());
    m_contentLayout->addWidget(guttered(m_emptyNote));

    m_headlines = new QWidget(m_content);
    m_headlinesLayout = stack(m_headlines, int(space8), QMargins(0, 0, kGutterPadding, 0));
    m_contentLayout->addWidget(m_headlines);

    m_sections = new KeyedRowList(kBlockSpacing, m_content);
    m_contentLayout->addWidget(m_sections);

    m_failedRow = new QWidget(m_content);
    auto* failed = new QHBoxLayout(m_failedRow);
    failed->setContentsMargins(0, 0, kGutterPadding, 0);
    failed->setSpacing(int(space8));
    failed->addWidget(new OVLabel(QStringLiteral("Older rules still in force could not be loaded."), OVFonts::sans(12),
                                  OVPalette::inkSecondary(), m_failedRow),
                      0, Qt::AlignVCenter);
    m_retry = new OVButton(QStringLiteral("Retry"), OVTextButtonStyle(OVPalette::inkSecondary()), m_failedRow);
    failed->addWidget(m_retry, 0, Qt::AlignVCenter);
    failed->addStretch(1);
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_onRetryLegacy)
            m_onRetryLegacy();
    });
    m_contentLayout->addWidget(m_failedRow);

    m_olderRules = new QWidget(m_content);
    auto* older = stack(m_olderRules, int(space8));
    older->addWidget(new OVLabel(QStringLiteral("Still applied from before"), OVFonts::sans(13, FontWeight::semibold),
                                 OVPalette::ink(), m_olderRules),
                     0, Qt::AlignLeft);
    older->addWidget(guttered(wrappingLabel(
        QStringLiteral("Older rules still used when judging a purchase, until your beliefs cover them. Flag one if "
                       "it is wrong and it stops applying."),
        OVFonts::sans(11), OVPalette::inkSecondary())));
    // Holds the place of the older rules until buildOlderRules swaps in the real list. From then
    // on the pointer is null and `m_ruleRows` is set instead.
    m_ruleStand = new QWidget(m_olderRules);
    m_ruleStand->setFixedHeight(0);
    older->addWidget(m_ruleStand);
    m_contentLayout->addWidget(m_olderRules);

    connect(&store, &FlagStore::changed, this, [this] { m_redraw.request(); });
    // Comes last, as it fills and hides the widgets made above.
    rebuild();
}

BeliefsView::~BeliefsView()
{
    // The bar may live on the scroll area's viewport, outside this widget.
    delete m_bar.data();
}

void BeliefsView::setData(const QList<CommerceBelief>& beliefs, const QList<BeliefHeadline>& headlines,
                          const QList<CommerceFact>& legacyRules, bool legacyFailed,
                          const QList<FactFlagReason>& reasons)
{
    // All the data is stored before the rebuild, because the targets, the bar and the visibility
    // of blocks each draw on several of these together.
    m_beliefs = beliefs;
    m_headlineData = headlines;
    m_legacyRules = legacyRules;
    m_legacyFailed = legacyFailed;
    m_reasons = reasons;
    rebuild();
}

void BeliefsView::rebuild()
{
    // These three are worked out first, each from the ones before it, and both the margins and the
    // bar below read them.
    m_targets = BeliefsPage::jumpTargets(m_headlineData, m_beliefs, m_legacyRules, m_legacyFailed);
    m_hasContent = BeliefsPage::hasContent(m_beliefs, m_legacyRules, m_legacyFailed);
    m_showsBar = BeliefsPage::showsBar(m_targets, m_hasContent);

    m_contentLayout->setContentsMargins(0, m_showsBar ? kBarGap : 0, 0, 0);
    // The note sits inside the box that guttered made, so the box is what must be hidden; hiding
    // the label alone would leave an empty block with its spacing. The note shows whenever there
    // are no beliefs, even above older rules.
    m_emptyNote->parentWidget()->setVisible(m_beliefs.isEmpty());
    rebuildHeadlines();
    rebuildSections();
    m_failedRow->setVisible(m_legacyFailed);
    m_olderRules->setVisible(!m_legacyFailed && !m_legacyRules.isEmpty());
    refreshOlderRules();
    flaggableEdgeRule(m_content, m_hasContent);
    // Runs after the blocks are up to date, since it ends in placeBar, which measures the page.
    rebuildBar();
}

void BeliefsView::rebuildHeadlines()
{
    // takeAt hands over the layout item but doesn't delete its widget, so both are deleted here.
    // Headlines hold no state worth keeping and are simply made again.
    while (QLayoutItem* item = m_headlinesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<BeliefHeadline> visible = BeliefsPage::visibleHeadlines(m_headlineData);
    m_headlines->setVisible(!visible.isEmpty());
    if (visible.isEmpty())
        return;
    m_headlinesLayout->addWidget(new OVLabel(QStringLiteral("What stands out"), OVFonts::sans(13, FontWeight::semibold),
                                             OVPalette::ink()),
                                 0, Qt::AlignLeft);
    const QString owner = OwnerVoice::ownerName();
    for (const BeliefHeadline& headline : visible) {
        auto* item = new QWidget();
        auto* column = stack(item, int(space4), QMargins(0, int(space4), 0, int(space4)));
        column->addWidget(wrappingLabel(OwnerVoice::rewrite(headline.statement, owner).value_or(QString()),
                                        OVFonts::sans(12), OVPalette::ink()));
        if (const auto inference = OwnerVoice::rewrite(headline.inference, owner))
            column->addWidget(new InferenceLine(*inference));
        m_headlinesLayout->addWidget(item);
    }
}

void BeliefsView::rebuildSections()
{
    const auto sections = BeliefsPage::categorySections(m_beliefs);
    QStringList keys;
    // Filled before setRows is called, because both callbacks look their beliefs up here by key.
    m_sectionRows.clear();
    for (const auto& [key, rows] : sections) {
        keys.append(key);
        m_sectionRows.insert(key, rows);
    }
    m_sections->setRows(
        keys,
        [this](const QString& key) -> QWidget* { return new SectionSlot(estimatedHeight(m_sectionRows.value(key))); },
        [this](QWidget* row, const QString& key) {
            auto* slot = static_cast<SectionSlot*>(row);
            // A section that has been made takes the new rows and stays in place; a slot still
            // waiting only has its estimated height corrected.
            if (slot->section())
                slot->section()->setRows(m_sectionRows.value(key), m_reasons);
            else
                slot->setEstimate(estimatedHeight(m_sectionRows.value(key)));
        });
    m_sections->setVisible(!keys.isEmpty());
    // New or changed slots may already be in view, and nothing but this request would have them
    // filled if the bar stays where it is.
    m_sectionBuild.request();
}

// Can be called repeatedly: an unknown key or a slot that already has its section is left alone.
void BeliefsView::buildSection(const QString& key)
{
    auto* slot = static_cast<SectionSlot*>(m_sections->row(key));
    if (!slot || slot->section())
        return;
    slot->fill(
        new CategorySection(key, m_sectionRows.value(key), *m_store, m_reasons, m_deps.clock, m_deps.vocabulary));
}

void BeliefsView::buildSectionsInView()
{
    if (!isVisible())
        return;
    // Sections are made from the top down to a screen's height below the visible part, so everything above
    // what is shown is real and only content out of sight below changes as more is made.
    QWidget* frame = m_area ? m_area->viewport() : nullptr;
    // Measures the widget's top edge from the top of the viewport. With a viewport 600 high, a top
    // at 1200 or less is near, and so is anything already scrolled past, whose position is
    // negative. Outside a scroll area everything counts as near.
    const auto near = [frame](QWidget* widget) {
        return !frame || widget->mapTo(frame, QPoint(0, 0)).y() <= 2 * frame->height();
    };
    for (const QString& key : m_sections->ids()) {
        auto* slot = static_cast<SectionSlot*>(m_sections->row(key));
        // The keys run from top to bottom, so once one slot is too far down the later ones and the
        // older rules are as well.
        if (!near(slot))
            return;
        // Positions in this loop are those of the last layout, from before the section took its
        // real height. The layout request that follows reaches placeBar, which asks for another
        // pass.
        buildSection(key);
    }
    // The older rules come after every section; their rows are many, and each row made far out of sight
    // is one more walked by every layout pass a flag sets off.
    if (!m_ruleRows && !m_olderRules->isHidden() && near(m_olderRules))
        buildOlderRules();
}

void BeliefsView::buildOlderRules()
{
    if (m_ruleRows)
        return;
    m_ruleRows = new KeyedRowList(int(space4), m_olderRules);
    auto* older = static_cast<QVBoxLayout*>(m_olderRules->layout());
    // The layout hands back the stand's item: ours to delete.
    delete older->replaceWidget(m_ruleStand, m_ruleRows);
    delete m_ruleStand;
    m_ruleStand = nullptr;
    // Shown now rather than on the layout's queued show, so a jump measures it at once.
    m_ruleRows->show();
    refreshOlderRules();
}

void BeliefsView::refreshOlderRules()
{
    QStringList keys;
    m_rulesByKey.clear();
    const QList<CommerceFact> rules = m_legacyFailed ? QList<CommerceFact>() : m_legacyRules;
    for (const CommerceFact& rule : rules) {
        // Rows are keyed by `fact_key`, so of two rules with the same key the first is shown and
        // the later one skipped.
        if (m_rulesByKey.contains(rule.fact_key))
            continue;
        keys.append(rule.fact_key);
        m_rulesByKey.insert(rule.fact_key, rule);
    }
    if (!m_ruleRows) {
        m_ruleStand->setFixedHeight(estimatedRulesHeight(int(keys.size())));
        return;
    }
    // Captured by value in the callbacks below, and asks the ledger each time, so new and kept
    // rows both show the current flag state.
    auto flagged = [this](const QString& key) { return m_store && m_store->ledger().shown.contains(key); };
    m_ruleRows->setRows(
        keys,
        [this, flagged](const QString& key) -> QWidget* {
            auto onFlag = [this, key](FactFlagReason reason, const std::optional<QString>& note) {
                // The rule as shown now, which a reload may have changed since the row was made.
                if (m_store && m_rulesByKey.contains(key))
                    m_store->flag(m_rulesByKey.value(key), reason, note);
            };
            return new FactRow(m_rulesByKey.value(key), flagged(key), m_reasons, onFlag, m_deps.vocabulary);
        },
        [this, flagged](QWidget* row, const QString& key) {
            static_cast<FactRow*>(row)->setState(m_rulesByKey.value(key), flagged(key), m_reasons);
        });
}

void BeliefsView::rebuildBar()
{
    // The bar is made again only when what it shows changes, so a reload keeps its chips' hover state.
    QStringList key;
    if (m_showsBar) {
        // Ids and titles go in one after the other, then whether the heading shows. A changed
        // title therefore remakes the bar as surely as an added target, and a page without a bar
        // has an empty key.
        for (const BeliefJumpTarget& target : m_targets)
            key << target.id << target.title;
        key << (m_hasContent ? QStringLiteral("heading") : QString());
    }
    if (!m_bar || key != m_barKey) {
        delete m_bar.data();
        m_bar = nullptr;
        m_barKey = key;
        if (m_showsBar) {
            // Made without a parent, so it must go through attachToScrollArea before placeBar
            // shows it; otherwise it would come up as a window of its own.
            m_bar = new PinnedBar(m_targets, m_hasContent, [this](const QString& id) { jump(id); });
            m_bar->installEventFilter(this);
        }
    }
    m_placeholder->setVisible(m_showsBar);
    attachToScrollArea();
    placeBar();
}

void BeliefsView::attachToScrollArea()
{
    followEnclosingScrollArea(this, m_area, [this] { placeBar(); });
    if (!m_bar)
        return;
    // On the viewport the bar stays put while the page scrolls beneath it. Without a scroll area
    // it simply lies on this view.
    QWidget* host = m_area ? m_area->viewport() : this;
    // setParent hides a widget, so it is called only for a real change of host, and each caller
    // runs placeBar afterwards to show the bar again.
    if (m_bar->parentWidget() != host)
        m_bar->setParent(host);
}

void BeliefsView::placeBar()
{
    // Whatever moved the bar may have brought sections into view.
    m_sectionBuild.request();
    if (!m_bar)
        return;
    // Before the first layout the placeholder may have no width yet; the view's own width stands
    // in for it.
    const int width = m_placeholder->width() > 0 ? m_placeholder->width() : this->width();
    const int height = m_bar->heightAt(width);
    // Setting a fixed height brings another layout request, which leads back here. Setting it only
    // when it differs lets that round end.
    if (height != m_barHeight || m_placeholder->height() != height) {
        m_barHeight = height;
        m_placeholder->setFixedHeight(height);
    }
    QWidget* host = m_bar->parentWidget();
    QPoint at = m_placeholder->mapTo(host == this ? this : host, QPoint(0, 0));
    if (host != this) {
        // Pinned to the top of the scroll area while any of the view is under it.
        const int bottom = mapTo(host, QPoint(0, this->height())).y();
        // Take a bar 60 high. With the placeholder at 80 it sits at 80; scrolled to -300 with the
        // page's bottom at 500 it is held at 0. When the bottom reaches 40 it moves to 40 - 60 =
        // -20 and leaves along with the end of the page.
        at.setY(std::min(std::max(at.y(), 0), bottom - height));
    }
    m_bar->setGeometry(at.x(), at.y(), width, height);
    m_bar->raise();
    // On the viewport the bar is no child of this view and doesn't follow its visibility, so the
    // view's own state is tested here.
    m_bar->setVisible(isVisible() && m_showsBar);
}

bool BeliefsView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
        placeBar();
        break;
    case QEvent::ParentChange:
        // A new parent may mean another scroll area or none, so the host is settled before the bar
        // is positioned.
        attachToScrollArea();
        placeBar();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool BeliefsView::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: while the area or the bar is being torn down (its children removed, its
    // layout deleted) its pointer must not be read as the type it no longer is.
    const bool viewport = event->type() == QEvent::Resize && m_area && watched == m_area->viewport();
    const bool bar = event->type() == QEvent::LayoutRequest && watched == m_bar;
    // A filter sees the event before the watched widget does. Queuing the call lets that widget
    // finish its resize or layout first, so the bar is measured against the new state.
    if (viewport || bar)
        QMetaObject::invokeMethod(this, &BeliefsView::placeBar, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void BeliefsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    attachToScrollArea();
    placeBar();
}

void BeliefsView::hideEvent(QHideEvent* event)
{
    // A landing still pending would scroll the area after this page has gone from view.
    cancelLanding();
    // Hidden explicitly, because a bar on the viewport would otherwise stay over whatever is shown
    // next.
    if (m_bar)
        m_bar->hide();
    QWidget::hideEvent(event);
}

QWidget* BeliefsView::block(const QString& id) const
{
    // isHidden asks whether the block itself was hidden, not whether it is on screen, so a block
    // can be found while the page as a whole is not showing.
    if (id == BeliefsPage::headlinesTargetId())
        return m_headlines->isHidden() ? nullptr : m_headlines;
    if (id == BeliefsPage::olderRulesTargetId())
        return m_olderRules->isHidden() ? nullptr : m_olderRules;
    // Gives the slot rather than its section, so a category has a position even before its section
    // is made.
    if (id.startsWith(kCategoryPrefix))
        return m_sections->row(id.mid(kCategoryPrefix.size()));
    return nullptr;
}

// Null both for a category without a slot and for one whose section is still to be made; jump
// relies on the latter to see what is missing.
CategorySection* BeliefsView::section(const QString& category) const
{
    auto* slot = static_cast<SectionSlot*>(m_sections->row(category));
    return slot ? slot->section() : nullptr;
}

FactRow* BeliefsView::olderRuleRow(const QString& factKey) const
{
    return m_ruleRows ? static_cast<FactRow*>(m_ruleRows->row(factKey)) : nullptr;
}

std::optional<int> BeliefsView::scrollValueFor(const QString& id) const
{
    QWidget* target = block(id);
    if (!target || !m_area || !m_area->widget())
        return std::nullopt;
    const int top = target->mapTo(m_area->widget(), QPoint(0, 0)).y();
    const QScrollBar* bar = m_area->verticalScrollBar();
    // With the block's top at 900 and a bar 60 high, the result is 840 less the anchor gap.
    const int value = top - int(std::lround(BeliefsPage::anchorInset(m_barHeight)));
    // A block near the end can't always reach the bar: the scroll range stops it lower down. Near
    // the start, a negative value becomes the minimum.
    return std::clamp(value, bar->minimum(), bar->maximum());
}

void BeliefsView::cancelLanding()
{
    m_landing.cancel();
    m_landing = {};
}

// Scrolls to a block in two steps: an animated move to where it is measured now, then a correction
// once the layout has had time to settle. A new jump first drops the landing of the previous one.
void BeliefsView::jump(const QString& id)
{
    cancelLanding();
    // Everything above the target is made first, so the stop is measured on real heights.
    const bool toSection = id.startsWith(kCategoryPrefix);
    const QString target = toSection ? id.mid(kCategoryPrefix.size()) : QString();
    bool madeAny = false;
    // A jump to the third category makes the first three sections and stops there. One to the
    // older rules makes all of them, and one to the headlines makes none, as those lie above every
    // section.
    for (const QString& key : m_sections->ids()) {
        if (!toSection && id != BeliefsPage::olderRulesTargetId())
            break;
        if (!section(key)) {
            buildSection(key);
            madeAny = true;
        }
        if (toSection && key == target)
            break;
    }
    if (id == BeliefsPage::olderRulesTargetId() && !m_ruleRows && !m_olderRules->isHidden()) {
        buildOlderRules();
        madeAny = true;
    }
    // New sections get their real heights only through a layout, so the stop would otherwise be
    // measured on the estimates.
    if (madeAny)
        settleLayouts();
    // There is no value when the block is hidden or no scroll area encloses the page, and then
    // nothing moves.
    if (const auto value = scrollValueFor(id))
        m_deps.animatedScroll(m_area, *value);
    m_landing = m_deps.scheduler->after(kLandingDelay, this, [this, id] {
        // Blocks may have grown since the jump: lay out what is pending, then land without animation.
        settleLayouts();
        if (!m_area)
            return;
        // Measured afresh rather than reusing the earlier value, since sections made during the
        // scroll may have shifted the target, and a reload may have removed it.
        if (const auto value = scrollValueFor(id)) {
            stopScrollAnimations(m_area);
            m_area->verticalScrollBar()->setValue(*value);
        }
    });
}

} // namespace orvane
