/*
 * Divides one category's beliefs and shows them as lists of rows, with a button for the less
 * notable ones and a toggle for the past. The constructor, setRows(), both buttons and a change of
 * the flag store all lead to refresh(), which divides m_rows afresh, rebuilds m_byKey and then
 * fills the three lists. The lists are handed keys rather than beliefs, so each row gets its
 * belief back through m_byKey, and its spent reasons and note from the store.
 */
#include "beliefs/CategorySection.h"

#include "beliefs/BeliefRow.h"
#include "flags/FactFlagStore.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Both the weight of a belief without notability and the threshold of isNotable(), so such a
// belief is just notable enough: absent and 2 pass, 1 does not.
constexpr qint64 kDefaultNotability = 2;
constexpr qreal kChevronSize = 10;

qint64 weightOf(const CommerceBelief& belief)
{
    return belief.notability.value_or(kDefaultNotability);
}

double confidenceOf(const CommerceBelief& belief)
{
    return belief.confidence.value_or(0);
}

bool isNotable(const CommerceBelief& belief)
{
    return !belief.notability || *belief.notability >= kDefaultNotability;
}

QFont labelFont()
{
    return OVFonts::sans(11, FontWeight::medium);
}

QStringList keysOf(const QList<CommerceBelief>& beliefs)
{
    QStringList keys;
    keys.reserve(beliefs.size());
    for (const CommerceBelief& belief : beliefs)
        keys.append(belief.belief_key);
    return keys;
}

} // namespace

// Sorts its own by-value copy. For example (notability 2, confidence 0.4), (absent, 0.9), (3, 0.1)
// becomes (3, 0.1), (absent, 0.9), (2, 0.4): the absent one weighs 2 and wins that tie by
// confidence.
QList<CommerceBelief> beliefOrder(QList<CommerceBelief> beliefs)
{
    std::stable_sort(beliefs.begin(), beliefs.end(), [](const CommerceBelief& a, const CommerceBelief& b) {
        if (weightOf(a) != weightOf(b))
            return weightOf(a) > weightOf(b);
        return confidenceOf(a) > confidenceOf(b);
    });
    return beliefs;
}

SectionDivision divideSection(const QList<CommerceBelief>& rows, bool showMore)
{
    SectionDivision division;
    QList<CommerceBelief> current;
    QList<CommerceBelief> past;
    for (const CommerceBelief& belief : rows)
        (isPastBelief(belief) ? past : current).append(belief);
    // Sorting comes before the split into notable and quiet, which appends in order, so neither
    // part needs a sort of its own.
    division.current = beliefOrder(current);
    division.past = beliefOrder(past);
    // The quiet part is filled whatever showMore says, because refresh() counts it for the button:
    // 3 notable and 2 quiet beliefs give 3 visible ones and "Show 2 more".
    for (const CommerceBelief& belief : division.current)
        (isNotable(belief) ? division.notable : division.quiet).append(belief);
    division.visible = division.notable;
    // Appending keeps belief order without another sort, as a quiet belief weighs less than 2 and
    // a notable one at least 2.
    if (showMore)
        division.visible += division.quiet;
    for (const CommerceBelief& belief : division.visible)
        (belief.status_now == QStringLiteral("upcoming") ? division.upcoming : division.now).append(belief);
    return division;
}

DisclosureToggle::DisclosureToggle(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

QSize DisclosureToggle::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // Has to agree with the chevron size and gap that paintEvent() uses to place the text.
    const qreal w = kChevronSize + OVMetrics::space4 + fm.horizontalAdvance(text());
    return QSize(int(std::ceil(w)), int(std::ceil(std::max<qreal>(fm.height(), kChevronSize))));
}

void DisclosureToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = OVPalette::inkSecondary().color();
    const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.right"), color, kChevronSize, devicePixelRatioF());
    const QRectF box(0, (height() - kChevronSize) / 2, kChevronSize, kChevronSize);
    p.save();
    // Moving the origin to the middle of the chevron's box makes the quarter turn spin it in
    // place; the restore below keeps the text out of that transform.
    p.translate(box.center());
    if (isChecked())
        p.rotate(90);
    p.drawPixmap(QRectF(-kChevronSize / 2, -kChevronSize / 2, kChevronSize, kChevronSize), chevron, chevron.rect());
    p.restore();
    p.setFont(labelFont());
    p.setPen(color);
    p.drawText(rect().adjusted(int(kChevronSize + OVMetrics::space4), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               withoutDirectionControls(text()));
}

CategorySection::CategorySection(const QString& category, const QList<CommerceBelief>& rows, FactFlagStore& store,
                                 const QList<FactFlagReason>& reasons, std::shared_ptr<Clock> clock,
                                 FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : QWidget(parent)
    , m_category(category)
    , m_rows(rows)
    , m_store(&store)
    , m_reasons(reasons)
    , m_clock(std::move(clock))
    , m_vocabulary(vocabulary)
{
    using namespace OVMetrics;
    auto* stack = bareLayout(new QVBoxLayout(this), int(space8));

    m_title = new OVLabel(CommerceBelief::categoryTitle(category), OVFonts::sans(13, FontWeight::semibold),
                          OVPalette::ink(), this);
    m_upcomingLabel = new OVLabel(QStringLiteral("Upcoming"), labelFont(), OVPalette::inkSecondary(), this);
    m_upcomingList = new KeyedRowList(int(space4), this);
    m_nowLabel = new OVLabel(QStringLiteral("Now"), labelFont(), OVPalette::inkSecondary(), this);
    m_rowList = new KeyedRowList(int(space4), this);
    m_showMoreButton = new OVButton(QString(), OVTextButtonStyle(OVPalette::inkSecondary()), this);
    m_pastToggle = new DisclosureToggle(this);
    m_pastList = new KeyedRowList(int(space4), this);

    stack->addWidget(m_title, 0, Qt::AlignLeft);
    stack->addWidget(m_upcomingLabel, 0, Qt::AlignLeft);
    stack->addWidget(m_upcomingList);
    stack->addWidget(m_nowLabel, 0, Qt::AlignLeft);
    stack->addWidget(m_rowList);
    stack->addWidget(m_showMoreButton, 0, Qt::AlignLeft);
    stack->addWidget(m_pastToggle, 0, Qt::AlignLeft);
    stack->addWidget(m_pastList);

    // Once shown, the quiet beliefs stay: the button only opens.
    connect(m_showMoreButton, &QAbstractButton::clicked, this, [this] {
        m_showMore = true;
        refresh();
    });
    connect(m_pastToggle, &QAbstractButton::toggled, this, [this](bool open) {
        // refresh() sets the toggle from m_showPast, so a signal raised there finds the two equal
        // and goes no further.
        if (m_showPast == open)
            return;
        m_showPast = open;
        refresh();
    });
    connect(&store, &FlagStore::changed, this, [this] { m_redraw.request(); });
    refresh();
}

CategorySection::~CategorySection() = default;

void CategorySection::setRows(const QList<CommerceBelief>& rows, const QList<FactFlagReason>& reasons)
{
    m_rows = rows;
    m_reasons = reasons;
    refresh();
}

void CategorySection::refresh()
{
    const SectionDivision division = divideSection(m_rows, m_showMore);
    // Must be rebuilt before the lists are filled, since making and updating rows look beliefs up
    // here. It covers all of m_rows, hidden ones too. When a key occurs twice the first belief
    // stays, where a bare insert would keep the last.
    m_byKey.clear();
    for (const CommerceBelief& belief : m_rows) {
        if (!m_byKey.contains(belief.belief_key))
            m_byKey.insert(belief.belief_key, belief);
    }

    m_title->setText(CommerceBelief::categoryTitle(m_category));

    const bool plans = m_category == QStringLiteral("plans");
    // Outside "plans" this is a temporary empty list, which the const reference keeps alive until
    // the function ends.
    const QList<CommerceBelief>& upcoming = plans ? division.upcoming : QList<CommerceBelief>();
    const QList<CommerceBelief>& rest = plans ? division.now : division.visible;
    m_upcomingLabel->setVisible(!upcoming.isEmpty());
    fillList(m_upcomingList, upcoming);
    // The heading only sets the rest apart from upcoming plans: 2 upcoming and 3 others show both
    // headings, 0 and 3 show neither.
    m_nowLabel->setVisible(!upcoming.isEmpty() && !rest.isEmpty());
    fillList(m_rowList, rest);

    const bool offerMore = !division.quiet.isEmpty() && !m_showMore;
    m_showMoreButton->setText(QStringLiteral("Show %1 more").arg(division.quiet.size()));
    m_showMoreButton->setVisible(offerMore);

    const qsizetype pastCount = division.past.size();
    m_pastToggle->setText(QStringLiteral("Past (%1)").arg(pastCount));
    m_pastToggle->setChecked(m_showPast);
    m_pastToggle->setVisible(pastCount > 0);
    // A closed disclosure passes an empty list, which makes fillList() hide the widget while the
    // toggle still shows the count.
    fillList(m_pastList, m_showPast ? division.past : QList<CommerceBelief>());
}

void CategorySection::fillList(KeyedRowList* list, const QList<CommerceBelief>& beliefs)
{
    // The first function builds a row for a key, the second brings a row up to date. Both read
    // m_byKey when called, so the keys must come from the beliefs of the current refresh.
    list->setRows(
        keysOf(beliefs), [this](const QString& key) -> QWidget* { return makeRow(m_byKey.value(key)); },
        [this](QWidget* row, const QString& key) {
            const CommerceBelief& belief = m_byKey[key];
            auto* beliefRow = static_cast<BeliefRow*>(row);
            // m_store is a QPointer and turns null if the store is destroyed first; rows then show
            // no spent reasons and no note.
            if (m_store)
                beliefRow->setState(belief, m_store->spentReasons(belief), m_store->flaggedNote(belief), m_reasons);
            else
                beliefRow->setState(belief, {}, std::nullopt, m_reasons);
        });
    list->setVisible(!beliefs.isEmpty());
}

BeliefRow* CategorySection::makeRow(const CommerceBelief& belief)
{
    // The callback captures the key, not the belief, so a flag raised after the belief has left
    // m_rows finds no entry and does nothing.
    const QString key = belief.belief_key;
    auto onFlag = [this, key](FactFlagReason reason, const std::optional<QString>& note) {
        // The belief as the row shows it now, which may have been redrawn since the row was made.
        if (m_store && m_byKey.contains(key))
            m_store->flag(m_byKey.value(key), reason, note);
    };
    QSet<FactFlagReason> spent;
    std::optional<QString> note;
    if (m_store) {
        spent = m_store->spentReasons(belief);
        note = m_store->flaggedNote(belief);
    }
    return new BeliefRow(belief, spent, note, m_reasons, onFlag, m_clock, m_vocabulary.data());
}

} // namespace orvane
