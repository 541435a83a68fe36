/*
 * Turns a pick into two texts, a short route label painted inside a capsule and a longer
 * explanation stacked below it. Both are worked out by static functions that take only the pick,
 * and setPick carries them to the two child widgets, in the constructor as well as on later
 * changes. The capsule keeps its text and derives its size hint, accessible name and painting from
 * it.
 */
#include "buyer/BuyerPurchaseLabel.h"

#include "buyer/BuyerFact.h"
#include "buyer/BuyerRouteText.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

constexpr qreal kPillPadding = 13;

// Empty both when the pick has no route and when its route names no mechanism.
std::optional<QString> mechanismOf(const CommerceBuyerPick& pick)
{
    return pick.route ? pick.route->mechanism : std::nullopt;
}

} // namespace

// The capsule with the route's label; it does not react to the pointer.
class BuyerPurchasePill : public QWidget {
public:
    explicit BuyerPurchasePill(QWidget* parent)
        : QWidget(parent)
    {
        setFont(OVFonts::sans(14, FontWeight::semibold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Colours are read from the palette on each paint, so a repaint is enough to follow an
        // appearance change.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

    void setText(const QString& text)
    {
        m_text = text;
        setAccessibleName(text);
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // Padding counts on both sides and fractions round up: a text 100.2 wide gives 126.2,
        // hence 127.
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 2 * kPillPadding)),
                     int(std::ceil(metrics.height() + 2 * kPillPadding)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r = rect();
        // A radius of half the height makes the ends full semicircles.
        paintShape(p, r, r.height() / 2, OVPalette::inkFill().color(), std::nullopt, true);
        p.setPen(OVPalette::onInkFill().color());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, withoutDirectionControls(m_text));
    }

private:
    QString m_text;
};

BuyerPurchaseLabel::BuyerPurchaseLabel(const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
    , m_pick(pick)
    , m_pill(new BuyerPurchasePill(this))
    , m_explanation(new OVParagraph(QString(), OVFonts::sans(11), OVPalette::buyerSecondary(), 3, this))
{
    auto* stack = bareLayout(new QVBoxLayout(this), 8);
    stack->addWidget(m_pill);
    stack->addWidget(m_explanation);
    setPick(pick);
}

QString BuyerPurchaseLabel::pillText(const CommerceBuyerPick& pick)
{
    return routeButtonLabel(mechanismOf(pick), shownStore(pick));
}

QString BuyerPurchaseLabel::explanationText(const CommerceBuyerPick& pick)
{
    QString store = shownStore(pick);
    // A missing or empty merchant name leaves the pill's store name in place.
    if (pick.product && pick.product->merchantName && !pick.product->merchantName->isEmpty())
        store = *pick.product->merchantName;
    return routeExplanation(mechanismOf(pick), store);
}

void BuyerPurchaseLabel::setPick(const CommerceBuyerPick& pick)
{
    m_pick = pick;
    m_pill->setText(pillText(pick));
    m_explanation->setText(explanationText(pick));
}

} // namespace orvane
