/*
 * Puts a pick aside by way of a button and the popover it opens. A click on the button flips the
 * open state, and each opening builds a new popover whose signals lead back to the button. An
 * answer closes the popover first and then goes to the model, either as a reason or as the start
 * of a sentence in the chat input. The model is held weakly, so each use checks that it still
 * exists.
 */
#include "buyer/BuyerNotThisButton.h"

#include "buyer/BuyerCapsuleButton.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

QList<BuyerNotThisChoice> notThisReasons(const CommerceBuyerPick& pick)
{
    // The order here is the order of the pills. A pick with no product, or with a missing or empty
    // brand, gives two choices; a brand makes it three.
    QList<BuyerNotThisChoice> choices{{QStringLiteral("Too pricey"), NotThisReason::price}};
    if (pick.product && pick.product->brand && !pick.product->brand->isEmpty())
        choices.append({QStringLiteral("Not ") + *pick.product->brand, NotThisReason::brand});
    choices.append({QStringLiteral("Just not this one"), NotThisReason::skip});
    return choices;
}

QString somethingElseInput(const CommerceBuyerPick& pick)
{
    return QStringLiteral("Not the ") + shownTitle(pick) + QStringLiteral(": ");
}

// --- Popover ---

BuyerNotThisPopover::BuyerNotThisPopover(const CommerceBuyerPick& pick, QWidget* anchor)
    : AnchoredPopup(anchor)
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* question = new OVLabel(QStringLiteral("What’s off? I’ll set it aside for this search."), OVFonts::sans(12),
                                 OVPalette::buyerSecondary());
    question->setWordWrap(true);
    stack->addWidget(question);

    auto* reasons = new QHBoxLayout();
    reasons->setSpacing(6);
    for (const BuyerNotThisChoice& choice : notThisReasons(pick)) {
        auto* pill = new BuyerCapsuleButton(BuyerCapsuleKind::pill, choice.text, 0);
        // Copied out because the list the loop walks is a temporary, gone by the time a pill is
        // clicked.
        const NotThisReason reason = choice.reason;
        connect(pill, &QAbstractButton::clicked, this, [this, reason] { emit reasonChosen(reason); });
        reasons->addWidget(pill);
    }
    reasons->addStretch();
    stack->addLayout(reasons);

    auto* other = new BuyerCapsuleButton(BuyerCapsuleKind::pill, QStringLiteral("Something else…"), 0);
    connect(other, &QAbstractButton::clicked, this, &BuyerNotThisPopover::somethingElseChosen);
    stack->addWidget(other, 0, Qt::AlignLeft);
}

void BuyerNotThisPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, QRectF(rect()), 10, OVPalette::field().color(), OVPalette::buyerRule().color());
}

// --- Button ---

BuyerNotThisButton::BuyerNotThisButton(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, qreal height,
                                       QWidget* parent)
    : BuyerOutlineButton(QStringLiteral("Not this"), height, nullptr, parent)
    , m_model(model)
    , m_pick(pick)
{
    setAccessibleDescription(QStringLiteral("Sets this pick aside for this search"));
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });
    if (m_model)
        connect(m_model, &BuyerSurfaceModel::changed, this, &BuyerNotThisButton::refresh);
    // The signal only tells of later changes, so a button made while a turn is being sent has to
    // read the state once here.
    refresh();
}

BuyerNotThisButton::~BuyerNotThisButton()
{
    if (m_popover) {
        // It has no say any more; leaving it would call a button that is gone.
        m_popover->disconnect(this);
        delete m_popover.data();
    }
}

void BuyerNotThisButton::refresh()
{
    setEnabled(!m_model || !m_model->isSending());
}

void BuyerNotThisButton::setOpen(bool open)
{
    // An answer and a dismissal can both ask to close. The state is set before the popover is
    // touched, so a second request, even one raised from within hide(), ends here.
    if (open == m_open)
        return;
    m_open = open;
    if (!open) {
        if (QPointer<BuyerNotThisPopover> popover = m_popover) {
            // Cleared before hiding, so popover() already gives none to whatever hide() sets off.
            m_popover = nullptr;
            popover->hide();
            // Deletion waits for the event loop because this call can come from a click on one of
            // the popover's own pills, which is still being handled.
            popover->deleteLater();
        }
        return;
    }
    // Its buttons stay usable while the button itself is disabled by a turn in flight.
    m_popover = new BuyerNotThisPopover(m_pick, this);
    connect(m_popover, &BuyerNotThisPopover::reasonChosen, this, &BuyerNotThisButton::choose);
    connect(m_popover, &BuyerNotThisPopover::somethingElseChosen, this, &BuyerNotThisButton::somethingElse);
    connect(m_popover, &AnchoredPopup::dismissed, this, [this] { setOpen(false); });
    m_popover->adjustSize();
    m_popover->popUp();
}

void BuyerNotThisButton::choose(NotThisReason reason)
{
    setOpen(false);
    // The model ignores a reason while a turn is in flight or the picks are not ready.
    if (m_model)
        m_model->notThis(m_pick, reason);
}

void BuyerNotThisButton::somethingElse()
{
    setOpen(false);
    if (!m_model)
        return;
    // The sentence is put in before the chat opens and takes the focus, so the user finds it ready
    // to finish.
    m_model->setInput(somethingElseInput(m_pick));
    m_model->setChatOpen(true);
    // A counter and not a flag: going from 4 to 5 makes each request differ from the one before,
    // even when nothing has reset it.
    m_model->setFocusRequest(m_model->focusRequest() + 1);
}

} // namespace orvane
