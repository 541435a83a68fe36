/*
 * Shows the buyer's picks as one wide card, a grid of small cards and a section of near matches.
 * Each change of the model runs refresh(), which compares a snapshot of the model with the last
 * one shown and rebuilds the whole body only when they differ. The sending state is kept out of
 * the snapshot and applied to the existing buttons every time. Cards hold a copy of their pick and
 * pass clicks to the model through a pointer that is checked before use.
 */
#include "buyer/BuyerOverviewView.h"

#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerFactsRow.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerProductPhoto.h"
#include "buyer/BuyerReasonRows.h"
#include "buyer/BuyerScrollArea.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolImage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

const QString BuyerOverviewView::kWhyQuestion = QStringLiteral("Why did you set the others aside?");

// Splits the picks while keeping their order. For A exact, B near, C exact, the main list is A and
// C: A becomes the pick, C the rest, and B goes to the close section. For B and D, both near, the
// main list is B and D, and closeSection stays false so that they are not shown twice. With no
// picks, the pick stays unset.
BuyerOverviewLists overviewLists(const QList<CommerceBuyerPick>& picks)
{
    BuyerOverviewLists lists;
    // A pick that does not say whether it is near counts as exact.
    for (const CommerceBuyerPick& pick : picks)
        (pick.near.value_or(false) ? lists.close : lists.exact).append(pick);
    lists.main = lists.exact.isEmpty() ? lists.close : lists.exact;
    if (!lists.main.isEmpty()) {
        lists.pick = lists.main.first();
        lists.rest = lists.main.mid(1);
    }
    lists.closeSection = !lists.exact.isEmpty() && !lists.close.isEmpty();
    return lists;
}

QString overviewHeading(qsizetype count)
{
    // Zero takes the plural too: the heading reads "0 picks" while the first picks are still
    // pending.
    return count == 1 ? QStringLiteral("1 pick") : QString::number(count) + QStringLiteral(" picks");
}

std::optional<QString> setAsideLine(int rankedCount, qsizetype count)
{
    // With 12 ranked and 4 shown the line speaks of 8 more. Equal numbers give no line, and
    // neither does a ranked count below the shown one, since the signed difference is then
    // negative.
    const qsizetype more = rankedCount - count;
    if (more < 1)
        return std::nullopt;
    return QString::number(more) + QStringLiteral(" more looked at and set aside ·");
}

QString overviewStoreLine(const CommerceBuyerPick& pick)
{
    // The fact is found by its label text, so a change of that label where facts are made would
    // send every pick to the fallback below.
    for (const BuyerFact& fact : facts(pick)) {
        if (fact.label == QLatin1String("From"))
            return fact.value;
    }
    return shownStore(pick);
}

namespace {

QFont serif(qreal size)
{
    return OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), size);
}

// Paints the ground outside the card's rounded corners, then the outline, over the card's content.
class OverviewCardFrame : public QWidget {
public:
    OverviewCardFrame(QWidget* card, bool highlighted, qreal radius)
        : QWidget(card)
        , m_highlighted(highlighted)
        , m_radius(radius)
    {
        // The frame covers the whole card, so clicks have to fall through it to the buttons
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        // Subtracting the rounded shape leaves just the four corners. Filling them with the
        // screen's ground colour makes square content, such as the photo, look cut to the card's
        // shape; on a ground of another colour the corners would show.
        p.fillPath(outside.subtracted(continuousRoundedRect(QRectF(rect()), m_radius)), OVPalette::paper().color());
        paintShape(p, QRectF(rect()), m_radius, std::nullopt,
                   (m_highlighted ? OVPalette::accent() : OVPalette::buyerRule()).color());
    }

private:
    bool m_highlighted;
    qreal m_radius;
};

// A click area whose children only show: the whole rectangle takes the click.
class OpenArea : public QAbstractButton {
public:
    explicit OpenArea(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Children follow the parent's background role, and on a button's they would write in ButtonText, which
        // the labels do not colour.
        setBackgroundRole(QPalette::Window);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined even with nothing to
    // draw.
    void paintEvent(QPaintEvent*) override {}
};

// Reaches children at every depth, but only those present at the time of the call, so it has to
// run once the area is complete.
void passClicksThrough(QWidget* area)
{
    for (QWidget* child : area->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

OVLabel* wrapped(const QString& text, const QFont& font, const OVColor& color, int maxLines = 0)
{
    auto* label = new OVLabel(text, font, color);
    label->setWordWrap(true);
    // Zero leaves the height free. Otherwise a line spacing of 15 and two lines cap the label at
    // 15 * 2 + 1 = 31 pixels.
    if (maxLines > 0)
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 1);
    return label;
}

} // namespace

// --- Photo and cross ---

BuyerPhotoButton::BuyerPhotoButton(const CommerceBuyerPick& pick, QWidget* parent)
    : QAbstractButton(parent)
    , m_photo(new BuyerProductPhoto(pick.product ? pick.product->imageUrl : std::nullopt, photoCaption(pick), this))
{
    setAccessibleName(shownTitle(pick));
    setCursor(Qt::PointingHandCursor);
    // The photo fills the button, so without this it would be the widget under the pointer instead
    // of the button.
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BuyerPhotoButton::paintEvent(QPaintEvent*)
{
    // The photo draws itself.
}

void BuyerPhotoButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // There is no layout here, so the photo follows the button's size only through this call.
    m_photo->setGeometry(rect());
}

BuyerCrossButton::BuyerCrossButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(kSide, kSide);
    setToolTip(QStringLiteral("Not this one"));
    setAccessibleName(QStringLiteral("Set aside ") + title);
    setCursor(Qt::PointingHandCursor);
    // The colours are read during painting, so a repaint is enough to take up a new appearance.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

// Limits clicks to the circle by comparing squared distances, which saves a square root. For a
// side of 30 the limit is 900 / 4 = 225: a point 10 right and 10 below the centre gives 200 and
// hits, one at 14 and 14 gives 392 and misses, although it lies inside the widget's square.
bool BuyerCrossButton::hitButton(const QPoint& pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= kSide * kSide / 4.0;
}

void BuyerCrossButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const qreal ratio = devicePixelRatioF();
    const QPixmap mark = symbolPixmap(QStringLiteral("xmark"), OVPalette::buyerMuted().color(), 10, ratio);
    // The pixmap's size is in device pixels while the painter works in logical ones. At a ratio of
    // 2, a mark 20 pixels wide is drawn 10 wide; without the division it would come out twice as
    // large and off centre.
    const QSizeF markSize = QSizeF(mark.size()) / ratio;
    p.drawPixmap(QRectF(QPointF((width() - markSize.width()) / 2, (height() - markSize.height()) / 2), markSize), mark,
                 QRectF(mark.rect()));
    p.setPen(QPen(OVPalette::buyerRule().color(), 1));
    p.setBrush(Qt::NoBrush);
    // A pen of width 1 reaches half a pixel to each side of its path, so the inset keeps the whole
    // line inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- Cards ---

BuyerOverviewCard::BuyerOverviewCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, bool highlighted,
                                     qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
    , m_highlighted(highlighted)
    , m_radius(radius)
    , m_frame(new OverviewCardFrame(this, highlighted, radius))
{
}

void BuyerOverviewCard::openPick()
{
    if (m_model)
        m_model->open(m_pick);
}

void BuyerOverviewCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_frame->setGeometry(rect());
    // The frame is created in the base constructor, before the subclasses add their content, and
    // so starts out below it. Raising it on each resize puts the corners and the outline back on
    // top.
    m_frame->raise();
}

BuyerOverviewWideCard::BuyerOverviewWideCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, bool highlighted,
                                             QWidget* parent)
    : BuyerOverviewCard(model, pick, highlighted, 12, parent)
{
    const auto open = [this] { openPick(); };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = bareLayout(new QHBoxLayout(this), 0);
    auto* photo = new BuyerPhotoButton(pick);
    photo->setFixedWidth(260);
    photo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(photo, &QAbstractButton::clicked, this, open);
    row->addWidget(photo);

    auto* details = new QVBoxLayout();
    details->setContentsMargins(22, 20, 22, 20);
    details->setSpacing(12);
    row->addLayout(details, 1);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(16);
    auto* titleBlock = new QVBoxLayout();
    titleBlock->setSpacing(4);
    // A pick without a tag is called "The pick" here, while the small cards leave the tag out.
    m_tag = new BuyerMonoLabel(pick.tag.value_or(QStringLiteral("The pick")), 10, OVPalette::accent());
    titleBlock->addWidget(m_tag, 0, Qt::AlignLeft);
    titleBlock->addWidget(buyerParagraph(shownTitle(pick), serif(34), OVPalette::ink(), 0, 2));
    titleRow->addLayout(titleBlock, 1);
    auto* price = new QVBoxLayout();
    price->setSpacing(2);
    if (const std::optional<BuyerHeadlinePrice> headline = headlinePrice(pick)) {
        price->addWidget(new OVLabel(headline->price, serif(32), OVPalette::ink()), 0, Qt::AlignRight);
        // The qualifier is shown only along with a headline price, whereas the note about the
        // usual band below depends on neither.
        if (!headline->qualifier.isEmpty())
            price->addWidget(new OVLabel(headline->qualifier, OVFonts::sans(10), OVPalette::buyerMuted()), 0,
                             Qt::AlignRight);
    }
    if (pick.overUsualBand.value_or(false))
        price->addWidget(new OVLabel(QStringLiteral("over your usual"), OVFonts::sans(10), OVPalette::accent()), 0,
                         Qt::AlignRight);
    // Keeps the price lines at the top, level with the title block, when that block is taller.
    price->addStretch();
    titleRow->addLayout(price);
    details->addLayout(titleRow);

    details->addWidget(new BuyerFactsRow(facts(pick)));
    details->addWidget(new BuyerReasonRows(model, pick.reasons.value_or(QList<CommerceBuyerPickReason>{}),
                                           QStringLiteral("Why it’s here")));

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    if (const std::optional<QString> rating = ratingText(pick))
        actions->addWidget(new OVLabel(*rating, OVFonts::sans(11), OVPalette::buyerMuted()));
    actions->addStretch();
    m_notThis = new BuyerNotThisButton(model, pick, 34);
    actions->addWidget(m_notThis);
    auto* see = new BuyerChatPill(QStringLiteral("See details"), OVFonts::sans(12, FontWeight::semibold),
                                  OVPalette::onInkFill(), nullptr, &OVPalette::inkFill(), 16, 0);
    see->setFixedHeight(34);
    connect(see, &QAbstractButton::clicked, this, open);
    m_details = see;
    actions->addWidget(see);
    details->addLayout(actions);
    details->addStretch();
}

BuyerOverviewSmallCard::BuyerOverviewSmallCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick,
                                               bool highlighted, QWidget* parent)
    : BuyerOverviewCard(model, pick, highlighted, 10, parent)
{
    const auto open = [this] { openPick(); };
    // Gives the grid full say over the width, so long titles or store names cannot make one column
    // wider than the others.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    auto* stack = bareLayout(new QVBoxLayout(this), 0);

    // Holds everything above the bottom row, so one large area opens the pick while the two
    // buttons below keep their own clicks.
    m_open = new OpenArea();
    m_open->setAccessibleName(shownTitle(pick));
    connect(m_open, &QAbstractButton::clicked, this, open);
    auto* label = bareLayout(new QVBoxLayout(m_open), 6);
    auto* photo = new BuyerProductPhoto(pick.product ? pick.product->imageUrl : std::nullopt, photoCaption(pick));
    photo->setFixedHeight(116);
    photo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->addWidget(photo);
    auto* text = new QVBoxLayout();
    text->setContentsMargins(14, 8, 14, 0);
    text->setSpacing(5);
    const bool near = pick.near.value_or(false);
    // What a near pick lacks takes the place of its tag. A near pick without a stated gap falls
    // back to the tag, and with neither of them the row is left out.
    if (near && pick.gap && !pick.gap->isEmpty()) {
        text->addWidget(new BuyerMonoLabel(QStringLiteral("Closest match"), 9, OVPalette::accent()), 0, Qt::AlignLeft);
        text->addWidget(wrapped(*pick.gap, OVFonts::sans(12), OVPalette::accent()));
    } else if (pick.tag && !pick.tag->isEmpty()) {
        m_tag = new BuyerMonoLabel(*pick.tag, 9, OVPalette::buyerMuted());
        text->addWidget(m_tag, 0, Qt::AlignLeft);
    }
    text->addWidget(buyerParagraph(shownTitle(pick), serif(22), OVPalette::ink(), 0, 2));
    const QString store = overviewStoreLine(pick);
    if (!store.isEmpty())
        text->addWidget(wrapped(store, OVFonts::sans(11), OVPalette::buyerMuted()));
    auto* priceRow = new QHBoxLayout();
    priceRow->setSpacing(8);
    if (const std::optional<BuyerHeadlinePrice> headline = headlinePrice(pick))
        priceRow->addWidget(new OVLabel(headline->price, serif(22), OVPalette::ink()), 0, Qt::AlignBaseline);
    if (const std::optional<QString> rating = ratingText(pick))
        priceRow->addWidget(new OVLabel(*rating, OVFonts::sans(10), OVPalette::buyerMuted()), 0, Qt::AlignBaseline);
    priceRow->addStretch();
    text->addLayout(priceRow);
    if (pick.overUsualBand.value_or(false))
        text->addWidget(new OVLabel(QStringLiteral("over your usual"), OVFonts::sans(10), OVPalette::accent()));
    const QList<CommerceBuyerPickReason> reasons = pick.reasons.value_or(QList<CommerceBuyerPickReason>{});
    // Only an exact pick shows its first reason, held to two lines; a near pick shows none,
    // whether or not it states a gap.
    if (!near && !reasons.isEmpty()) {
        m_claim = wrapped(reasons.first().claim, OVFonts::sans(12), OVPalette::buyerSecondary(), 2);
        text->addWidget(m_claim);
    }
    label->addLayout(text);
    // Has to come after addLayout: the text widgets become children of the area only when their
    // layout joins the area's own, and before that the search would miss them.
    passClicksThrough(m_open);
    stack->addWidget(m_open);
    stack->addStretch();

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(14, 14, 14, 14);
    bottom->setSpacing(6);
    m_details = new BuyerOutlineButton(QStringLiteral("See details"), 32, open);
    bottom->addWidget(m_details);
    bottom->addStretch();
    m_cross = new BuyerCrossButton(shownTitle(pick));
    connect(m_cross, &QAbstractButton::clicked, this, [this] {
        // The cross asks nothing and sends the same reason as "Just not this one" in the popover
        // of the wide card.
        if (m_model)
            m_model->notThis(m_pick, NotThisReason::skip);
    });
    bottom->addWidget(m_cross);
    stack->addLayout(bottom);
}

BuyerOverviewPlaceholder::BuyerOverviewPlaceholder(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    stack->addStretch();
    stack->addWidget(new OVSpinner(OVSpinner::kSmallSize), 0, Qt::AlignHCenter);
    stack->addWidget(new OVLabel(QStringLiteral("Finding more options…"), OVFonts::sans(11), OVPalette::buyerMuted()),
                     0, Qt::AlignHCenter);
    stack->addStretch();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void BuyerOverviewPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(OVPalette::buyerRule().color(), 1);
    // Dash lengths count in pen widths, so with a width of 1 this gives 4 pixels drawn and 4 left
    // open.
    pen.setDashPattern({4, 4});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
}

// --- Screen ---

BuyerOverviewView::BuyerOverviewView(BuyerSurfaceModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerOverviewView::refresh);
    // Fills the screen from the model's present state, since the signal reports only later
    // changes.
    refresh();
}

void BuyerOverviewView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), OVPalette::paper().color());
}

void BuyerOverviewView::refresh()
{
    // Once the model is gone, the last content stays on screen.
    if (!m_model)
        return;
    // Holds the values rebuild() works from. Anything further that the body comes to depend on
    // belongs in here too, or a change in it would not reach the screen.
    const Shown shown{m_model->picks(), m_model->picksPending(), m_model->rankedCount(), m_model->highlightedPickID()};
    if (shown != m_shown) {
        m_shown = shown;
        rebuild(shown);
    }
    // Runs even when nothing was rebuilt, because sending is not part of the snapshot, and after a
    // rebuild, because the new buttons start out enabled even in the middle of a turn.
    setSending(m_model->isSending());
}

// Covers the buttons that do not watch the model themselves. The wide card is left out because its
// BuyerNotThisButton follows the sending state on its own. Buttons that only open a pick stay
// usable during a turn.
void BuyerOverviewView::setSending(bool sending)
{
    if (m_why)
        m_why->setEnabled(!sending);
    for (const QList<BuyerOverviewSmallCard*>* cards : {&m_mainCards, &m_closeCards}) {
        for (BuyerOverviewSmallCard* card : *cards)
            card->crossButton()->setEnabled(!sending);
    }
}

void BuyerOverviewView::rebuild(const Shown& shown)
{
    // A click handler may be what changed the model: the old widgets go once it has returned.
    if (m_body) {
        // Hidden at once, as the deletion waits for the event loop and the old body would
        // otherwise share the layout with the new one until then.
        m_body->hide();
        m_body->deleteLater();
    }
    // These refer to widgets of the old body, which are about to go. Each is set again only if the
    // new content has that part, so a part that is not shown reads as null, which setSending()
    // relies on for the "why" button.
    m_empty = nullptr;
    m_heading = nullptr;
    m_setAside = nullptr;
    m_why = nullptr;
    m_wide = nullptr;
    m_mainCards.clear();
    m_closeCards.clear();
    m_placeholder = nullptr;
    m_closeHeading = nullptr;

    // The hint stands alone only when nothing is on its way. With no picks yet but some pending,
    // the code goes on and shows the heading and the placeholder.
    if (shown.picks.isEmpty() && !shown.pending) {
        m_empty = new OVLabel(QStringLiteral("Answer in the chat and the picks show here."), OVFonts::sans(12),
                              OVPalette::buyerMuted());
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_body = m_empty;
        m_layout->addWidget(m_body);
        return;
    }

    const BuyerOverviewLists lists = overviewLists(shown.picks);
    auto* content = new QWidget();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(28, 22, 28, 32);
    // Each section adds its own gap in front of it, so a section that is left out leaves no empty
    // space behind.
    stack->setSpacing(0);
    stack->addWidget(headingBlock(shown));
    if (lists.pick) {
        stack->addSpacing(18);
        m_wide = new BuyerOverviewWideCard(m_model, *lists.pick, shown.highlighted == lists.pick->id());
        stack->addWidget(m_wide);
    }
    // Pending picks call for a grid even when there is no second pick, to hold the placeholder.
    if (!lists.rest.isEmpty() || shown.pending) {
        stack->addSpacing(14);
        stack->addWidget(grid(lists.rest, shown.pending, m_mainCards, shown.highlighted));
    }
    if (lists.closeSection) {
        stack->addSpacing(28);
        auto* heading = new QHBoxLayout();
        heading->setSpacing(12);
        m_closeHeading = new BuyerMonoLabel(QStringLiteral("Closest matches"), 10, OVPalette::accent());
        heading->addWidget(m_closeHeading, 0, Qt::AlignBaseline);
        heading->addWidget(new OVLabel(QStringLiteral("Not exactly what you asked for. Each says what it lacks."),
                                       OVFonts::sans(12), OVPalette::buyerMuted()),
                           0, Qt::AlignBaseline);
        heading->addStretch();
        stack->addLayout(heading);
        stack->addSpacing(12);
        // Only the first grid can get the placeholder, so m_placeholder never has to stand for two
        // widgets.
        stack->addWidget(grid(lists.close, false, m_closeCards, shown.highlighted));
    }
    stack->addStretch();

    m_body = buyerScrollArea(content);
    m_layout->addWidget(m_body);
}

QWidget* BuyerOverviewView::headingBlock(const Shown& shown)
{
    auto* block = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(block), 6);
    m_heading = new OVLabel(overviewHeading(shown.picks.size()),
                            OVFonts::face(QStringLiteral("InstrumentSerif-Italic"), 34), OVPalette::ink());
    stack->addWidget(m_heading);
    // Near matches count as shown here, so they are not among those the line calls set aside.
    if (const std::optional<QString> line = setAsideLine(shown.rankedCount, shown.picks.size())) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        m_setAside = new OVLabel(*line, OVFonts::sans(12), OVPalette::buyerMuted());
        row->addWidget(m_setAside);
        auto* why = new OVButton(QStringLiteral("why"),
                                 OVButtonStyle::text(OVPalette::ink()).withFont(OVFonts::sansSpec(12)));
        QFont underlined = why->font();
        underlined.setUnderline(true);
        why->setFont(underlined);
        // The reasons are not kept on this screen: the click sends a fixed question through the
        // model.
        connect(why, &QAbstractButton::clicked, this, [this] {
            if (m_model)
                m_model->send(kWhyQuestion);
        });
        m_why = why;
        row->addWidget(why);
        row->addStretch();
        stack->addLayout(row);
    }
    return block;
}

QWidget* BuyerOverviewView::grid(const QList<CommerceBuyerPick>& picks, bool placeholder,
                                 QList<BuyerOverviewSmallCard*>& cards, const std::optional<QString>& highlighted)
{
    constexpr int kColumns = 3;
    auto* box = new QWidget();
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    for (int column = 0; column < kColumns; ++column) {
        // All three columns get the same share even when fewer are filled, so a lone card does not
        // stretch over the whole row. With 628 pixels and three cards, two gaps of 14 leave 600,
        // or 200 for each.
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    int cell = 0;
    for (const CommerceBuyerPick& pick : picks) {
        auto* card = new BuyerOverviewSmallCard(m_model, pick, highlighted == pick.id());
        // Adds to the caller's list without clearing it; rebuild() has emptied both lists
        // beforehand.
        cards << card;
        // Fills row by row: the fifth pick is cell 4, which gives row 4 / 3 = 1 and column 4 % 3 =
        // 1.
        grid->addWidget(card, cell / kColumns, cell % kColumns, Qt::AlignTop);
        ++cell;
    }
    if (placeholder) {
        m_placeholder = new BuyerOverviewPlaceholder();
        // Takes the cell after the last card. After five cards that is cell 5, in row 1 and column
        // 2; with no cards it is the first cell.
        grid->addWidget(m_placeholder, cell / kColumns, cell % kColumns, Qt::AlignTop);
    }
    return box;
}

} // namespace orvane
