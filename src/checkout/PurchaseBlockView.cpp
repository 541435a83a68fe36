/*
 * Draws the checkout block for one purchase and turns presses into calls on the purchase or its
 * model. A change signal asks for a refresh, which reads a fresh snapshot into m_facts, picks one
 * section from it and builds that section's widgets from the same snapshot. Apart from two
 * sections that stay up while they remain chosen, widgets are thrown away and built anew, so
 * nothing that must last may live in them. Control runs in a loop: a press changes the purchase or
 * the model, their signal schedules the next refresh, and that refresh shows the result.
 */
#include "checkout/PurchaseBlockView.h"

#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPillButton.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerRouteText.h"
#include "checkout/PurchaseBlockActionCards.h"
#include "checkout/PurchaseBlockModel.h"
#include "checkout/PurchaseBlockPieces.h"
#include "commerce/CommercePrepareTracker.h"
#include "purchases/PurchaseProgressStripView.h"
#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"
#include "uikit/RebuildFocus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Gives back the widget and, through the second argument, its vertical layout, so the caller can
// fill it. The widget owns the layout; with a null parent the caller would own the widget.
QWidget* column(int spacing, QVBoxLayout** layout, QWidget* parent = nullptr)
{
    auto* widget = new QWidget(parent);
    auto* box = bareLayout(new QVBoxLayout(widget), spacing);
    *layout = box;
    return widget;
}

// The switch has no default, so a compiler can warn when a new tone is not handled. The body tone
// and an unlisted value both end at the secondary colour.
const OVColor& toneColor(CaptionTone tone)
{
    switch (tone) {
    case CaptionTone::accent:
        return OVPalette::accent();
    case CaptionTone::muted:
        return OVPalette::buyerMuted();
    case CaptionTone::body:
        break;
    }
    return OVPalette::buyerSecondary();
}

// A full-width plain button whose label is a small stack of texts.
class RouteRowButton : public QAbstractButton {
public:
    // The title is also set as the button's text, which paintEvent never draws. It is there for
    // accessibility and for code that asks the button for its text; the visible title is a child
    // label.
    RouteRowButton(const QString& title, const QString& explanation, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 8, 0, 8);
        box->setSpacing(2);
        for (QWidget* label :
             {static_cast<QWidget*>(new OVLabel(title, blockFont(12, FontWeight::semibold), OVPalette::ink(), this)),
              static_cast<QWidget*>(blockCaption(explanation, OVPalette::buyerMuted(), this))}) {
            // The labels cover most of the row. Letting the mouse through them makes a press on
            // the text reach the button itself.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->addWidget(label);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // The height is asked of the label stack for the given width, so a label that wraps in a
    // narrow row can make the row taller.
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    // Paints only the pressed background. The labels are child widgets and paint after it, so the
    // fill never covers the text.
    void paintEvent(QPaintEvent*) override
    {
        if (!isDown())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), OVPalette::chip().color());
    }
};

} // namespace

// --- The pay-with choice ---

PayWithChoiceButton::PayWithChoiceButton(const QString& text, bool selected, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    // Must come before setChecked, which Qt ignores on a button that is not checkable.
    setCheckable(true);
    setChecked(selected);
    // The weight is fixed here from the selected flag. It stays right because a click does not
    // flip the checked state; a new selection arrives as a newly built button.
    setFont(blockFont(12, selected ? FontWeight::semibold : FontWeight::regular));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Leaves 12 pixels on either side of the text and 6 above and below. Text 40 wide in a font 14
// high gives 64 by 26.
QSize PayWithChoiceButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 12};
}

// Only the capsule takes presses, not the corners of its rectangle. At 100 by 26 the radius is 13,
// and the point (1, 1) lies about 17 from the corner's centre at (13, 13), so it misses.
bool PayWithChoiceButton::hitButton(const QPoint& pos) const
{
    const QRectF area(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    return capsule.contains(pos);
}

void PayWithChoiceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const bool chosen = isChecked();
    const qreal stroke = chosen ? 1.5 : 1;
    // A pen is centred on its path, so the path moves in by half the stroke to keep the outline
    // inside the widget. The chosen stroke of 1.5 moves it in by 0.75 on each side.
    const QRectF area = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    const qreal radius = area.height() / 2;
    // The pressed fill goes first and without a pen, so the outline and the text land on top of
    // it.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OVPalette::chip().color());
        painter.drawRoundedRect(area, radius, radius);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(chosen ? OVPalette::ink().color() : OVPalette::buyerRule().color(), stroke));
    painter.drawRoundedRect(area, radius, radius);
    painter.setFont(font());
    painter.setPen(chosen ? OVPalette::ink().color() : OVPalette::buyerMuted().color());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// --- The view ---

PurchaseBlockView::PurchaseBlockView(BuyerPurchase& purchase, PurchaseBlockModel& block,
                                     CommercePrepareTracker& prepares, QWidget* parent)
    : QWidget(parent)
    , m_purchase(purchase)
    , m_block(block)
    , m_prepares(prepares)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    connect(&purchase, &BuyerPurchase::changed, this, &PurchaseBlockView::scheduleRefresh);
    connect(&block, &PurchaseBlockModel::changed, this, &PurchaseBlockView::scheduleRefresh);
    connect(&prepares, &CommercePrepareTracker::countsChanged, this, &PurchaseBlockView::scheduleRefresh);
    // Called directly rather than scheduled, so the view already has its section and valid facts
    // when the constructor returns.
    refresh();
}

// The delay also protects the controls. A press can change the purchase while the button's clicked
// signal is still running, and refreshing at that point would delete that very button.
void PurchaseBlockView::scheduleRefresh()
{
    m_refreshTurn.request();
}

void PurchaseBlockView::refresh()
{
    ++m_refreshes;
    // One read serves the whole pass, so the section, its controls and the offer below agree with
    // one another even where they test different facts.
    m_facts = PurchaseBlockFacts::read(m_purchase, m_block, m_prepares);
    const PurchaseBlockSection next = chooseSection(m_facts);
    // Cards are rebuilt on every change of the purchase: the keyboard keeps its place on the control the user was on,
    // or goes on to the new section's default action.
    const auto* pill = qobject_cast<BuyerPillButton*>(QApplication::focusWidget());
    // Has to be made before the deletes below, while the focused control still exists; land() runs
    // last, once the new controls are in place. The flag is true only if the focused widget is a
    // pill that currently shows its focus ring.
    const RebuildFocus focus(*this, pill && pill->showsFocusRing());
    // The set-up and the progress strip follow the objects themselves; rebuilding them would lose typed text.
    const bool keeps = m_sectionWidget && next == m_section
                       && (next == PurchaseBlockSection::purchaseSetup || next == PurchaseBlockSection::progressStrip);
    // Set after the comparison with the old section above and before buildSection(), which
    // switches on it.
    m_section = next;
    if (!keeps) {
        // On the first pass the pointer is null and the delete does nothing. Deleting the section
        // takes its child controls and their connections with it, and Qt drops it from the layout.
        delete m_sectionWidget;
        m_sectionWidget = buildSection();
        // Index 0 keeps the section above an offer that is still in the layout from the last pass.
        m_layout->insertWidget(0, m_sectionWidget);
    }
    // The offer is rebuilt even when the section is kept, since its note depends on the current
    // facts. Without canRetry the guarded pointer simply stays null.
    delete m_offer;
    if (m_facts.canRetry) {
        m_offer = payYourselfOffer();
        m_layout->addWidget(m_offer);
    }
    // Tells the parent layout that the size hint may have changed with the new contents.
    updateGeometry();
    focus.land();
}

// Checks canRetry() again because the button may be pressed after the purchase has moved on but
// before the refresh removes the offer. The order matters: the route is worked out from the
// purchase as it stood before reset(), and the override is set after the reset and before the page
// is opened.
void PurchaseBlockView::payYourself(BuyerPurchase& purchase)
{
    if (!purchase.canRetry())
        return;
    const QString route = payYourselfMechanism(purchase.routeMechanisms());
    purchase.reset();
    purchase.setOverride(route);
    purchase.openStorePage(false);
}

// Builds the widget for m_section and leaves placing it to refresh(). The main panel is also the
// fallback for a value the switch does not list.
QWidget* PurchaseBlockView::buildSection()
{
    switch (m_section) {
    case PurchaseBlockSection::signInAgain:
        return signInAgainCard();
    case PurchaseBlockSection::purchaseSetup:
        return new PurchaseSetupView(m_block, this);
    case PurchaseBlockSection::progressStrip:
        return new PurchaseProgressStripView(m_purchase, this);
    case PurchaseBlockSection::orderedCard:
        return orderedCard();
    case PurchaseBlockSection::openedInBrowser:
        // If no opened link is recorded, the section gets an empty message.
        return openedInBrowserSection(m_facts.linkOpened.value_or(QString()));
    case PurchaseBlockSection::gettingReady:
        return gettingReadyRow();
    case PurchaseBlockSection::executorStart:
        return executorStartCard();
    case PurchaseBlockSection::linkApproval:
        return linkApprovalCard();
    case PurchaseBlockSection::mainPanel:
        break;
    }
    return mainPanel();
}

QWidget* PurchaseBlockView::gettingReadyRow()
{
    auto* row = new QWidget(this);
    auto* box = bareLayout(new QHBoxLayout(row), 8);
    box->addWidget(new OVSpinner(OVSpinner::kSmallSize, row), 0, Qt::AlignVCenter);
    box->addWidget(new OVLabel(QStringLiteral("Getting this one ready…"), blockFont(12), OVPalette::buyerMuted(), row),
                   0, Qt::AlignVCenter);
    // The stretch takes the spare width, keeping the spinner and text together at the left.
    box->addStretch(1);
    return row;
}

// The helper rows are created with the view as parent, but adding them to this layout moves them
// under the panel. Deleting the panel therefore deletes them too.
QWidget* PurchaseBlockView::mainPanel()
{
    QVBoxLayout* box = nullptr;
    QWidget* panel = column(8, &box, this);
    // Everything the route button's press holds the store's terms against, drawn above it.
    box->addWidget(ActionCards::summaryRowsWidget(shownPurchaseRows(m_facts.drawn), panel));
    if (!payWithChoices(m_facts).isEmpty())
        box->addWidget(payWithSection());
    box->addWidget(routeButton());
    const RouteCaption caption = routeCaption(m_facts);
    box->addWidget(blockCaption(caption.text, toneColor(caption.tone), panel));
    if (m_facts.affiliateDisclosure) {
        auto* disclosure = new OVLabel(*m_facts.affiliateDisclosure, blockFont(10), OVPalette::buyerMuted(), panel);
        disclosure->setWordWrap(true);
        box->addWidget(disclosure);
    }
    if (showsSpendingLimit(m_facts))
        box->addWidget(spendingLimitRow());
    // A note that is present but empty is skipped as well, or it would leave a blank caption and
    // extra spacing.
    if (m_facts.storeNote && !m_facts.storeNote->isEmpty())
        box->addWidget(blockCaption(*m_facts.storeNote, OVPalette::buyerMuted(), panel));
    if (const std::optional<QString> hold = holdMessage(m_facts)) {
        auto* label = new OVLabel(*hold, blockFont(11), OVPalette::accent(), panel);
        label->setWordWrap(true);
        box->addWidget(label);
    }
    if (!m_facts.routeOptions.isEmpty())
        box->addWidget(otherWays());
    return panel;
}

QWidget* PurchaseBlockView::payWithSection()
{
    QVBoxLayout* box = nullptr;
    QWidget* section = column(6, &box, this);
    box->addWidget(blockSectionLabel(QStringLiteral("Pay with"), OVPalette::buyerMuted(), section));
    auto* row = new QWidget(section);
    auto* buttons = bareLayout(new QHBoxLayout(row), 8);
    const bool disabled = choicesDisabled(m_facts);
    // Equal stretch shares the row's width evenly among the choices. The mechanism is copied into
    // the handler because the loop variable does not outlive its pass.
    for (const PayWithChoice& choice : payWithChoices(m_facts)) {
        auto* button = new PayWithChoiceButton(choice.label, choice.selected, row);
        button->setEnabled(!disabled);
        BuyerPurchase* purchase = &m_purchase;
        connect(button, &QAbstractButton::clicked, this,
                [purchase, mechanism = choice.mechanism] { purchase->chooseRoute(mechanism); });
        buttons->addWidget(button, 1, Qt::AlignVCenter);
    }
    box->addWidget(row);
    return section;
}

QWidget* PurchaseBlockView::routeButton()
{
    // The first flag is the reverse of canRetry. When the offer is shown below, its button gets
    // true and this one false, so the two never both have it.
    const BuyerPillButtonStyle style{!m_facts.canRetry, 14, 13};
    auto* button = new BuyerPillButton(routeButtonLabel(m_facts.mechanism, m_facts.storeDomain), style, this);
    button->setObjectName(QStringLiteral("routeButton"));
    // Marks the control that refresh() can move the keyboard focus to when the one the user was on
    // is gone.
    markDefaultAction(*button);
    button->setEnabled(routeButtonHold(m_facts) == RouteButtonHold::none);
    if (m_facts.isPreparingCheckout)
        addPillSpinner(button, 8, OVPalette::onInkFill());
    // The handler holds its own copy of the drawn state. Reading m_facts at press time instead
    // could pass on values from a later refresh.
    BuyerPurchase* purchase = &m_purchase;
    // The press keeps the purchase as this panel drew it.
    connect(button, &QAbstractButton::clicked, this, [purchase, drawn = m_facts.drawn] { purchase->press(drawn); });
    return button;
}

QWidget* PurchaseBlockView::spendingLimitRow()
{
    // Both step handlers keep the estimate of this refresh, or 0 when there is none. The first
    // handler steps by -10 and the second by +10.
    const double estimate = estimatedPrice(m_facts).value_or(0);
    PurchaseBlockModel* block = &m_block;
    QWidget* row = spendingLimitStepper(
        spendingLimitText(m_facts).value_or(QString()), [block, estimate] { block->stepCapPreset(-10, estimate); },
        [block, estimate] { block->stepCapPreset(10, estimate); }, this);
    row->setObjectName(QStringLiteral("spendingLimit"));
    row->setEnabled(!choicesDisabled(m_facts));
    return row;
}

QWidget* PurchaseBlockView::otherWays()
{
    QVBoxLayout* box = nullptr;
    QWidget* section = column(0, &box, this);
    auto* toggle = new BlockTextButton(otherWaysToggleLabel(m_facts.otherOpen), blockFont(11), OVPalette::buyerMuted(),
                                       section);
    toggle->setObjectName(QStringLiteral("otherWaysToggle"));
    BuyerPurchase* purchase = &m_purchase;
    // Flips the state the purchase has at the moment of the press. As the purchase keeps that
    // state, the list stays open or closed when the panel is rebuilt.
    connect(toggle, &QAbstractButton::clicked, this, [purchase] { purchase->setOtherOpen(!purchase->otherOpen()); });
    box->addWidget(toggle, 0, Qt::AlignLeft);
    if (!m_facts.otherOpen)
        return section;
    QVBoxLayout* rows = nullptr;
    QWidget* list = column(0, &rows, section);
    rows->setContentsMargins(0, 6, 0, 0);
    // One line goes above the list and one below each row, so three options give four lines.
    rows->addWidget(blockHairline(list));
    for (const CommerceBuyerRouteOption& option : m_facts.routeOptions) {
        // An option without a mechanism still gets a row, and pressing it passes an empty string
        // to chooseRoute().
        const QString mechanism = option.mechanism.value_or(QString());
        auto* row = new RouteRowButton(routeAlternativeLabel(mechanism, m_facts.storeDomain),
                                       routeExplanation(mechanism, m_facts.storeDomain), list);
        connect(row, &QAbstractButton::clicked, this, [purchase, mechanism] { purchase->chooseRoute(mechanism); });
        rows->addWidget(row);
        rows->addWidget(blockHairline(list));
    }
    box->addWidget(list);
    return section;
}

QWidget* PurchaseBlockView::payYourselfOffer()
{
    QVBoxLayout* box = nullptr;
    QWidget* offer = column(6, &box, this);
    offer->setObjectName(QStringLiteral("payYourselfOffer"));
    auto* button = new BuyerPillButton(QStringLiteral("Pay it yourself"), BuyerPillButtonStyle{true, 14, 12}, offer);
    BuyerPurchase* purchase = &m_purchase;
    connect(button, &QAbstractButton::clicked, this, [purchase] { payYourself(*purchase); });
    box->addWidget(button);
    // The note names its route through payYourselfMechanism(), as payYourself() does on a press,
    // so the two agree unless the purchase has changed since the last refresh. Change both
    // together.
    box->addWidget(blockCaption(routeOpenNote(payYourselfMechanism(m_facts.routeMechanisms), m_facts.storeDomain),
                                OVPalette::buyerSecondary(), offer));
    return offer;
}

QWidget* PurchaseBlockView::orderedCard()
{
    auto* card = new BlockCard(8, this);
    const OrderedCardText text = orderedCardText(m_facts.lastConfirmResponse, m_facts.blockMerchantName);
    card->content()->addWidget(blockSectionLabel(QStringLiteral("Ordered"), OVPalette::accent(), card));
    auto* headline = new OVLabel(text.headline, OVFonts::face(QStringLiteral("InstrumentSerif-Regular"), 24),
                                 OVPalette::ink(), card);
    headline->setWordWrap(true);
    card->content()->addWidget(headline);
    // The total is optional; without it the card ends at the headline.
    if (text.totalLine) {
        auto* total = new OVLabel(*text.totalLine, blockFont(11), OVPalette::buyerSecondary(), card);
        total->setWordWrap(true);
        card->content()->addWidget(total);
    }
    return card;
}

QWidget* PurchaseBlockView::signInAgainCard()
{
    auto* card = new BlockCard(10, this);
    card->setObjectName(QStringLiteral("signInAgainCard"));
    card->content()->addWidget(blockSectionLabel(QStringLiteral("Signed out"), OVPalette::accent(), card));
    // The run's own message comes first and the model's standard text is used only when there is
    // none. A message that is present but empty would be shown as it is.
    card->content()->addWidget(
        blockParagraph(m_facts.runMessage.value_or(QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase)),
                       blockFont(12), OVPalette::buyerSecondary(), card));
    auto* signIn = new BuyerPillButton(QStringLiteral("Sign in"), BuyerPillButtonStyle{true, 14, 13}, card);
    signIn->setObjectName(QStringLiteral("signInAgain"));
    markDefaultAction(*signIn);
    PurchaseBlockModel* target = &m_block;
    // The card is the connection's context, so the connection ends when the card is deleted.
    connect(signIn, &QAbstractButton::clicked, card, [target] { target->signInAgain(); });
    card->content()->addWidget(signIn);
    return card;
}

// The message comes from the snapshot of this refresh, while the card's other facts are read again
// from the purchase and the block here.
QWidget* PurchaseBlockView::openedInBrowserSection(const QString& message)
{
    return ActionCards::openedInBrowserSection(m_purchase, ActionCardFacts::read(m_purchase, m_block), message, this);
}

QWidget* PurchaseBlockView::executorStartCard()
{
    return ActionCards::startCard(m_purchase, m_block, ActionCardFacts::read(m_purchase, m_block), this);
}

QWidget* PurchaseBlockView::linkApprovalCard()
{
    return ActionCards::linkApprovalCard(m_purchase, m_block, ActionCardFacts::read(m_purchase, m_block), this);
}

} // namespace orvane
