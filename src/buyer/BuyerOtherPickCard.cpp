/*
 * Builds a compact card for an alternative pick and passes its two actions to the model. The
 * constructor lays out all rows once, leaving out those the pick has no data for, and nothing
 * refreshes them later. A changed pick or a new lead therefore needs a new card. The card keeps
 * its own copy of the pick for the clicks and holds the model weakly.
 */
#include "buyer/BuyerOtherPickCard.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

BuyerOtherPickCard::BuyerOtherPickCard(BuyerSurfaceModel* model, const CommerceBuyerPick& pick,
                                       const std::optional<CommerceBuyerPick>& lead, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
{
    // The width comes from the surrounding layout alone, so a long title cannot widen the card;
    // the height never goes below what the rows ask for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 14, 16, 14);
    stack->setSpacing(5);
    if (pick.tag && !pick.tag->isEmpty())
        stack->addWidget(new BuyerMonoLabel(*pick.tag, 9, OVPalette::accent()), 0, Qt::AlignLeft);
    m_title = buyerParagraph(shownTitle(pick), OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 21),
                             OVPalette::ink(), 0, 2);
    stack->addWidget(m_title);
    if (const std::optional<BuyerHeadlinePrice> price = headlinePrice(pick))
        stack->addWidget(new OVLabel(price->price, OVFonts::sans(12), OVPalette::ink()), 0, Qt::AlignLeft);
    // The lead serves only this comparison and is not stored.
    if (const std::optional<QString> tradeOff = tradeOffLine(pick, lead))
        stack->addWidget(buyerParagraph(*tradeOff, OVFonts::sans(12), OVPalette::buyerMuted(), 2));

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 6, 0, 0);
    actions->setSpacing(8);
    m_choose = new BuyerOutlineButton(QStringLiteral("Choose this"), 30, [this] {
        // Uses the copy in m_pick, as the constructor's reference may be gone by the time of a
        // click.
        if (m_model)
            m_model->makeLead(m_pick);
    });
    actions->addWidget(m_choose);
    m_details = new OVButton(QStringLiteral("Details"),
                             OVButtonStyle::text(OVPalette::buyerMuted()).withFont(OVFonts::sansSpec(11)));
    // Starts from the font the style has given the button, so the underline keeps its face and
    // size.
    QFont underlined = m_details->font();
    underlined.setUnderline(true);
    m_details->setFont(underlined);
    connect(m_details, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->open(m_pick);
    });
    actions->addWidget(m_details);
    actions->addStretch();
    stack->addLayout(actions);
}

void BuyerOtherPickCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, QRectF(rect()), kRadius, std::nullopt, OVPalette::buyerRule().color());
}

} // namespace orvane
