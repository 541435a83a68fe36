/*
 * Lays the buy confirmation over the window and keeps it in step with the model. Each model change
 * enters through modelChanged(), which swaps the purchase row at once and then asks for a refresh
 * of the texts. followPurchase() finds the row's purchase by the pick's id, so refresh() takes a
 * newer pick only when its id is the same. Closing goes the other way: the cross and the backdrop
 * both call closeSheet(), which clears the sheet id in the model.
 */
#include "buyer/BuyerBuySheet.h"

#include "buyer/BuyerDateText.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerPurchaseLabel.h"
#include "buyer/BuyerTextRuns.h"
#include "checkout/PurchaseBlockView.h"
#include "uikit/DefaultAction.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolImage.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {
constexpr qreal kBackdropOpacity = 0.45;
constexpr int kCloseSize = 30;
constexpr qreal kCrossSize = 11;
} // namespace

std::optional<QString> buySheetCheckedLine(const BuyerSurfaceModel& model, const CommerceBuyerPick& pick,
                                           const QDateTime& now)
{
    // A pick without a detail, or without a product, hands over an empty value for that source;
    // the line is dropped when pricesCheckedText() makes nothing of the two.
    const auto detail = model.details().constFind(pick.id());
    const std::optional<QString> checkedAt = detail != model.details().cend() ? detail->offersCheckedAt
                                                                              : std::optional<QString>();
    const std::optional<qint64> millis = pick.product ? pick.product->checkedAt : std::nullopt;
    const std::optional<QString> checked = pricesCheckedText(checkedAt, millis, now);
    if (!checked)
        return std::nullopt;
    return *checked + QStringLiteral(". I check again before paying.");
}

// --- Close button ---

BuyerSheetCloseButton::BuyerSheetCloseButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(kCloseSize, kCloseSize);
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the cross, but a click on it does not take the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

bool BuyerSheetCloseButton::hitButton(const QPoint& pos) const
{
    const QPointF centre = QRectF(rect()).center();
    // Half a pixel is added to measure from the pixel's middle. In the 30 frame, pixel (0, 0) lies
    // 14.5 off on both axes: 420.5 is more than 225, so the corner misses. Pixel (0, 15) gives
    // 210.5 and hits.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (kCloseSize / 2.0) * (kCloseSize / 2.0);
}

void BuyerSheetCloseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    QPixmap cross = symbolPixmap(QStringLiteral("xmark"), OVPalette::buyerMuted().color(), kCrossSize, ratio);
    // The pixmap is measured in device pixels; dividing by its ratio gives the logical size that
    // centres it on any screen.
    const QSizeF size = QSizeF(cross.size()) / cross.devicePixelRatio();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), cross);
}

// --- Card ---

BuyerBuySheetCard::BuyerBuySheetCard(QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.25 * 255)));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

// An ignored press would travel up to the sheet, whose own handler takes a left press for a
// backdrop click and closes.
void BuyerBuySheetCard::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void BuyerBuySheetCard::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void BuyerBuySheetCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, QRectF(rect()), kRadius, OVPalette::panel().color(), OVPalette::buyerRule().color());
}

// --- Sheet ---

BuyerBuySheet::BuyerBuySheet(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
    , m_card(new BuyerBuySheetCard(this))
{
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(24, 24, 24, 24);
    m_cardLayout->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(4);
    heading->addWidget(new BuyerMonoLabel(QStringLiteral("Buy"), 10, OVPalette::buyerMuted()), 0, Qt::AlignLeft);
    m_title = buyerParagraph(shownTitle(pick), OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 30),
                             OVPalette::ink(), 0, 2);
    heading->addWidget(m_title);
    m_checked = new OVLabel(QString(), OVFonts::sans(11), OVPalette::buyerMuted());
    m_checked->setWordWrap(true);
    m_checked->hide();
    heading->addWidget(m_checked);
    header->addLayout(heading, 1);
    m_close = new BuyerSheetCloseButton();
    connect(m_close, &QAbstractButton::clicked, this, &BuyerBuySheet::closeSheet);
    header->addWidget(m_close, 0, Qt::AlignTop);
    m_cardLayout->addLayout(header);

    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(16, 16, 16, 16);
    centre->addWidget(m_card, 0, Qt::AlignCenter);

    // Return presses the purchase's default action while the keyboard is in the sheet.
    bindDefaultActionKeys(*this, Qt::WidgetWithChildrenShortcut);

    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerBuySheet::modelChanged);
    // Fills the purchase row and the texts directly, so the sheet is complete before the first
    // change signal arrives.
    followPurchase();
    refresh();
}

void BuyerBuySheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard moves into the sheet with it: Tab then walks the sheet's controls, not the window under it.
    if (QWidget* focused = QApplication::focusWidget(); !focused || !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
}

bool BuyerBuySheet::focusNextPrevChild(bool next)
{
    // The window under the sheet is dimmed and out of reach: Tab goes round the sheet's own controls.
    QList<QWidget*> controls;
    // The focus chain runs through the whole window and back to the sheet, so the walk ends at the
    // sheet itself and keeps only its visible, enabled descendants that accept Tab.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus))
            controls.append(widget);
    }
    // True tells Qt that the key was handled; false would let the focus move on outside the sheet.
    if (controls.isEmpty())
        return true;
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
    const qsizetype count = controls.size();
    // Adding count - 1 is a step back without a negative index: with three controls, back from 0
    // gives (0 + 2) % 3 = 2, and forward from 2 gives 0. When none of them has the focus, the walk
    // starts at the first or last one.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void BuyerBuySheet::closeSheet()
{
    if (m_model)
        m_model->setBuySheetPickID(std::nullopt);
}

void BuyerBuySheet::modelChanged()
{
    // At once: a purchase the model replaced may be deleted before a later turn.
    followPurchase();
    // The texts can wait, because refresh() reads the model afresh when it runs.
    m_refresh.request();
}

void BuyerBuySheet::followPurchase()
{
    BuyerPurchase* purchase = m_model ? m_model->purchases().value(m_pick.id()) : nullptr;
    // With a purchase, the row stays if it already shows that same object; without one, it stays
    // if it already shows the label. Empty content is filled in either case.
    if (m_content && (purchase ? purchase == m_shownPurchase : m_showsLabel))
        return;
    if (m_content) {
        m_content->hide();
        // The block reads its purchase until it goes: it goes first, now.
        delete m_content.data();
    }
    m_shownPurchase = purchase;
    m_showsLabel = !purchase;
    if (purchase) {
        // The block holds on to the purchase it is given, so it must not outlive it; the
        // connection below sees to that. `block` is also the connection's context, so a block
        // deleted earlier drops the handler with it.
        auto* block = new PurchaseBlockView(*purchase, purchase->block(), m_model->prepareTracker());
        // A purchase deleted under us takes its block with it.
        connect(purchase, &QObject::destroyed, block, [this, block] {
            // Clearing m_content makes the next followPurchase() build a new row even if the
            // purchase is again none.
            if (m_content == block) {
                m_content = nullptr;
                m_shownPurchase = nullptr;
            }
            delete block;
        });
        m_content = block;
    } else {
        m_content = new BuyerPurchaseLabel(m_pick);
    }
    // A deleted widget leaves its layout by itself, so the new content lands below the header
    // again.
    m_cardLayout->addWidget(m_content);
}

void BuyerBuySheet::refresh()
{
    if (!m_model)
        return;
    // The model may already have no sheet pick, or one with another id; the sheet then keeps
    // showing its own.
    if (const std::optional<CommerceBuyerPick> fresh = m_model->buySheetPick(); fresh && fresh->id() == m_pick.id())
        m_pick = *fresh;
    m_title->setText(shownTitle(m_pick));
    const std::optional<QString> checked = buySheetCheckedLine(*m_model, m_pick, m_model->now());
    m_checked->setText(checked.value_or(QString()));
    m_checked->setVisible(checked.has_value());
    if (m_showsLabel)
        if (auto* label = qobject_cast<BuyerPurchaseLabel*>(m_content.data()))
            label->setPick(m_pick);
    // If the block went with its purchase after modelChanged() ran, the row is empty by now and is
    // filled here.
    followPurchase();
}

void BuyerBuySheet::mousePressEvent(QMouseEvent* event)
{
    // Clicks inside the card stop there; this one is on the backdrop. It closes the sheet and nothing else: a buy
    // button of the window under the dimmed backdrop is not pressed through it. Once closing, the sheet takes no
    // clicks, so the next one reaches the window.
    if (event->button() == Qt::LeftButton) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        closeSheet();
    }
    // Other buttons do not close the sheet, but their presses are kept from the parent as well.
    event->accept();
}

void BuyerBuySheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), withOpacity(Qt::black, kBackdropOpacity));
}

} // namespace orvane
