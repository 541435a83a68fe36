/*
 * Decides what the purchase-memory card says and carries its edits into page state and storage.
 * Free functions turn Gmail accounts and contact-card numbers into display text, while the model
 * sets the page's fields and passes the same values on to the defaults or the texting service.
 * Texting edits first check that the page's texting fields belong to the signed-in account; if
 * not, the fields are reloaded and the edit is dropped. Contact-card reads run on a thread pool
 * and come back through `applyMeCardHandles`, which checks the account again because the session
 * may have moved on meanwhile.
 */
#include "sources/CommerceMemorySectionModel.h"

#include "account/GmailDisclosure.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/queue/HandOff.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/UnicodeText.h"
#include "platform/Contacts.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"
#include "sources/SourcesTabState.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace orvane {

// Tests run from the least information to the most: no accounts gives one muted line, accounts
// that neither feed nor are paused give an error line, and everything else becomes a list. Only
// the list fills `lines`.
ReceiptsBlock receiptsBlock(const QList<GmailAccountState>& accounts, bool gmailConnectAvailable)
{
    using Texts = CommerceMemorySectionModel;
    ReceiptsBlock block;
    if (accounts.isEmpty()) {
        block.text = QString::fromUtf8(gmailConnectAvailable ? Texts::kNoGmailConnectable : Texts::kNoGmail);
        return block;
    }
    const GmailCommerceFeeds feeds = GmailDisclosure::commerceFeeds(accounts);
    if (feeds.feeding.isEmpty() && feeds.paused.isEmpty()) {
        block.kind = ReceiptsBlock::Kind::error;
        block.text = QString::fromUtf8(Texts::kNoneFeeding);
        return block;
    }
    block.kind = ReceiptsBlock::Kind::list;
    // The empty case has already returned, so no feeding address here means at least one paused
    // one, and the heading itself carries the problem.
    block.headingIsError = feeds.feeding.isEmpty();
    block.text = QString::fromUtf8(!block.headingIsError   ? Texts::kReceiptsFrom
                                   : gmailConnectAvailable ? Texts::kPausedReconnect
                                                           : Texts::kPaused);
    for (const QString& email : feeds.feeding)
        block.lines.append({email, true, std::nullopt});
    // With a@x feeding and b@x paused while Gmail can be connected, the heading is "Receipts and
    // orders from:", a@x is live without an ending, and b@x follows with "Paused until you
    // reconnect Gmail".
    const QString ending = QString::fromUtf8(gmailConnectAvailable ? Texts::kPausedUntilReconnect : Texts::kPausedLine);
    for (const QString& email : feeds.paused)
        block.lines.append({email, false, ending});
    return block;
}

// The order of the tests sets which message wins: a typed entry that isn't a phone number is
// reported even without contacts access, since no card could make it usable. A blank field skips
// that test and gets one of the contact captions.
QString contactCardCaption(bool contactsAuthorized, const QStringList& meCardHandles, const QString& handle)
{
    using Texts = CommerceMemorySectionModel;
    if (!handle.trimmed().isEmpty() && !PurchaseLinkDelivery::isPhoneHandle(handle))
        return QString::fromUtf8(Texts::kPhoneNumbersOnly);
    if (!contactsAuthorized)
        return QString::fromUtf8(Texts::kAllowContacts);
    const bool own = std::any_of(meCardHandles.begin(), meCardHandles.end(), [&handle](const QString& mine) {
        return PurchaseLinkDelivery::sameHandle(mine, handle);
    });
    return QString::fromUtf8(own ? Texts::kOnContactCard : Texts::kNotOnContactCard);
}

CommerceMemorySectionModel::Deps CommerceMemorySectionModel::Deps::live(SourcesTabState& state)
{
    Deps deps;
    // Session and desktop are functions asked at each use, so an account switch is noticed without
    // rebuilding the model; the defaults are taken once, here.
    deps.currentUserID = [] { return currentSessionAccount(); };
    deps.defaults = state.engine().defaults();
    deps.texting = &PurchaseLinkDelivery::shared();
    deps.installShortcut = [](SpotlightBuyShortcut::Completion completion) {
        SpotlightBuyShortcut::install(std::move(completion));
    };
    deps.desktop = [] { return DesktopBuyShortcut::current(); };
    return deps;
}

CommerceMemorySectionModel::CommerceMemorySectionModel(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
{
    // Whether a phone is in reach comes in its own time; the row redraws when it changes.
    if (m_deps.texting)
        connect(m_deps.texting, &PurchaseLinkDelivery::Service::textingAvailabilityChanged, this,
                &CommerceMemorySectionModel::changed);
}

ReceiptsBlock CommerceMemorySectionModel::receipts() const
{
    const AuthManager& auth = m_state.auth();
    return receiptsBlock(auth.gmailAccounts(), auth.gmailConnectAvailable());
}

// An equal value returns early, so a redraw that sets the switch to its current state writes
// nothing to the defaults.
void CommerceMemorySectionModel::setAskNotificationsEnabled(bool on)
{
    if (m_state.fields().askNotificationsEnabled == on)
        return;
    m_state.set(&SourcesTabFields::askNotificationsEnabled, on);
    m_deps.defaults->setBool(EngineClient::kAskNotificationsEnabled, on);
}

void CommerceMemorySectionModel::setRestockNotificationsEnabled(bool on)
{
    if (m_state.fields().restockNotificationsEnabled == on)
        return;
    m_state.set(&SourcesTabFields::restockNotificationsEnabled, on);
    m_deps.defaults->setBool(EngineClient::kRestockNotificationsEnabled, on);
}

void CommerceMemorySectionModel::loadTextingState(bool force)
{
    // Asks afresh when the last answer is old; a different one arrives as `changed`.
    (void)textingAvailable();
    const std::optional<QString> userID = m_deps.currentUserID();
    const bool enabled = m_deps.texting->isEnabled(userID);
    const QString stored = m_deps.texting->handle(userID);
    const PurchaseLinkDelivery::SettingsState& texting = m_state.fields().texting;
    // The typed handle is compared trimmed because the field keeps what was typed: "+1 555 " on
    // the page and "+1 555" in the store count as the same, and the trailing space survives a
    // reload.
    const bool unchanged = texting.account == userID && texting.enabled == enabled && trimmed(texting.handle) == stored;
    if (unchanged && !force)
        return;
    if (!unchanged) {
        // Cleared before the new account goes in, so the previous user's numbers are never matched
        // against the new user's handle.
        if (texting.account != userID)
            m_state.set(&SourcesTabFields::meCardHandles, QStringList());
        m_state.set(&SourcesTabFields::texting, PurchaseLinkDelivery::SettingsState{userID, enabled, stored});
    }
    // No fill here: loading refreshes the numbers used by the caption but leaves an empty field
    // empty. Only turning texting on asks for it to be filled.
    if (enabled && contactsAuthorized())
        readMeCard(userID, false);
}

// The answer is false even when the reload has just made the fields current, so an edit meant for
// the previous account is not applied to the new one. Being signed out also answers false.
bool CommerceMemorySectionModel::isTextingAccountCurrent()
{
    const std::optional<QString>& account = m_state.fields().texting.account;
    if (account && account == m_deps.currentUserID())
        return true;
    loadTextingState(false);
    return false;
}

// Availability is tested only for turning on; texting can still be turned off while no phone is in
// reach.
void CommerceMemorySectionModel::setTextingEnabled(bool on)
{
    // Nothing to turn on without a phone to text through.
    if (on && !textingAvailable())
        return;
    if (!isTextingAccountCurrent())
        return;
    // The settings are stored as one struct, so the current one is copied and a single field
    // changed, which keeps the account and handle beside it.
    PurchaseLinkDelivery::SettingsState texting = m_state.fields().texting;
    texting.enabled = on;
    m_state.set(&SourcesTabFields::texting, texting);
    m_deps.texting->setEnabled(on, texting.account);
    if (on)
        readMeCard(texting.account, true);
}

// The page field is set before the check because `handleProblem` reads the handle from the page
// state, not from an argument.
void CommerceMemorySectionModel::setTextingHandle(const QString& handle)
{
    if (!isTextingAccountCurrent())
        return;
    PurchaseLinkDelivery::SettingsState texting = m_state.fields().texting;
    texting.handle = handle;
    m_state.set(&SourcesTabFields::texting, texting);
    // Only a handle links can go to is kept; the field shows what was typed, and the caption why it is not kept.
    if (!handleProblem())
        m_deps.texting->setHandle(handle, texting.account);
}

std::optional<QString> CommerceMemorySectionModel::handleProblem() const
{
    static const EntryRule rule{QStringLiteral("Your phone number"), 320, false, true, false};
    return entryProblem(trimmed(m_state.fields().texting.handle), rule);
}

void CommerceMemorySectionModel::applyMeCardHandles(const QStringList& handles, const std::optional<QString>& account,
                                                    bool fill)
{
    // A reading for an account that is no longer the page's.
    if (m_state.fields().texting.account != account)
        return;
    m_state.set(&SourcesTabFields::meCardHandles, handles);
    // Texts go to phone numbers: the card's first one fills the field.
    if (fill && m_state.fields().texting.handle.isEmpty()) {
        // For a card listing me@x and then +1 555 123 4567, the number is chosen. It goes through
        // `setTextingHandle`, so the account check and the storing rule apply as they do to
        // typing.
        const auto phone = std::find_if(handles.begin(), handles.end(), PurchaseLinkDelivery::isPhoneHandle);
        setTextingHandle(phone != handles.end() ? *phone : QString());
    }
}

bool CommerceMemorySectionModel::contactsAuthorized() const
{
    const std::shared_ptr<Contacts> contacts = Contacts::current();
    return contacts && contacts->authorizationStatus() == ContactsAuthorizationStatus::authorized;
}

QString CommerceMemorySectionModel::contactCardCaption() const
{
    const SourcesTabFields& fields = m_state.fields();
    return orvane::contactCardCaption(contactsAuthorized(), fields.meCardHandles, fields.texting.handle);
}

bool CommerceMemorySectionModel::textingAvailable()
{
    return m_deps.texting && m_deps.texting->textingAvailable();
}

SpotlightBuyShortcut::Card CommerceMemorySectionModel::shortcutCard() const
{
    // The running desktop stands in when the dependencies name none.
    return SpotlightBuyShortcut::card(m_deps.desktop ? m_deps.desktop() : DesktopBuyShortcut::current());
}

// The `QPointer` lets the model go away while a reading is under way; its result is then dropped.
// The shared pointer keeps the address book alive for the task, but the service is held by plain
// pointer and must outlive it.
void CommerceMemorySectionModel::readMeCard(const std::optional<QString>& account, bool fill)
{
    QPointer<CommerceMemorySectionModel> self(this);
    PurchaseLinkDelivery::Service* service = m_deps.texting;
    std::shared_ptr<Contacts> contacts = Contacts::current();
    QThreadPool::globalInstance()->start(handedOff([self, service, contacts, account, fill] {
        // The desktop's address book has no access prompt: the request answers with the status it has.
        const bool granted = contacts && contacts->authorizationStatus() == ContactsAuthorizationStatus::authorized;
        service->meCardHandles(granted, [self, account, fill](const QStringList& handles) {
            if (self)
                self->applyMeCardHandles(handles, account, fill);
        });
    }));
}

// `m_installing` turns away further calls until the completion arrives, so one install runs at a
// time. Both its start and its end are announced through `changed`.
void CommerceMemorySectionModel::addToSpotlight()
{
    if (m_installing)
        return;
    m_installing = true;
    emit changed();
    QPointer<CommerceMemorySectionModel> self(this);
    m_deps.installShortcut([self](std::expected<QString, SpotlightBuyShortcut::Failure> result) {
        if (self) {
            self->m_installing = false;
            // A failed attempt also clears the message left by an earlier success.
            self->m_shortcutAdded = result ? std::optional(*result) : std::nullopt;
            emit self->changed();
        }
        // Outside the check on `self`, so the user hears of a failure even when the card has
        // closed in the meantime. The row has already left its installing state by the time the
        // alert runs.
        if (!result)
            AlertPresenter::current()->runModal(manualShortcutAlert(result.error()));
    });
}

Alert CommerceMemorySectionModel::manualShortcutAlert(const SpotlightBuyShortcut::Failure& failure)
{
    Alert alert;
    alert.messageText = QString::fromUtf8(kManualAlertTitle);
    // The reason for the failure comes first, then a blank line and the steps to follow by hand.
    alert.informativeText = failure.description() + QStringLiteral("\n\n") + SpotlightBuyShortcut::manualInstructions();
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

} // namespace orvane
