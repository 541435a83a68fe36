/*
 * Builds the large card for one pick: a clickable photo on the left and, beside it, the title with
 * its price, the facts, the reasons and the chips. The constructor lays all of this out once from
 * the pick and detail it is given, and no method here refills it later. A click on the photo opens
 * the pick through the model. The rounded look takes two layers: the card paints a translucent
 * fill beneath its children, and a frame widget kept on top of them covers the square corners and
 * draws the outline.
 */
#include "buyer/BuyerLeadCard.h"

#include "buyer/BuyerChipLabel.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerFactsRow.h"
#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerProductPhoto.h"
#include "buyer/BuyerReasonRows.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kBadgeInset = 12;
constexpr qreal kFillOpacity = 0.4;
constexpr qreal kBadgeOpacity = 0.85;

// The rating on a translucent badge fill of radius 6.
class RatingBadge : public OVLabel {
public:
    explicit RatingBadge(const QString& text)
        : OVLabel(text, OVFonts::sans(11), OVPalette::buyerMuted())
    {
        setContentsMargins(8, 4, 8, 4);
        // The badge lies over the photo button, so clicks on it have to pass through to the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter lives in its own block because it must end before the base class paints
            // the text: only one painter may be active on a widget at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(OVPalette::paper().color(), kBadgeOpacity));
            p.drawPath(continuousRoundedRect(QRectF(rect()), 6));
        }
        OVLabel::paintEvent(event);
    }
};

// Drawn over the card's content: the screen's ground outside the rounded corners, which clips the photo to
// them, and the outline.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget* card)
        : QWidget(card)
    {
        // The frame covers the whole card; without this it would take the clicks meant for the
        // photo.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()), BuyerLeadCard::kRadius);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        // Taking the rounded shape out of the full rectangle leaves just the four corner pieces.
        // They are painted in the paper colour, so the card looks rounded only on a ground of that
        // same colour.
        p.fillPath(outside.subtracted(shape), OVPalette::paper().color());
        paintShape(p, QRectF(rect()), BuyerLeadCard::kRadius, std::nullopt, OVPalette::buyerRule().color());
    }
};

// Wraps a layout in a widget, so that it can be given an alignment or a size policy as one item.
// The box has no parent until the caller adds it to a layout that belongs to a widget.
QWidget* column(QLayout* layout)
{
    auto* box = new QWidget();
    box->setLayout(layout);
    return box;
}

} // namespace

// --- Photo column ---

BuyerLeadPhoto::BuyerLeadPhoto(const CommerceBuyerPick& pick, QWidget* parent)
    : QAbstractButton(parent)
    , m_photo(new BuyerProductPhoto(pick.product ? pick.product->imageUrl : std::nullopt, photoCaption(pick), this))
{
    // The width is fixed and the height expands, so the photo fills the card from top to bottom
    // and the details take the remaining width.
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setToolTip(QStringLiteral("See the details"));
    setAccessibleName(shownTitle(pick));
    setCursor(Qt::PointingHandCursor);
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const std::optional<QString> rating = ratingText(pick)) {
        // Qt 6.4 cannot switch the font to tabular figures; the rating keeps the default ones.
        m_badge = new RatingBadge(*rating);
        // As a child of the button, the badge is shown and deleted with it. A pick without a
        // rating gets no badge, hence the check in resizeEvent.
        m_badge->setParent(this);
    }
}

// QAbstractButton leaves this method pure virtual, so it must be overridden even with nothing to
// draw.
void BuyerLeadPhoto::paintEvent(QPaintEvent*)
{
    // The photo draws itself.
}

void BuyerLeadPhoto::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_photo->setGeometry(rect());
    if (m_badge) {
        // The badge takes its own size first, because its position depends on its height: in a
        // button 300 high, a badge of 22 sits at y = 300 - 12 - 22 = 266.
        m_badge->adjustSize();
        m_badge->move(kBadgeInset, height() - kBadgeInset - m_badge->height());
        m_badge->raise();
    }
}

// --- Card ---

BuyerLeadCard::BuyerLeadCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick,
                             const std::optional<BuyerPickDetail>& detail, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
    , m_photo(new BuyerLeadPhoto(pick))
{
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    connect(m_photo, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->open(m_pick);
    });

    auto* details = new QVBoxLayout();
    details->setContentsMargins(30, 22, 30, 22);
    details->setSpacing(14);
    details->addWidget(titleRow());

    // The facts and the offer note sit in a block of their own, 8 apart, closer than the 14
    // between the other parts of the column.
    auto* factsBlock = bareLayout(new QVBoxLayout(), 8);
    factsBlock->addWidget(new BuyerFactsRow(facts(pick)));
    if (const std::optional<QString> note = offerNote(pick)) {
        auto* line = new OVLabel(*note, OVFonts::sans(12), OVPalette::accent());
        line->setWordWrap(true);
        factsBlock->addWidget(line);
    }
    details->addLayout(factsBlock);
    details->addWidget(new BuyerReasonRows(model, pick.reasons.value_or(QList<CommerceBuyerPickReason>{}),
                                           QStringLiteral("Why it’s you")));

    const QList<BuyerChip> chipList = chipTexts(pick, detail);
    if (!chipList.isEmpty()) {
        auto* chips = new QHBoxLayout();
        chips->setSpacing(6);
        for (const BuyerChip& chip : chipList)
            chips->addWidget(
                new BuyerChipLabel(chip.text, chip.warning ? OVPalette::accent() : OVPalette::buyerSecondary()));
        // The stretch takes the spare width, so the chips stay together at the left.
        chips->addStretch();
        details->addLayout(chips);
    }
    // Spare height collects here when the card is taller than its content, which keeps the blocks
    // above at the top.
    details->addStretch();

    // Installing the row on the card makes the photo, created without a parent, a child of the
    // card.
    auto* row = bareLayout(new QHBoxLayout(this), 0);
    row->addWidget(m_photo);
    row->addWidget(column(details), 1);
    // Created after the row is filled and left out of the layout, so it lies above the other
    // children; resizeEvent has to size it.
    m_frame = new CardFrame(this);
}

void BuyerLeadCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_frame->setGeometry(rect());
    m_frame->raise();
}

QWidget* BuyerLeadCard::titleRow()
{
    auto* titles = bareLayout(new QVBoxLayout(), 2);
    titles->addWidget(new OVLabel(QStringLiteral("Get the"),
                                  OVFonts::face(QStringLiteral("InstrumentSerif-Italic"), 20),
                                  OVPalette::buyerMuted()));
    const QString title = shownTitle(m_pick);
    m_title = buyerParagraph(title, OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), leadTitleSize(title)),
                             OVPalette::ink(), 0, 2);
    titles->addWidget(m_title);

    auto* row = bareLayout(new QHBoxLayout(), 18);
    // Only the titles stretch: they get the width the price leaves, or the whole row when there is
    // no price.
    row->addWidget(column(titles), 1, Qt::AlignTop);
    if (QWidget* price = priceColumn())
        row->addWidget(price, 0, Qt::AlignTop);
    return column(row);
}

// Returns null when the pick has no headline price, and titleRow then adds nothing beside the
// title.
QWidget* BuyerLeadCard::priceColumn()
{
    const std::optional<BuyerHeadlinePrice> price = headlinePrice(m_pick);
    if (!price)
        return nullptr;
    auto* lines = bareLayout(new QVBoxLayout(), 3);
    lines->addWidget(new OVLabel(price->price, OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 40),
                                 OVPalette::ink()),
                     0, Qt::AlignRight);
    if (!price->qualifier.isEmpty())
        lines->addWidget(new OVLabel(price->qualifier, OVFonts::sans(10), OVPalette::buyerMuted()), 0, Qt::AlignRight);
    // An unset flag counts as not over the usual band, so the line appears only when the pick says
    // so.
    if (m_pick.overUsualBand.value_or(false))
        lines->addWidget(new OVLabel(QStringLiteral("over your usual"), OVFonts::sans(10), OVPalette::accent()), 0,
                         Qt::AlignRight);
    m_price = column(lines);
    // Never squeezed: the title gives way.
    m_price->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return m_price;
}

// Searches the card's whole widget tree, and gives an empty list when no chips were made.
QList<BuyerChipLabel*> BuyerLeadCard::chips() const
{
    return findChildren<BuyerChipLabel*>();
}

// Qt paints a parent before its children, so this fill ends up behind the content. It uses the
// same radius as the frame, so that the fill and the outline follow one edge.
void BuyerLeadCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(OVPalette::panel().color(), kFillOpacity));
    p.drawPath(continuousRoundedRect(QRectF(rect()), kRadius));
}

} // namespace orvane
