/*
 * Holds the state behind the contact card and runs its server requests: loading, removing an
 * address or the number, and saving discoverability. Each request changes the state, announces it,
 * and applies its reply only if the account still fits; loads also carry an id so that a newer one
 * outdates the older. Successful removals end in a fresh load instead of editing the card in
 * place. A change of account clears what belonged to the old one and loads again.
 */
#include "settings/YourCardSectionModel.h"

#include "account/MobileVerification.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/OnGuiThread.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "settings/SuggestionTexts.h"

namespace orvane {

YourCardSectionModel::Deps YourCardSectionModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // Held weakly, so that a call made after the engine is gone does nothing instead of reaching a
    // dead object.
    QPointer<EngineClient> client(&engine);
    deps.currentAccount = &currentSessionAccount;
    deps.fetchCard = [client](CardReply reply) {
        if (client)
            client->fetchContactCard(std::move(reply));
    };
    deps.removeEmail = [client](const QString& email, RemovalReply reply) {
        if (client)
            client->removeEmail(email, std::move(reply));
    };
    deps.unlinkPhone = [client](const QString& number, RemovalReply reply) {
        if (client)
            client->unlinkPhoneMessaging(number, std::move(reply));
    };
    deps.setDiscoverability = [client](bool enabled, std::function<void(bool)> reply) {
        if (client)
            client->setDiscoverability(enabled, std::move(reply));
    };
    deps.makeVerification = [client](QObject* parent) -> MobileVerification* {
        if (!client)
            return nullptr;
        return new MobileVerification(&MobileVerification::liveCurrentAccount, MobileVerification::liveFetch(*client),
                                      MobileVerification::liveSend(*client), MobileVerification::liveConfirm(*client),
                                      nullptr, parent);
    };
    return deps;
}

YourCardSectionModel::YourCardSectionModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_bus(m_deps.bus ? m_deps.bus : &NotificationBus::defaultBus())
{
    m_bus->observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                   [this](const QVariantMap&) { accountChanged(); });
}

std::optional<QString> YourCardSectionModel::currentAccount() const
{
    // With no account function the section behaves as signed out.
    return m_deps.currentAccount ? m_deps.currentAccount() : std::nullopt;
}

// Starts over: the old card is dropped at once, so the section shows its loading row until the
// reply. The errors of earlier removals are kept, which lets their lines reappear beside the
// reloaded card.
void YourCardSectionModel::loadCard()
{
    const QUuid load = QUuid::createUuid();
    // Outdates any load still running: if A starts, then B, a late reply to A no longer matches
    // m_cardLoad and is ignored.
    m_cardLoad = load;
    m_cardAccount = currentAccount();
    m_card.reset();
    m_isLoading = true;
    m_errorMessage.reset();
    // Taken before the request leaves, so that cardLoaded() can compare the toggle's state at that
    // time with its state when the reply arrives.
    const int epoch = m_discoverability.epoch;
    emit changed();
    m_deps.fetchCard([self = QPointer(this), load, epoch](std::optional<ContactCard> card) {
        onGuiThread(self, [load, epoch, card = std::move(card)](YourCardSectionModel& model) {
            model.applyLoadedCard(card, load, epoch);
        });
    });
}

void YourCardSectionModel::applyLoadedCard(const std::optional<ContactCard>& card, const QUuid& load, int epoch)
{
    if (load != m_cardLoad || !sameAccount(m_cardAccount, currentAccount()))
        return;
    m_card = card;
    if (m_card)
        applyToggle(DiscoverabilityToggle::cardLoaded(m_discoverability, m_card->discoverabilityEnabled, epoch));
    else
        m_errorMessage = QString::fromLatin1(kLoadFailed);
    m_isLoading = false;
    emit changed();
}

void YourCardSectionModel::accountChanged()
{
    // The notification can arrive without a different account; the card on screen is then left
    // alone.
    if (sameAccount(m_cardAccount, currentAccount()))
        return;
    setAddingMobile(false);
    setPendingPhoneRemoval(std::nullopt);
    // These flags must be cleared here: replies to the old account's requests are dropped by their
    // guards and would leave the buttons disabled.
    m_removingPhone = false;
    m_phoneError.reset();
    m_removeEmailError.reset();
    m_removingEmail.reset();
    // Reset before loadCard(), which reads the epoch from this toggle.
    m_discoverability = DiscoverabilityToggle::reset().toggle;
    loadCard();
}

void YourCardSectionModel::removeEmail(const ContactCardEmail& entry)
{
    // The section normalizes addresses the same way to find the row that is being removed, so both
    // places must change together.
    const QString email = entry.identifier.trimmed().toLower();
    m_removingEmail = email;
    m_removeEmailError.reset();
    emit changed();
    // Captures the account at the time of sending; the reply is checked against the account whose
    // card is shown by then.
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.removeEmail(email, [self = QPointer(this), guard](bool removed, std::optional<QString> message) {
        onGuiThread(self, [guard, removed, message = std::move(message)](YourCardSectionModel& model) {
            if (!guard.holdsFor(model.m_cardAccount))
                return;
            // Cleared before the reload, whose `changed` would otherwise announce a removal still
            // in progress.
            model.m_removingEmail.reset();
            if (removed) {
                model.loadCard();
                return;
            }
            model.m_removeEmailError = message.value_or(QString::fromLatin1(kEmailRemovalFailed));
            emit model.changed();
        });
    });
}

void YourCardSectionModel::removePhone(const QString& number)
{
    const std::optional<QString> current = currentAccount();
    // Refuses a second removal while one runs, and any removal unless someone is signed in and the
    // card shown is theirs.
    if (m_removingPhone || !m_cardAccount || !current || *current != *m_cardAccount)
        return;
    m_removingPhone = true;
    m_phoneError.reset();
    emit changed();
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.unlinkPhone(number, [self = QPointer(this), guard](bool removed, std::optional<QString> message) {
        onGuiThread(self, [guard, removed, message = std::move(message)](YourCardSectionModel& model) {
            // Both ids present: a reply never lands on a signed-out section.
            if (!model.m_cardAccount || !guard.holdsFor(model.m_cardAccount))
                return;
            model.m_removingPhone = false;
            // A failure reply doesn't settle whether the number is gone, so the card is reloaded
            // and the change posted in both cases. The error survives because loadCard() leaves
            // m_phoneError untouched.
            if (!removed)
                model.m_phoneError = message.value_or(QString::fromLatin1(kPhoneRemovalUnconfirmed));
            model.loadCard();
            model.postNumberChanged();
        });
    });
}

void YourCardSectionModel::setDiscoverable(bool value)
{
    const DiscoverabilityToggle::Step step = DiscoverabilityToggle::flip(m_discoverability, value);
    // Any other step means the flip was refused: nothing is stored, sent or emitted here.
    if (step.next != DiscoverabilityToggle::Next::sendSave)
        return;
    applyToggle(step);
    emit changed();
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.setDiscoverability(value, [self = QPointer(this), guard](bool succeeded) {
        onGuiThread(self, [guard, succeeded](YourCardSectionModel& model) {
            if (!guard.holdsFor(model.m_cardAccount))
                return;
            model.applyToggle(DiscoverabilityToggle::saveFinished(model.m_discoverability, succeeded));
            emit model.changed();
        });
    });
}

void YourCardSectionModel::applyToggle(const DiscoverabilityToggle::Step& step)
{
    // Stored before a possible reload, because loadCard() takes its epoch from m_discoverability.
    m_discoverability = step.toggle;
    if (step.next == DiscoverabilityToggle::Next::reloadCard)
        loadCard();
}

void YourCardSectionModel::askToRemovePhone(const QString& number)
{
    setPendingPhoneRemoval(number);
}

void YourCardSectionModel::answerPhoneRemoval(bool remove)
{
    const std::optional<QString> number = m_pendingPhoneRemoval;
    if (remove && number)
        removePhone(*number);
    // Cleared after either answer. Otherwise asking again about the same number would be no
    // change, and no signal would bring the alert back.
    setPendingPhoneRemoval(std::nullopt);
}

void YourCardSectionModel::startAddingMobile()
{
    setAddingMobile(true);
}

// Reloads and posts however the sheet ended, since this method isn't told whether a number was
// verified. After an account change the flag is already off, and only the reload and the post
// remain.
void YourCardSectionModel::mobileSheetClosed()
{
    setAddingMobile(false);
    loadCard();
    postNumberChanged();
}

void YourCardSectionModel::setAddingMobile(bool adding)
{
    // An unchanged value emits nothing, so repeated calls don't wake the section.
    if (m_addingMobile == adding)
        return;
    m_addingMobile = adding;
    emit addingMobileChanged(adding);
    emit changed();
}

void YourCardSectionModel::setPendingPhoneRemoval(const std::optional<QString>& number)
{
    if (m_pendingPhoneRemoval == number)
        return;
    m_pendingPhoneRemoval = number;
    emit pendingPhoneRemovalChanged();
    emit changed();
}

void YourCardSectionModel::postNumberChanged()
{
    if (m_bus)
        m_bus->post(QString::fromLatin1(mobileNumberChanged));
}

} // namespace orvane
