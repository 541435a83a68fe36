/*
 * Builds the widgets through which a buyer acts on a checkout: starting the agent, approving the
 * spend in Link, or paying from a browser or phone. What to show, enable and say comes from the
 * decision functions over one ActionCardFacts, so the code here lays out the answers and wires the
 * presses. Nothing updates itself afterwards: a change in the purchase shows only once a card is
 * built again from new facts. Button handlers hold plain pointers to the purchase or the block,
 * and the card or section is the connection's context, so the handlers go when it is destroyed.
 */
#include "checkout/PurchaseBlockActionCards.h"

#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPillButton.h"
#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockModel.h"
#include "checkout/PurchaseBlockPieces.h"
#include "platform/gui/Workspace.h"
#include "purchases/PurchaseQRCodeView.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

const BuyerPillButtonStyle kFilledPill{true, 14, 13};
const BuyerPillButtonStyle kPhonePill{false, 12, 7};

OVLabel* wrappingText(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
{
    auto* label = new OVLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// Serves both "Cancel" and "Start over": either text ends in the same reset() of the purchase. The
// connection's context is `parent`, so it must be the card or section that holds the button.
BlockTextButton* cancelButton(const QString& text, BuyerPurchase& purchase, QWidget* parent)
{
    auto* button = BlockTextButton::linkStyle(text, parent);
    BuyerPurchase* target = &purchase;
    QObject::connect(button, &QAbstractButton::clicked, parent, [target] { target->reset(); });
    return button;
}

// A hairline, then the label in a 90-wide column beside the wrapping value, first lines level.
QWidget* summaryRow(const SummaryRow& row, QWidget* parent)
{
    // Each row brings its own hairline above it, so a list of rows needs no separators and starts
    // with a line.
    auto* widget = new QWidget(parent);
    auto* box = bareLayout(new QVBoxLayout(widget), 0);
    box->addWidget(blockHairline(widget));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    // Both texts are the same font and top-aligned, so their first baselines meet.
    auto* label = new OVLabel(row.label, blockFont(13), OVPalette::buyerMuted(), widget);
    // The fixed width makes the values of separate rows start at the same x, since the rows share
    // no grid.
    label->setFixedWidth(90);
    line->addWidget(label, 0, Qt::AlignTop);
    // The value is often the store's own words: a paragraph, so a word longer than the column breaks rather than
    // pushing the rows over each other.
    line->addWidget(new OVParagraph(row.value, blockFont(13), OVPalette::ink(), 0, widget), 1, Qt::AlignTop);
    box->addLayout(line);
    return widget;
}

// The buttons, not the row, wait while the order is confirmed.
QWidget* linkCapStepper(PurchaseBlockModel& block, const ActionCardFacts& facts, bool enabled, QWidget* parent)
{
    PurchaseBlockModel* target = &block;
    // The handlers pass on a step of 10 down or up and check no range here. The shown amount
    // doesn't change in place: it was made from `facts` when the row was built.
    QWidget* row = spendingLimitStepper(
        linkCapText(facts).value_or(QString()), [target] { target->stepLinkCap(-10); },
        [target] { target->stepLinkCap(10); }, parent);
    row->setObjectName(QStringLiteral("linkCapStepper"));
    // The search covers the row's whole subtree, so the buttons are found however deeply the row
    // nests them.
    for (QAbstractButton* button : row->findChildren<QAbstractButton*>())
        button->setEnabled(enabled);
    return row;
}

} // namespace

namespace ActionCards {

QWidget* startCard(BuyerPurchase& purchase, PurchaseBlockModel& block, const ActionCardFacts& facts, QWidget* parent)
{
    const StartCardTexts texts = startCardTexts(facts);
    auto* card = new BlockCard(10, parent);
    card->setObjectName(QStringLiteral("executorStart"));
    QVBoxLayout* box = card->content();
    box->addWidget(blockSectionLabel(texts.label, OVPalette::accent(), card));
    box->addWidget(blockParagraph(texts.sentence, blockFont(12), OVPalette::buyerSecondary(), card));
    auto* start = new BuyerPillButton(texts.buttonTitle, kFilledPill, card);
    start->setObjectName(QStringLiteral("startExecutor"));
    markDefaultAction(*start);
    // While the checkout is being prepared the button stays visible with a spinner but takes no
    // press, so the agent can't be started twice from this card.
    start->setEnabled(!facts.isPreparingCheckout);
    if (facts.isPreparingCheckout)
        addPillSpinner(start, 8, OVPalette::onInkFill());
    PurchaseBlockModel* target = &block;
    QObject::connect(start, &QAbstractButton::clicked, card, [target] { target->startExecutor(); });
    box->addWidget(start);
    // An empty message counts as none, so no blank label adds a gap to the layout.
    if (const std::optional<QString> message = runMessageLine(facts))
        box->addWidget(wrappingText(*message, blockFont(11), OVPalette::accent(), card));
    box->addWidget(cancelButton(QStringLiteral("Cancel"), purchase, card), 0, Qt::AlignLeft);
    return card;
}

QWidget* linkApprovalCard(BuyerPurchase& purchase, PurchaseBlockModel& block, const ActionCardFacts& facts,
                          QWidget* parent)
{
    // Worked out once, so every button on the card follows the same reading of the facts.
    const ApprovalControls controls = approvalControls(facts);
    auto* card = new BlockCard(10, parent);
    card->setObjectName(QStringLiteral("linkApproval"));
    QVBoxLayout* box = card->content();
    box->addWidget(blockSectionLabel(approvalCardLabel(facts), OVPalette::accent(), card));

    box->addWidget(summaryRowsWidget(summaryRows(facts), card));
    // The stepper stays on the card during the wait for approval, but disabled, because
    // stepperEnabled is false then.
    if (showsLinkCapStepper(facts))
        box->addWidget(linkCapStepper(block, facts, controls.stepperEnabled, card));
    // What stopped the last press, when the card now draws what the next one buys (the store's own price).
    if (facts.pressStop && !controls.awaitingApproval) {
        QWidget* told = blockCaption(*facts.pressStop, OVPalette::accent(), card);
        told->setObjectName(QStringLiteral("pressStop"));
        box->addWidget(told);
    }
    // This stop also turns primaryEnabled off, so the caption tells why the button below is
    // disabled. The press stop above has no such effect, and the facts leave it out when it is the
    // same sentence, so the card doesn't say one thing twice.
    if (facts.signingStop && !controls.awaitingApproval) {
        QWidget* stop = blockCaption(*facts.signingStop, OVPalette::accent(), card);
        stop->setObjectName(QStringLiteral("signingStop"));
        box->addWidget(stop);
    }

    PurchaseBlockModel* target = &block;
    // One branch or the other is built, never both, so the card has a single default button:
    // "Approve in Link" during the wait, the primary button otherwise.
    if (controls.awaitingApproval) {
        auto* approve = new BuyerPillButton(QStringLiteral("Approve in Link"), kFilledPill, card);
        approve->setObjectName(QStringLiteral("approveInLink"));
        markDefaultAction(*approve);
        // The button is disabled as long as no approval URL has arrived, though the card already
        // says that approval is awaited.
        approve->setEnabled(controls.approveEnabled);
        QObject::connect(approve, &QAbstractButton::clicked, card, [target] { target->openLinkApproval(); });
        box->addWidget(approve);
        box->addWidget(new OVLabel(QStringLiteral("or approve in the Link app on your phone"), blockFont(11),
                                   OVPalette::buyerMuted(), card));
    } else {
        // Sits above the primary button as a second choice with the same sizes as the filled pill.
        // It is not the default action, so the default key doesn't open the set-up page.
        if (controls.showsFinishInLink) {
            auto* finish = new BuyerPillButton(QStringLiteral("Finish in Link"), {false, 14, 13}, card);
            finish->setObjectName(QStringLiteral("finishInLink"));
            QObject::connect(finish, &QAbstractButton::clicked, card, [target] { finishInLink(*target); });
            box->addWidget(finish);
        }
        auto* primary = new BuyerPillButton(controls.primaryTitle, kFilledPill, card);
        primary->setObjectName(QStringLiteral("primaryButton"));
        markDefaultAction(*primary);
        primary->setEnabled(controls.primaryEnabled);
        // The press keeps the purchase as this card drew it.
        QObject::connect(primary, &QAbstractButton::clicked, card, [target, drawn = facts.drawn] {
            // The shown purchase is handed over first, so that it is in place when the buying
            // starts. `drawn` is a copy taken when the card was built, because `facts` is a
            // reference that need not last until the press.
            target->pressShown(drawn);
            target->buyWithLink();
        });
        box->addWidget(primary);
        // Tells of another spend that is waiting. The caption alone doesn't disable the button
        // above it.
        if (facts.otherLinkWait) {
            QWidget* why = blockCaption(*facts.otherLinkWait, OVPalette::accent(), card);
            why->setObjectName(QStringLiteral("otherLinkWait"));
            box->addWidget(why);
        }
    }
    box->addWidget(blockCaption(approvalRouteExplanation(facts), OVPalette::buyerSecondary(), card));
    BlockTextButton* cancel = cancelButton(QStringLiteral("Cancel"), purchase, card);
    // Cancelling is held back while the order is being confirmed, so reset() can't be pressed from
    // this card in the middle of it.
    cancel->setEnabled(controls.cancelEnabled);
    box->addWidget(cancel, 0, Qt::AlignLeft);
    return card;
}

QWidget* openedInBrowserSection(BuyerPurchase& purchase, const ActionCardFacts& facts, const QString& message,
                                QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("openedInBrowser"));
    auto* box = bareLayout(new QVBoxLayout(section), 8);

    auto* opened = new QHBoxLayout;
    opened->setSpacing(8);
    opened->addWidget(new OVLabel(QStringLiteral("✓"), blockFont(13, FontWeight::bold), OVPalette::accent(), section),
                      0, Qt::AlignTop);
    opened->addWidget(wrappingText(message, blockFont(13), OVPalette::ink(), section), 1, Qt::AlignTop);
    box->addLayout(opened);

    // The wording depends on the route, the store and whether the checkout was prefilled, all
    // settled in payNote().
    OVLabel* note = wrappingText(payNote(facts), blockFont(11), OVPalette::buyerSecondary(), section);
    note->setObjectName(QStringLiteral("payNote"));
    box->addWidget(note);
    if (facts.affiliateDisclosure)
        box->addWidget(wrappingText(*facts.affiliateDisclosure, blockFont(10), OVPalette::buyerMuted(), section));
    // The phone card is built only when the run has an open URL, so on this path the QR code has a
    // link to encode.
    if (phoneButtons(facts).showsCard)
        box->addWidget(new PayOnIPhoneCard(purchase, facts, section));
    box->addWidget(cancelButton(QStringLiteral("Start over"), purchase, section), 0, Qt::AlignLeft);
    return section;
}

QWidget* summaryRowsWidget(const QList<SummaryRow>& rows, QWidget* parent)
{
    auto* summary = new QWidget(parent);
    summary->setObjectName(QStringLiteral("summaryRows"));
    auto* list = bareLayout(new QVBoxLayout(summary), 0);
    for (const SummaryRow& row : rows)
        list->addWidget(summaryRow(row, summary));
    return summary;
}

void finishInLink(const PurchaseBlockModel& block)
{
    // Checked again at the press, not only when the button was built: the set-up may have finished
    // while the card was on screen, and then the press does nothing.
    if (!block.needsLinkSetup() || !block.linkSetupURL())
        return;
    // Without a current workspace the press is dropped silently. The local shared_ptr keeps the
    // workspace alive through the call.
    if (const std::shared_ptr<Workspace> workspace = Workspace::current())
        workspace->openUrl(*block.linkSetupURL());
}

} // namespace ActionCards

// Lays the code on the left and the ways to send it in a column on the right, which takes the
// spare width. With 12 of margin above and below the 132 code, the card is at least 156 high
// before the heading and its spacing are counted.
PayOnIPhoneCard::PayOnIPhoneCard(BuyerPurchase& purchase, const ActionCardFacts& facts, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("payOnIPhone"));
    const PhoneButtons buttons = phoneButtons(facts);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(10);
    box->addWidget(blockSectionLabel(QStringLiteral("Or pay on your iPhone"), OVPalette::accent(), this));

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new PurchaseQRCodeView(facts.runOpenURL.value_or(QString()), kCodeSide, this), 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    side->addWidget(blockCaption(QStringLiteral("Scan with your iPhone’s camera to pay there, with Apple Pay where "
                                                "the store offers it. The link works once, for 24 hours."),
                                 OVPalette::buyerSecondary(), this));
    BuyerPurchase* target = &purchase;
    // Each button is shown and enabled by separate answers: hidden when that way isn't offered,
    // disabled while a sending is under way. Only this one also gets a spinner.
    if (buttons.showsSendToIPhone) {
        auto* send = new BuyerPillButton(QStringLiteral("Send to iPhone"), kPhonePill, this);
        send->setObjectName(QStringLiteral("sendToIPhone"));
        send->setEnabled(buttons.sendToIPhoneEnabled);
        if (facts.isSendingToIPhone)
            addPillSpinner(send, 6, std::nullopt);
        connect(send, &QAbstractButton::clicked, this, [target] { target->sendToIPhone(); });
        side->addWidget(send);
    }
    if (buttons.showsTextIt) {
        auto* text = new BuyerPillButton(buttons.textItTitle, kPhonePill, this);
        text->setObjectName(QStringLiteral("textIt"));
        text->setEnabled(buttons.textItEnabled);
        connect(text, &QAbstractButton::clicked, this, [target] { target->textLinkToPhone(); });
        side->addWidget(text);
    }
    if (facts.phoneMessage)
        side->addWidget(wrappingText(*facts.phoneMessage, blockFont(11), OVPalette::buyerMuted(), this));
    // Takes up the height left beside the code, so the caption and buttons stay together at the
    // top.
    side->addStretch(1);
    row->addLayout(side, 1);
    box->addLayout(row);
}

void PayOnIPhoneCard::paintEvent(QPaintEvent*)
{
    // QFrame's own painting isn't called, so no frame is drawn. The child widgets paint after this
    // and so lie on top of the fill.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OVPalette::chip().color());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace orvane
