/*
 * Turns the state of one purchase into a strip of title, connection notice, step lines, wait
 * panel, ending and footnote. StripInput::of takes a snapshot, stripLayout turns that into a plain
 * StripLayout value, and refresh touches the widgets only when the value differs from the one on
 * screen. What to show is therefore decided without widgets, and the widget code only carries it
 * out. Clicks act on the purchase, and its changed signal queues a later redraw, so a button is
 * not deleted while its own click is still being handled.
 */
#include "purchases/PurchaseProgressStripView.h"

#include "agent/SafeURLOpener.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPurchase.h"
#include "platform/gui/Workspace.h"
#include "purchases/PurchaseReasonCopy.h"
#include "purchases/PurchaseStepDot.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"
#include "uikit/WrappingLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

using PurchaseBlockProgress::Status;
using PurchaseBlockProgress::StopOutcome;
using PurchaseBlockProgress::Waiting;

namespace {

// On this route the browser is not on this computer, so every button that would bring a local tab
// forward is left out.
constexpr int kCloudRoute = 2;

// Replaces every button, "Start over" included, because a further attempt could buy the same thing
// twice.
const QString kUnconfirmed = QStringLiteral("We couldn't confirm the order went through. Check your "
                                            "email before ordering again.");
// Takes the place of the Chrome button when a cloud run stops at payment.
const QString kOnIPhone = QStringLiteral("Continue on your iPhone: the Nembry app has this checkout "
                                         "ready for payment.");

// The hand-off after an end other than placed: a button, or on the cloud route at payment the iPhone sentence.
void addHandOff(StripEndBlock& block, StopOutcome::Kind end, int route)
{
    // Sets at most one of button and sentence. A cloud run that ends with a reason or a placed
    // order gets neither, so the caller's own sentence or "Start over" is all that shows.
    switch (end) {
    case StopOutcome::Kind::message:
        block.button = StripButton::tryAgain;
        break;
    case StopOutcome::Kind::atPayment:
        if (route == kCloudRoute)
            block.sentence = kOnIPhone;
        else
            block.button = StripButton::goToChromeTab;
        break;
    case StopOutcome::Kind::inCart:
        block.button = StripButton::goToAmazonCart;
        break;
    case StopOutcome::Kind::reason:
    case StopOutcome::Kind::orderPlaced:
        if (route != kCloudRoute)
            block.button = StripButton::openTab;
        break;
    }
}

// A rounded panel filled with the waiting colour, no outline.
class WaitPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A plain QWidget subclass paints no background by itself, so the rounded fill is drawn
        // here, beneath the child labels.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), 10), OVPalette::chip().color());
    }
};

} // namespace

// The servers, not the application, are what can't be reached.
const QString kStripUnreachable = QStringLiteral("Can't reach Nembry's servers — still trying");
// For servers that do answer but with broken replies. stripLayout shows it only when neither
// runNotSeen nor serverUnreachable applies.
const QString kStripRepliesFailing = QStringLiteral(
    "Nembry's servers keep failing to answer, so this may be out of date — still trying");

// Reads everything at one moment, the running Chrome included, so the layout is worked out from
// one consistent set of values and needs no access to the purchase.
StripInput StripInput::of(const BuyerPurchase& purchase)
{
    const auto& order = purchase.order();
    const bool chrome =
        !Workspace::current()->runningApplications(QString::fromLatin1(kChromeBundleIdentifier)).isEmpty();
    // The values are positional and must follow the member order of StripInput. Several neighbours
    // are plain bools, so swapping two of them would still compile and show the wrong notice.
    return {purchase.progressStage(),     purchase.executorRoute(),
            purchase.orderMayExist(),     order ? order->orderId : std::nullopt,
            purchase.storeLabel(),        purchase.now(),
            purchase.serverUnreachable(), purchase.tabNote(),
            purchase.repliesFailing(),    chrome,
            purchase.runNotSeen()};
}

// Lists the buttons in the order refresh stacks them: the one inside the wait panel, the hand-off,
// then "Start over". A block that is absent adds nothing.
QList<StripButton> StripLayout::buttons() const
{
    QList<StripButton> shown;
    if (wait && wait->bringTabForward)
        shown.append(StripButton::bringTabForward);
    if (end.button)
        shown.append(*end.button);
    if (end.startOver)
        shown.append(StripButton::startOver);
    return shown;
}

// Any kind of waiting other than signIn gets the wording for the human check.
StripWaitPanel stripWaitPanel(const Waiting& waiting, int route, const QDateTime& now)
{
    StripWaitPanel panel;
    if (waiting.kind == Waiting::Kind::signIn) {
        panel.title = QStringLiteral("Sign in at ") + waiting.domain + QStringLiteral(" to continue");
        panel.explanation = QStringLiteral("The agent waits up to 15 minutes and never sees your password.");
    } else {
        panel.title = waiting.domain + QStringLiteral(" wants to check you’re human. It’s in the open tab.");
        panel.explanation = QStringLiteral("Solve the check, then carry on in the page. The agent never touches "
                                           "it; it goes on after your next step there, or stops after 15 "
                                           "minutes.");
    }
    // Worked out from the snapshot's time, not the clock, so the same input gives the same panel.
    // As the result is text, the strip is redrawn only when the wording of the time left changes.
    panel.countdown = PurchaseBlockProgress::timeLeftText(waiting.deadlineMs, now);
    panel.bringTabForward = route != kCloudRoute;
    return panel;
}

// The order of the checks matters. A placed order is tested first, so a known success is not
// reported as unconfirmed even if orderMayExist is still set. The unconfirmed case comes next and
// returns before any button is added. Only then do the other endings get their hand-off and "Start
// over".
StripEndBlock stripEndBlock(const StripInput& input)
{
    const std::optional<StopOutcome>& end = input.stage.stop;
    StripEndBlock block;
    if (end && end->kind == StopOutcome::Kind::orderPlaced) {
        QString sentence = QStringLiteral("Ordered at ") + input.storeLabel;
        // With store "shop.example" and order "123" the sentence reads "Ordered at shop.example ·
        // #123. The receipt confirms it." A missing or empty number drops the " · #" part as well.
        if (input.orderID && !input.orderID->isEmpty())
            sentence += QStringLiteral(" · #") + *input.orderID;
        block.sentence = sentence + QStringLiteral(". The receipt confirms it.");
        addHandOff(block, end->kind, input.route);
        return block;
    }
    // A second attempt could mean a second order: nothing to act on until the user has checked.
    if (input.orderMayExist) {
        block.sentence = kUnconfirmed;
        return block;
    }
    // Still running: the empty block adds nothing to the strip.
    if (!end)
        return block;
    addHandOff(block, end->kind, input.route);
    // Reached only when the run has stopped, no order was placed and none may exist, so starting
    // over cannot repeat an order.
    block.startOver = true;
    return block;
}

// At most one connection notice is chosen, the first that applies of runNotSeen, serverUnreachable
// and repliesFailing. Once the run has stopped none is shown, since there is no further progress
// to be out of date about.
StripLayout stripLayout(const StripInput& input)
{
    StripLayout layout;
    layout.title = input.stage.title;
    // The title names Chrome while the agent works; where no Chrome runs it names the agent itself.
    if (!input.chromeRunning && input.route != kCloudRoute && !input.stage.stop && !input.stage.waiting)
        layout.title = input.route == 1 ? QStringLiteral("THE SHOPPING AGENT IS ADDING IT TO YOUR CART")
                                        : QStringLiteral("THE SHOPPING AGENT IS CHECKING OUT");
    // The run goes on at the store whatever; only what the strip knows of it is out of date.
    if (input.runNotSeen && !input.stage.stop)
        layout.connection = PurchaseReasonCopy::copy(PurchaseReasonCopy::Reason::runNotSeen);
    else if (input.serverUnreachable && !input.stage.stop)
        layout.connection = kStripUnreachable;
    else if (input.repliesFailing && !input.stage.stop)
        layout.connection = kStripRepliesFailing;
    layout.lines = input.stage.lines;
    if (input.stage.waiting)
        layout.wait = stripWaitPanel(*input.stage.waiting, input.route, input.now);
    layout.end = stripEndBlock(input);
    // The purchase may still hold a note from an earlier click. It is shown only together with the
    // button it explains, and an ending without a button compares unequal here.
    if (layout.end.button == StripButton::openTab)
        layout.tabNote = input.tabNote;
    layout.footnote = input.stage.note;
    return layout;
}

QString stripButtonTitle(StripButton button)
{
    switch (button) {
    case StripButton::bringTabForward:
        return QStringLiteral("Bring tab forward");
    case StripButton::tryAgain:
        return QStringLiteral("Try again");
    case StripButton::goToChromeTab:
        return QStringLiteral("Go to the Chrome tab");
    case StripButton::goToAmazonCart:
        return QStringLiteral("Go to your Amazon cart");
    case StripButton::openTab:
        return QStringLiteral("Open tab");
    case StripButton::startOver:
        return QStringLiteral("Start over");
    }
    return {};
}

// An empty result is meaningful: makeButton takes it as the sign to build the underlined text
// button instead of a pill.
std::optional<BuyerPillButtonStyle> stripButtonStyle(StripButton button)
{
    switch (button) {
    case StripButton::goToChromeTab:
    case StripButton::goToAmazonCart:
        return BuyerPillButtonStyle{true, 14, 12};
    case StripButton::bringTabForward:
    case StripButton::tryAgain:
    case StripButton::openTab:
        return BuyerPillButtonStyle{false, 12, 7};
    case StripButton::startOver:
        return std::nullopt;
    }
    return std::nullopt;
}

// The purchase is held by reference and must outlive the view. The first refresh runs directly, so
// the strip has its content and layoutShown is valid as soon as the constructor returns.
PurchaseProgressStripView::PurchaseProgressStripView(BuyerPurchase& purchase, QWidget* parent)
    : QWidget(parent)
    , m_purchase(purchase)
{
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(16, 16, 16, 16);
    m_stack->setSpacing(12);
    m_stack->setAlignment(Qt::AlignTop);
    connect(&purchase, &BuyerPurchase::changed, this, &PurchaseProgressStripView::scheduleRefresh);
    refresh();
}

// The result lets openTab fall back to the store's site. The log entry is written only after an
// activation, and only if the purchase has a log function set.
bool PurchaseProgressStripView::bringChromeForward(BuyerPurchase& purchase)
{
    Workspace& workspace = *Workspace::current();
    const QList<RunningApplication> running = workspace.runningApplications(
        QString::fromLatin1(kChromeBundleIdentifier));
    if (running.isEmpty())
        return false;
    workspace.activate(running.first());
    if (purchase.log)
        purchase.log(QStringLiteral("Brought the ") + purchase.storeLabel() + QStringLiteral(" tab forward"));
    return true;
}

// Tries three things in order: Chrome on this computer, the store's site in the default browser,
// and finally a sentence alone. Each path sets or clears the tab note, so a note from an earlier
// click does not linger.
void PurchaseProgressStripView::openTab(BuyerPurchase& purchase)
{
    if (bringChromeForward(purchase)) {
        purchase.setTabNote(std::nullopt);
        return;
    }
    // Lower-cased because QUrl reports hosts in lower case and the two are compared below: "
    // Shop.Example " becomes "shop.example".
    const QString store = purchase.storeLabel().trimmed().toLower();
    // Why there was no tab to bring forward, as it is on this desktop.
    const bool installed =
        Workspace::current()->applicationLocation(QString::fromLatin1(kChromeBundleIdentifier)).has_value();
    const QString noChrome = installed ? QStringLiteral("Chrome isn't running")
                                       : QStringLiteral("Chrome isn't installed on this computer");
    const auto order = purchase.order();
    const std::optional<StopOutcome> end = purchase.progressStage().stop;
    // After a run that stopped there is no order to point at, only the store.
    const bool placed = order.has_value() || (end && end->kind == StopOutcome::Kind::orderPlaced);
    // Starts in lower case because it may follow a colon in mid-sentence. The last message below
    // raises its first letter.
    const QString number = order && order->orderId && !order->orderId->isEmpty()
                               ? QStringLiteral("order #") + *order->orderId
                               : QStringLiteral("the order");
    // The store's own site, only when the label is a plain domain.
    const QUrl site(QStringLiteral("https://") + store, QUrl::StrictMode);
    // Requiring the parsed host to equal the whole label rejects anything with a path, port or
    // user name: "shop.example/cart" parses to host "shop.example", which differs. The dot rules
    // out single words such as "localhost".
    const bool domain = !store.isEmpty() && site.isValid() && site.host() == store && store.contains(u'.');
    if (domain && SafeURLOpener::open(site)) {
        const QString opened = noChrome + QStringLiteral(", so ") + store + QStringLiteral(" opened in your browser");
        purchase.setTabNote(placed ? opened + QStringLiteral(": ") + number
                                         + QStringLiteral(" is under your orders there.")
                                   : opened + u'.');
        if (purchase.log)
            purchase.log(QStringLiteral("Opened ") + store);
        return;
    }
    // Covers both a label that is not a domain and a site that SafeURLOpener declined to open.
    const QString refused = noChrome + QStringLiteral(" and the store's site couldn't be opened.");
    if (!placed) {
        purchase.setTabNote(refused);
        return;
    }
    // For order "123" at shop.example this ends "Order #123 is in your shop.example account.";
    // without a store label it says "account at the store".
    purchase.setTabNote(
        refused + u' ' + number.left(1).toUpper() + number.mid(1) + QStringLiteral(" is in your ")
        + (store.isEmpty() ? QStringLiteral("account at the store") : store + QStringLiteral(" account")) + u'.');
}

// Checks orderMayExist again at the moment of the click, because the strip may not have been
// redrawn since that changed. The old run is reset before the store page is opened for the new
// one.
void PurchaseProgressStripView::tryAgain(BuyerPurchase& purchase)
{
    if (purchase.orderMayExist())
        return;
    purchase.reset();
    purchase.openStorePage(false);
}

// The pointer is good only until the next redraw that changes the layout, as refresh deletes and
// remakes the buttons.
QAbstractButton* PurchaseProgressStripView::button(StripButton kind) const
{
    for (const auto& [shown, widget] : m_buttons) {
        if (shown == kind)
            return widget.data();
    }
    return nullptr;
}

// Several changes within one turn of the event loop end in a single refresh.
void PurchaseProgressStripView::scheduleRefresh()
{
    m_refreshTurn.request();
}

void PurchaseProgressStripView::clicked(StripButton button)
{
    switch (button) {
    case StripButton::tryAgain:
        tryAgain(m_purchase);
        break;
    case StripButton::startOver:
        m_purchase.reset();
        break;
    case StripButton::openTab:
        openTab(m_purchase);
        break;
    case StripButton::bringTabForward:
    case StripButton::goToChromeTab:
    case StripButton::goToAmazonCart:
        bringChromeForward(m_purchase);
        break;
    }
}

// The steps depend on each other. The title and the connection line must be in place before
// showLines, which counts its insert positions from them, and everything below the lines is then
// appended in screen order.
void PurchaseProgressStripView::refresh()
{
    const StripLayout layout = stripLayout(StripInput::of(m_purchase));
    // A missing title marks the first call, which must build the strip even if the layout happens
    // to equal the default one.
    if (m_title && layout == m_shown)
        return;
    m_shown = layout;

    // Deleting a widget also takes it out of its layout, so the indexes used next count only what
    // is left.
    delete m_title;
    m_title = new BuyerMonoLabel(layout.title, 10, OVPalette::accent(), this);
    m_stack->insertWidget(0, m_title);
    delete m_connection;
    // Must be cleared even when no new line follows: showLines tests it to find the first row's
    // position, and the next refresh deletes it again.
    m_connection = nullptr;
    if (layout.connection) {
        OVLabel* line = wrappingLabel(*layout.connection, OVFonts::sans(12, FontWeight::medium), OVPalette::accent());
        line->setObjectName(QStringLiteral("strip.connection"));
        m_connection = line;
        m_stack->insertWidget(1, m_connection);
    }
    showLines(layout.lines);

    for (QWidget* widget : std::as_const(m_rest))
        delete widget;
    m_rest.clear();
    // makeButton refills this list for the new widgets, so it has to be emptied before the first
    // call to it.
    m_buttons.clear();
    const auto add = [this](QWidget* widget) {
        m_stack->addWidget(widget);
        m_rest.append(widget);
    };
    if (layout.wait)
        add(waitPanel(*layout.wait));
    if (layout.end.sentence) {
        OVLabel* sentence = wrappingLabel(*layout.end.sentence, OVFonts::sans(12), OVPalette::buyerSecondary());
        // It may carry the order number, which people copy.
        sentence->setTextInteractionFlags(Qt::TextSelectableByMouse);
        add(sentence);
    }
    if (layout.end.button)
        add(makeButton(*layout.end.button));
    if (layout.tabNote) {
        OVLabel* note = wrappingLabel(*layout.tabNote, OVFonts::sans(12), OVPalette::buyerSecondary());
        note->setObjectName(QStringLiteral("strip.tabNote"));
        add(note);
    }
    if (layout.end.startOver) {
        add(makeButton(StripButton::startOver));
        // Keeps the text button at its own width on the left; the pills have no such alignment.
        m_stack->setAlignment(m_rest.last(), Qt::AlignLeft);
    }
    add(wrappingLabel(layout.footnote, OVFonts::sans(11), OVPalette::buyerMuted()));
}

void PurchaseProgressStripView::showLines(const QList<PurchaseBlockProgress::Line>& lines)
{
    // Rows are kept by position, so each dot lives on (and keeps or never starts its pulse) across redraws.
    while (m_rows.size() > lines.size()) {
        // The dot is a child of its row and goes with it, so m_dots only forgets the pointer. The
        // two lists must stay equally long, as both are read with the same index.
        delete m_rows.takeLast();
        m_dots.removeLast();
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PurchaseBlockProgress::Line& line = lines.at(i);
        const bool stopped = line.status == Status::stopped;
        const QFont font = OVFonts::sans(13, stopped ? FontWeight::semibold : FontWeight::regular);
        const OVColor& color = line.status == Status::pending ? OVPalette::buyerMuted() : OVPalette::ink();
        if (i < m_rows.size()) {
            m_dots.at(i)->setStatus(line.status);
            // Found by type, so a row must keep just one OVLabel.
            auto* text = m_rows.at(i)->findChild<OVLabel*>();
            text->setText(line.text);
            text->setFont(font);
            text->setTextColor(color);
            continue;
        }
        auto* row = new QWidget(this);
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        // The dot's square is wider than the dot; the spacing keeps 10 between the dot itself and the text.
        box->setSpacing(10 - (PurchaseStepDot::kSide - PurchaseStepDot::kDiameter) / 2);
        auto* dot = new PurchaseStepDot(line.status, row);
        // The dot sits on the first line of text, its bottom 1 above the baseline.
        const int dotTop = qRound(QFontMetricsF(font).ascent() - 1 - PurchaseStepDot::kDiameter / 2.0
                                  - PurchaseStepDot::kSide / 2.0);
        auto* text = wrappingLabel(line.text, font, color);
        // Whichever of dot and text would start higher sets the top, and the other is pushed down.
        // A dotTop of 2 puts 2 above the dot and 0 above the text; a dotTop of -3 puts 3 above the
        // text and 0 above the dot.
        text->setContentsMargins(0, std::max(0, -dotTop), 0, 0);
        auto* dotColumn = new QVBoxLayout;
        dotColumn->setContentsMargins(0, std::max(0, dotTop), 0, 0);
        dotColumn->addWidget(dot);
        dotColumn->addStretch();
        box->addLayout(dotColumn);
        box->addWidget(text, 1);
        // Inserted by index, not appended, because the old widgets below the lines are still in
        // the stack at this point. With a connection line shown, row 0 goes to index 2, otherwise
        // to index 1.
        m_stack->insertWidget((m_connection ? 2 : 1) + static_cast<int>(i), row);
        m_rows.append(row);
        m_dots.append(dot);
    }
}

QWidget* PurchaseProgressStripView::waitPanel(const StripWaitPanel& panel)
{
    auto* box = new WaitPanel(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addWidget(wrappingLabel(panel.title, OVFonts::sans(13, FontWeight::semibold), OVPalette::ink()));
    stack->addWidget(wrappingLabel(panel.explanation, OVFonts::sans(11), OVPalette::buyerSecondary()));
    if (panel.countdown)
        stack->addWidget(new OVLabel(*panel.countdown, OVFonts::mono(11), OVPalette::buyerMuted(), box));
    if (panel.bringTabForward) {
        QAbstractButton* bring = makeButton(StripButton::bringTabForward);
        // The panel owns this button, which is why it stays out of m_rest: deleting the panel
        // deletes the button, and a second delete would crash.
        bring->setParent(box);
        stack->addWidget(bring);
    }
    return box;
}

// Every button on the strip is made here, so each one is both connected to clicked and found by
// button().
QAbstractButton* PurchaseProgressStripView::makeButton(StripButton kind)
{
    QAbstractButton* made = nullptr;
    if (const auto style = stripButtonStyle(kind)) {
        made = new BuyerPillButton(stripButtonTitle(kind), *style, this);
    } else {
        made = new OVButton(stripButtonTitle(kind),
                            OVTextButtonStyle(OVPalette::buyerMuted()).withFont(OVFonts::sansSpec(11)), this);
        QFont underlined = made->font();
        underlined.setUnderline(true);
        made->setFont(underlined);
    }
    connect(made, &QAbstractButton::clicked, this, [this, kind] { clicked(kind); });
    m_buttons.append({kind, made});
    return made;
}

void PurchaseProgressStripView::paintEvent(QPaintEvent*)
{
    // The half-pixel inset keeps the outline, 1 wide, sharp and inside the widget: at a width of
    // 200 the path runs from 0.5 to 199.5, so the stroke covers 0 to 1 and 199 to 200.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OVPalette::buyerRule().color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14));
}

} // namespace orvane
