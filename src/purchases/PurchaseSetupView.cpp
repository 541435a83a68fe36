/*
 * Draws the set-up checklist of a purchase and keeps it in step with the model. `setupPanel` turns
 * the model's state into a plain value that says what to show, and `refresh` compares that value
 * with the one last drawn. If the shape differs the whole tile is built again; otherwise only
 * enabling and the address notice change, so typing isn't interrupted. Clicks and form edits go to
 * the model, and its change signal schedules the next refresh, so the view never edits its own
 * picture of the state. Buttons are found again by their titles, which makes the title constants
 * keys as well as text.
 */
#include "purchases/PurchaseSetupView.h"

#include "agent/LinkVerificationPrompt.h"
#include "agent/SafeURLOpener.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommerceShippingProfile.h"
#include "platform/gui/ActivationPolicy.h"
#include "purchases/ShippingAddressFields.h"
#include "settings/SettingsWindowOpener.h"
#include "sources/SourceDescriptor.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSpinner.h"
#include "uikit/RebuildFocus.h"
#include "uikit/SymbolImage.h"
#include "uikit/WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMarkSize = 13;

// `applyEnabled` finds buttons by these strings, so titles shown together must differ, and a
// button must be made with the same constant it is looked up by.
const QString kNotNow = QStringLiteral("Not now");
const QString kContinue = QStringLiteral("Continue");
const QString kSaveAddress = QStringLiteral("Save address");
const QString kInstallExtension = QStringLiteral("Install extension");
const QString kCheckAgain = QStringLiteral("Check again");
const QString kConnectLink = QStringLiteral("Connect Link");
const QString kOpenLink = QStringLiteral("Open Link");
const QString kSetUpInSettings = QStringLiteral("Set up in Settings");

// Runs `back` once, when the watched Settings window next hides; gone with its parent.
class SettingsReturnWatch : public QObject {
public:
    // The parent is the view that waits, not the Settings window, so the callback can't run after
    // that view is gone.
    SettingsReturnWatch(QWidget& settings, std::function<void()> back, QObject* parent)
        : QObject(parent)
        , m_back(std::move(back))
    {
        settings.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            // The filter comes off first so that a later hide doesn't reach this object while it
            // waits for deletion. It can't be deleted directly, because its own method is still
            // running.
            watched->removeEventFilter(this);
            deleteLater();
            // Moves the callback out before calling it, so it can run once at most even if the
            // call leads to another hide.
            if (auto back = std::exchange(m_back, nullptr))
                back();
        }
        // Only watches: the Settings window still handles the event itself.
        return false;
    }

private:
    std::function<void()> m_back;
};

SetupActionArea areaOf(PurchaseSetupStep step, bool hasPrompt)
{
    switch (step) {
    case PurchaseSetupStep::address:
        return SetupActionArea::addressForm;
    case PurchaseSetupStep::chrome:
        return SetupActionArea::chromeButtons;
    case PurchaseSetupStep::link:
        break;
    }
    // The link step has two faces: the connect button until a prompt exists, then the phrase to
    // enter.
    return hasPrompt ? SetupActionArea::linkPhrase : SetupActionArea::connectLink;
}

const OVColor& markColor(SetupMark mark)
{
    switch (mark) {
    case SetupMark::done:
        return OVPalette::live();
    case SetupMark::current:
        return OVPalette::ink();
    case SetupMark::pending:
        break;
    }
    return OVPalette::inkFaint();
}

} // namespace

bool SetupPanel::sameShape(const SetupPanel& other) const
{
    // Compares what `rebuild` bakes into widgets and leaves out what `applyEnabled` can change in
    // place, namely the enabled flags and `addressProblem`. A new field that `rebuild` reads has
    // to be added here, or its change won't be drawn. Filling in the last address field only flips
    // `saveAddressEnabled`, so the shape is equal and the form survives.
    return rows == other.rows && message == other.message && linkPrompt == other.linkPrompt
           && showsProgress == other.showsProgress && showsContinue == other.showsContinue;
}

std::optional<SetupPanel> setupPanel(const std::optional<PurchaseSetupState>& state)
{
    if (!state)
        return std::nullopt;
    SetupPanel panel;
    for (PurchaseSetupStep step : state->visibleSteps()) {
        SetupRow row{step, SetupMark::pending, setupStepTitle(step), std::nullopt, std::nullopt};
        // Also protects the `first()` below: with nothing remaining, each step is done and the
        // empty list is never asked for its first element. If address, chrome and link are visible
        // and chrome and link remain, the marks are done, current and pending.
        if (!state->remaining.contains(step)) {
            row.mark = SetupMark::done;
        } else if (step == state->remaining.first()) { // the first remaining step is the current one
            row.mark = SetupMark::current;
            row.explanation = setupStepExplanation(step);
            row.actionArea = areaOf(step, state->linkPrompt.has_value());
        }
        panel.rows.append(row);
    }
    panel.message = state->message;
    panel.linkPrompt = state->linkPrompt;
    panel.showsProgress = state->busy;
    panel.showsContinue = state->remaining.isEmpty();
    panel.notNowEnabled = !state->busy;
    panel.formEnabled = !state->busy;
    // Emptiness is tested first because `first()` needs a non-empty list.
    const bool addressShown = !state->remaining.isEmpty() && state->remaining.first() == PurchaseSetupStep::address;
    panel.addressProblem = addressShown ? state->addressProblem() : std::nullopt;
    // May be true while another step is current, since the problem is only looked up for the
    // address step. That has no effect, as no "Save address" button exists then.
    panel.saveAddressEnabled = !state->busy && state->addressComplete() && !panel.addressProblem;
    panel.checkAgainEnabled = !state->busy;
    panel.connectLinkEnabled = !state->busy;
    return panel;
}

QString setupStepTitle(PurchaseSetupStep step)
{
    switch (step) {
    case PurchaseSetupStep::address:
        return QStringLiteral("Shipping address");
    case PurchaseSetupStep::chrome:
        return QStringLiteral("Nembry in Chrome");
    case PurchaseSetupStep::link:
        break;
    }
    return QStringLiteral("Pay with Link");
}

QString setupStepExplanation(PurchaseSetupStep step)
{
    switch (step) {
    case PurchaseSetupStep::address:
        return QStringLiteral("Where your orders go. The agent enters it at checkout.");
    case PurchaseSetupStep::chrome:
        return QStringLiteral("The agent checks out in your Chrome. Add the Nembry "
                              "extension, sign in, and turn on its "
                              "shopping agent. Then check again.");
    case PurchaseSetupStep::link:
        break;
    }
    return QStringLiteral("The agent pays with a one-time card from your Link "
                          "wallet. You approve each purchase in "
                          "Link, and your card details stay there.");
}

QString setupMarkSymbol(SetupMark mark)
{
    switch (mark) {
    case SetupMark::done:
        return QStringLiteral("checkmark.circle.fill");
    case SetupMark::current:
        return QStringLiteral("circle.dashed");
    case SetupMark::pending:
        break;
    }
    return QStringLiteral("circle");
}

PurchaseSetupView::PurchaseSetupView(PurchaseBlockModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // Has to exist before the first `refresh`, which may add the tile to it. Without margins the
    // view adds no space around the tile.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Goes through the scheduler rather than straight to `refresh`. A click can change the model,
    // and an immediate rebuild would delete the clicked button while its signal is still being
    // delivered.
    connect(&model, &PurchaseBlockModel::purchaseSetupChanged, this, &PurchaseSetupView::scheduleRefresh);
    refresh();
}

CommerceShippingProfile PurchaseSetupView::boundAddress(const PurchaseBlockModel& model)
{
    return model.purchaseSetup() ? model.purchaseSetup()->address : PurchaseSetupState::emptyAddress();
}

void PurchaseSetupView::storeAddress(PurchaseBlockModel& model, const CommerceShippingProfile& address)
{
    // A write that arrives after "Not now" is dropped; storing it would bring the closed set-up
    // back.
    if (!model.purchaseSetup())
        return;
    // Copies the whole state and replaces only the address, so the remaining steps, message and
    // busy flag carry over, and the change passes through the model's setter.
    PurchaseSetupState state = *model.purchaseSetup();
    state.address = address;
    model.setPurchaseSetup(state);
}

void PurchaseSetupView::notNow(PurchaseBlockModel& model)
{
    model.setPurchaseSetup(std::nullopt);
    model.setPurchaseSetupResume(nullptr);
}

QAbstractButton* PurchaseSetupView::button(const QString& title) const
{
    // Entries are guarded pointers, so a button already destroyed is skipped instead of being
    // read.
    for (const QPointer<OVButton>& each : m_buttons) {
        if (each && each->text() == title)
            return each.data();
    }
    return nullptr;
}

void PurchaseSetupView::scheduleRefresh()
{
    m_refreshTurn.request();
}

void PurchaseSetupView::refresh()
{
    const std::optional<SetupPanel> panel = setupPanel(m_model.purchaseSetup());
    // A step that changes rebuilds the controls: the keyboard goes on to the new step, not out of the sheet.
    const RebuildFocus focus(*this);
    if (!panel) {
        // Deleting the tile takes its controls with it, and the guarded pointers to the form,
        // notice and spinner then read null. When there is no tile this does nothing.
        delete m_tile;
        m_shown.reset();
        m_buttons.clear();
        // Records that this view hid itself, which is the only hiding that a later refresh may
        // undo.
        m_hiddenForNoSetUp = true;
        setVisible(false);
        focus.land();
        return;
    }
    // A keystroke in the form changes only what is enabled: the form stays, and so does the focus in it.
    if (m_tile && m_shown && m_shown->sameShape(*panel)) {
        // The address isn't part of the shape, so the form is told here that the model's copy may
        // have changed.
        if (m_form)
            m_form->refresh();
    } else {
        rebuild(*panel);
    }
    // Runs on both paths and before the focus lands: fresh buttons start out enabled, and Qt gives
    // no focus to a disabled control.
    applyEnabled(*panel);
    // Must be read before the lines below overwrite both values it tests. It is true for the first
    // panel drawn and for one that returns after the set-up was gone, not for a change of step.
    const bool appears = !m_shown || m_hiddenForNoSetUp;
    m_shown = panel;
    // Only undoes its own hiding: showing a view that was never placed would open it as a window.
    if (m_hiddenForNoSetUp) {
        m_hiddenForNoSetUp = false;
        setVisible(true);
    }
    focus.land();
    if (appears)
        RebuildFocus::takeFromSheet(*this);
}

void PurchaseSetupView::rebuild(const SetupPanel& panel)
{
    // Deleted at once, not later, so the old tile has left the layout before the new one is added
    // and the two never show together.
    delete m_tile;
    m_buttons.clear();

    // Has no parent until it is handed to the tile at the end; the layouts and controls below hang
    // from it.
    auto* content = new QWidget;
    auto* stack = bareLayout(new QVBoxLayout(content), 12);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(
        new OVLabel(QStringLiteral("Set up buying"), OVFonts::sans(15, FontWeight::semibold), OVPalette::ink()));
    header->addWidget(wrappingLabel(QStringLiteral("One-time steps so the agent can check out for you."),
                                    OVFonts::sans(12), OVPalette::inkSecondary()));
    stack->addLayout(header);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(10);
    for (const SetupRow& row : panel.rows)
        steps->addWidget(stepRow(row, panel));
    stack->addLayout(steps);

    if (panel.message)
        stack->addWidget(wrappingLabel(*panel.message, OVFonts::sans(12), OVPalette::ink()));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(makeButton(kNotNow, OVTextButtonStyle(OVPalette::inkSecondary()), [this] { notNow(m_model); }));
    buttons->addStretch(1);
    // Without a spinner in this build `m_progress` stays null, because the previous one went with
    // the old tile.
    if (panel.showsProgress) {
        m_progress = new OVSpinner(OVSpinner::kSmallSize);
        buttons->addWidget(m_progress);
    }
    // Doesn't compete with a step's own default button: "Continue" appears only when no step
    // remains, and then no row has an action area.
    if (panel.showsContinue) {
        OVButton* next = makeButton(kContinue, OVPrimaryButtonStyle(true), [this] { m_model.continuePurchaseSetup(); });
        // The panel's default action; the sheet it lies in binds Return once for all its panels.
        markDefaultAction(*next);
        buttons->addWidget(next);
    }
    stack->addLayout(buttons);

    auto* tile = new OVTile(14, content, this);
    m_tile = tile;
    layout()->addWidget(tile);
}

OVButton* PurchaseSetupView::settingsButton()
{
    // `applyEnabled` doesn't look up this title, so the button stays usable while the set-up is
    // busy.
    return makeButton(kSetUpInSettings, OVTextButtonStyle(OVPalette::inkSecondary()), [this] { setUpInSettings(); });
}

void PurchaseSetupView::setUpInSettings()
{
    // Every step has its section on the Sources page: checkout details, the shopping agent, the Link wallet.
    QWidget* settings = openSettingsWindow(SettingsPage::sources, window());
    // A second click while a watch is waiting only opens Settings again. Another watch would make
    // the model check twice on return.
    if (!settings || m_settingsReturn)
        return;
    m_settingsReturn = new SettingsReturnWatch(
        *settings, [this] { backFromSettings(); }, this);
}

void PurchaseSetupView::backFromSettings()
{
    // Cleared by hand because the watch is only marked for deletion at this point. Until it is
    // really gone the pointer would still look set, and a new click would get no watch.
    m_settingsReturn = nullptr;
    // The same purchase comes forward again, with what is still missing checked anew.
    if (QWidget* purchase = window(); purchase && purchase != this) {
        purchase->raise();
        ActivationPolicy::shared().activateIgnoringOtherApps(purchase);
    }
    // Runs even when there was no separate window to raise, since the user may have finished a
    // step in Settings either way.
    m_model.checkPurchaseSetupAgain();
}

void PurchaseSetupView::applyEnabled(const SetupPanel& panel)
{
    // A title that isn't on screen is passed over, so the caller can list all the buttons
    // whichever step is current.
    const auto enable = [this](const QString& title, bool enabled) {
        if (QAbstractButton* shown = button(title))
            shown->setEnabled(enabled);
    };
    enable(kNotNow, panel.notNowEnabled);
    enable(kSaveAddress, panel.saveAddressEnabled);
    enable(kCheckAgain, panel.checkAgainEnabled);
    enable(kConnectLink, panel.connectLinkEnabled);
    if (m_form)
        m_form->setEnabled(panel.formEnabled);
    // The notice exists only along with the address form. Hiding it when there is no problem also
    // gives its space back to the layout.
    if (m_addressNotice) {
        m_addressNotice->setText(panel.addressProblem.value_or(QString()));
        m_addressNotice->setVisible(panel.addressProblem.has_value());
    }
    // The same reason is put on the disabled button; an empty text removes the tooltip once the
    // address is right.
    if (QAbstractButton* save = button(kSaveAddress))
        save->setToolTip(panel.addressProblem.value_or(QString()));
}

QWidget* PurchaseSetupView::stepRow(const SetupRow& row, const SetupPanel& panel)
{
    auto* widget = new QWidget;
    auto* line = bareLayout(new QHBoxLayout(widget), 8);
    line->setAlignment(Qt::AlignTop);

    auto* mark = new QLabel;
    // Rendered for the view's pixel ratio, so the small symbol stays sharp on a high-density
    // screen.
    mark->setPixmap(
        symbolPixmap(setupMarkSymbol(row.mark), markColor(row.mark).color(), kMarkSize, devicePixelRatioF()));
    // Every row gives its 13-pixel mark the same 16-pixel column, which keeps the titles on one
    // left edge.
    mark->setFixedWidth(16);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mark->setContentsMargins(0, 1, 0, 0);
    line->addWidget(mark, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    const bool current = row.mark == SetupMark::current;
    column->addWidget(new OVLabel(row.title, OVFonts::sans(13, current ? FontWeight::semibold : FontWeight::regular),
                                  row.mark == SetupMark::pending ? OVPalette::inkMuted() : OVPalette::ink()));
    if (row.explanation)
        column->addWidget(wrappingLabel(*row.explanation, OVFonts::sans(12), OVPalette::inkSecondary()));
    // `setupPanel` gives an area to the current row only, so at most one form or set of step
    // buttons exists at a time.
    if (row.actionArea)
        column->addWidget(actionArea(*row.actionArea, panel));
    line->addLayout(column, 1);
    return widget;
}

QWidget* PurchaseSetupView::actionArea(SetupActionArea area, const SetupPanel& panel)
{
    auto* widget = new QWidget;
    switch (area) {
    case SetupActionArea::addressForm: {
        auto* stack = bareLayout(new QVBoxLayout(widget), 6);
        // The form gets a way to read and write the address, not a copy of it. Both functions go
        // to the model when called, so they keep working after the state object has been replaced.
        m_form = new ShippingAddressFields({[this] { return boundAddress(m_model); },
                                            [this](const CommerceShippingProfile& p) { storeAddress(m_model, p); }});
        stack->addWidget(m_form);
        // Starts empty; `applyEnabled` fills and shows or hides it right after the rebuild.
        m_addressNotice = wrappingLabel(QString(), OVFonts::sans(12), OVPalette::ink());
        m_addressNotice->setObjectName(QStringLiteral("setup.addressNotice"));
        stack->addWidget(m_addressNotice);
        auto* row = bareLayout(new QHBoxLayout, 8);
        OVButton* save = makeButton(kSaveAddress, OVOutlineButtonStyle(true),
                                    [this] { m_model.savePurchaseSetupAddress(); });
        // Return in the form saves it once every field is right.
        markDefaultAction(*save);
        row->addWidget(save);
        row->addWidget(settingsButton());
        row->addStretch(1);
        stack->addLayout(row);
        break;
    }
    case SetupActionArea::chromeButtons: {
        auto* row = bareLayout(new QHBoxLayout(widget), 8);
        row->addWidget(makeButton(kInstallExtension, OVOutlineButtonStyle(true),
                                  [] { SafeURLOpener::open(SourceDescriptor::extensionReadmeURL()); }));
        row->addWidget(makeButton(kCheckAgain, OVOutlineButtonStyle(true), [this] { m_model.checkChromeAgain(); }));
        row->addWidget(settingsButton());
        row->addStretch(1);
        break;
    }
    case SetupActionArea::connectLink: {
        auto* row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 0, 0, 0);
        OVButton* connectLink = makeButton(kConnectLink, OVOutlineButtonStyle(true),
                                           [this] { m_model.connectPurchaseSetupLink(); });
        markDefaultAction(*connectLink);
        row->addWidget(connectLink);
        row->addWidget(settingsButton());
        row->addStretch(1);
        break;
    }
    case SetupActionArea::linkPhrase: {
        auto* stack = bareLayout(new QVBoxLayout(widget), 6);
        stack->addWidget(
            new OVLabel(QStringLiteral("In Link, enter this phrase:"), OVFonts::sans(12), OVPalette::inkSecondary()));
        // `setupPanel` picks this area only when a prompt is present, so the empty fallbacks here
        // and for the page serve only a panel put together some other way.
        auto* phrase = new OVLabel(panel.linkPrompt ? panel.linkPrompt->phrase : QString(),
                                   OVFonts::mono(13, FontWeight::semibold), OVPalette::ink());
        // Lets the user copy the phrase instead of typing it.
        phrase->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(phrase);
        // The page comes from the agent's output: it opens only when it is Link's.
        const QUrl url = panel.linkPrompt ? panel.linkPrompt->url : QUrl();
        // Holds its own copy of the page, because `panel` is a local of `refresh` and is gone by
        // the time of the click. A new prompt changes the shape, so the button is then rebuilt
        // with the new page.
        OVButton* openLink = makeButton(kOpenLink, OVOutlineButtonStyle(true),
                                        [url] { LinkVerificationPrompt::openPage(url); });
        // What the user does next: the keyboard that pressed Connect Link goes on to it, and Return opens the page.
        markDefaultAction(*openLink);
        stack->addWidget(openLink, 0, Qt::AlignLeft);
        break;
    }
    }
    return widget;
}

OVButton* PurchaseSetupView::makeButton(const QString& title, const OVButtonStyle& style, std::function<void()> action)
{
    auto* made = new OVButton(title, style);
    // The view is the connection's context, so no action runs once it is destroyed, including
    // those that capture nothing.
    connect(made, &QAbstractButton::clicked, this, std::move(action));
    // A button left out of this list would be invisible to `button` and would never be enabled or
    // disabled.
    m_buttons.append(made);
    return made;
}

} // namespace orvane
