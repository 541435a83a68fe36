#include "buyer/BuyerBuySheet.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {
constexpr QSize kCard{420, 220};
}

BuyerBuySheet::BuyerBuySheet(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
{
    auto* card = new QWidget();
    card->setFixedSize(kCard);
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(24, 24, 24, 24);
    lines->setSpacing(10);
    lines->addWidget(new BuyerMonoLabel(QStringLiteral("Buy"), 10, OVPalette::buyerMuted()));
    auto* title = new OVLabel(shownTitle(pick), OVFonts::sans(15, FontWeight::semibold), OVPalette::ink());
    title->setWordWrap(true);
    lines->addWidget(title);
    lines->addStretch();
    auto* centre = new QVBoxLayout(this);
    centre->addWidget(card, 0, Qt::AlignCenter);
}

void BuyerBuySheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withOpacity(OVPalette::ink().color(), 0.18));
    const QRectF card(QPointF(width() - kCard.width(), height() - kCard.height()) / 2, QSizeF(kCard));
    paintShape(p, card, 14, OVPalette::panel().color(), OVPalette::buyerRule().color());
}

} // namespace orvane
