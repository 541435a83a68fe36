/*
 * Keeps the shipping form's fields in the shared SourcesTabState and moves them between the
 * server, the form and the shopping agent. A load blanks the fields before it fetches; a save or
 * removal marks the form busy, waits for the server, then passes the result to the agent through
 * handOn(), which ends the busy state. Requests carry the account they were started for, and loads
 * a generation number too, so that late replies can be told from current ones. What the view may
 * offer is computed from the fields on every call.
 */
#include "sources/CheckoutDetailsSection.h"

#include "commerce/CommerceShippingProfile.h"
#include "commerce/ShippingAddressRules.h"
#include "engine/EngineClient.h"
#include "foundation/queue/OnGuiThread.h"
#include "session/JwtClaims.h"
#include "sources/ShoppingAgentSetup.h"
#include "sources/SourcesTabState.h"

#include <QPointer>

#include <algorithm>
#include <iterator>

namespace orvane {

namespace {

using CheckoutFields = SourcesTabFields;

} // namespace

CheckoutDetailsSection::Deps CheckoutDetailsSection::Deps::live(EngineClient& engine)
{
    Deps deps;
    deps.currentUserID = [] { return currentSessionAccount(); };
    // The callbacks can outlive the client, so each checks this pointer and starts no request once
    // the client is gone.
    QPointer<EngineClient> client(&engine);
    deps.fetchProfile = [client](std::function<void(LoadResult)> done) {
        if (client)
            client->fetchShippingProfile(std::move(done));
    };
    deps.saveProfile = [client](const CommerceShippingProfile& profile, std::function<void(bool)> done) {
        if (client)
            client->saveShippingProfile(profile, std::move(done));
    };
    deps.clearProfile = [client](std::function<void(bool)> done) {
        if (client)
            client->clearShippingProfile(std::move(done));
    };
    deps.updateProfile = [](const std::optional<CommerceShippingProfile>& profile, std::function<void(bool)> done) {
        ShoppingAgentSetup::updateProfile(profile, std::move(done));
    };
    return deps;
}

CheckoutDetailsSection::CheckoutDetailsSection(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
{
}

const SourcesTabFields& CheckoutDetailsSection::fields() const
{
    return m_state.fields();
}

CommerceShippingProfile CheckoutDetailsSection::emptyProfile()
{
    // The page starts with it.
    return SourcesTabFields().shippingProfile;
}

void CheckoutDetailsSection::setProfile(const CommerceShippingProfile& profile)
{
    m_state.set(&CheckoutFields::shippingProfile, profile);
}

bool CheckoutDetailsSection::stillSignedIn(const QString& account) const
{
    // Asks for the session's user now rather than using the stored shippingAccount, so a sign-out
    // that no load has followed yet also makes a reply stale.
    const std::optional<QString> current = m_deps.currentUserID();
    return current && *current == account;
}

void CheckoutDetailsSection::loadShippingProfile(bool force)
{
    const std::optional<QString> userID = m_deps.currentUserID();
    if (!force && userID == fields().shippingAccount)
        return;
    m_state.set(&CheckoutFields::shippingAccount, userID);
    // Tells apart two loads for the same account: if one runs as generation 4 and a forced one
    // starts as 5, the first reply still matches the account but fails the generation check.
    const qint64 generation = fields().shippingGeneration + 1;
    m_state.set(&CheckoutFields::shippingGeneration, generation);
    // Another account's details never stay on screen, not even for a turn.
    m_state.set(&CheckoutFields::shippingProfile, emptyProfile());
    m_state.set(&CheckoutFields::shippingSaved, false);
    // A save or removal started for a previous account does not clear this flag, because its reply
    // is dropped.
    m_state.set(&CheckoutFields::shippingBusy, false);
    m_state.set(&CheckoutFields::shippingLoading, false);
    m_state.set(&CheckoutFields::shippingLoadFailed, false);
    m_state.set(&CheckoutFields::shippingMessage, QString());
    if (!userID)
        return;

    m_state.set(&CheckoutFields::shippingLoading, true);
    m_deps.fetchProfile([self = QPointer(this), account = *userID, generation](LoadResult result) {
        onGuiThread(self, [account, generation, result = std::move(result)](CheckoutDetailsSection& section) {
            section.handleShippingLoad(account, generation, result);
        });
    });
}

void CheckoutDetailsSection::handleShippingLoad(const QString& account, qint64 generation, const LoadResult& result)
{
    if (!stillSignedIn(account) || fields().shippingGeneration != generation)
        return;
    m_state.set(&CheckoutFields::shippingLoading, false);
    // The form stays blank and disabled after a failure, so empty fields cannot be saved over
    // details the server may hold.
    if (!result) {
        m_state.set(&CheckoutFields::shippingLoadFailed, true);
        m_state.set(&CheckoutFields::shippingMessage, QString::fromUtf8(kLoadFailed));
        return;
    }
    // The outer value is the request's success, the inner one the profile itself. A server without
    // a profile leaves the blank form from the start of the load, now enabled and with
    // shippingSaved false.
    if (*result) {
        m_state.set(&CheckoutFields::shippingProfile, **result);
        m_state.set(&CheckoutFields::shippingSaved, true);
    }
}

void CheckoutDetailsSection::saveShippingProfile()
{
    // canSave() is false while busy, so a second call during a running save does nothing.
    const std::optional<QString> userID = m_deps.currentUserID();
    if (!userID || !canSave())
        return;
    m_state.set(&CheckoutFields::shippingBusy, true);
    m_deps.saveProfile(fields().shippingProfile, [self = QPointer(this), account = *userID](bool ok) {
        onGuiThread(self, [account, ok](CheckoutDetailsSection& section) { section.handleShippingSave(account, ok); });
    });
}

void CheckoutDetailsSection::handleShippingSave(const QString& account, bool ok)
{
    // A reply for another account leaves everything, busy included, to that account's load.
    if (!stillSignedIn(account))
        return;
    if (!ok) {
        m_state.set(&CheckoutFields::shippingBusy, false);
        m_state.set(&CheckoutFields::shippingMessage, QString::fromUtf8(kSaveFailed));
        return;
    }
    // Set before the agent answers, because the server already has the details even if the agent
    // keeps old ones.
    m_state.set(&CheckoutFields::shippingSaved, true);
    // The form keeps what the user typed; the server's copy is not read back. Busy until the shopping agent has them.
    handOn(account, fields().shippingProfile, kSaved, kSavedAgentStale);
}

void CheckoutDetailsSection::handOn(const QString& account, const std::optional<CommerceShippingProfile>& profile,
                                    const char* handed, const char* stale)
{
    // The account is checked again since it can change while the agent works. `handed` and `stale`
    // are kept as bare pointers until then, so callers must pass strings that live on, as the
    // class's constants do.
    m_deps.updateProfile(profile, [self = QPointer(this), account, handed, stale](bool handedOn) {
        if (!self || !self->stillSignedIn(account))
            return;
        self->m_state.set(&CheckoutFields::shippingBusy, false);
        self->m_state.set(&CheckoutFields::shippingMessage, QString::fromUtf8(handedOn ? handed : stale));
    });
}

void CheckoutDetailsSection::removeShippingProfile()
{
    const std::optional<QString> userID = m_deps.currentUserID();
    if (!userID)
        return;
    m_state.set(&CheckoutFields::shippingBusy, true);
    m_deps.clearProfile([self = QPointer(this), account = *userID](bool ok) {
        onGuiThread(self,
                    [account, ok](CheckoutDetailsSection& section) { section.handleShippingRemove(account, ok); });
    });
}

void CheckoutDetailsSection::handleShippingRemove(const QString& account, bool ok)
{
    if (!stillSignedIn(account))
        return;
    if (!ok) {
        m_state.set(&CheckoutFields::shippingBusy, false);
        m_state.set(&CheckoutFields::shippingMessage, QString::fromUtf8(kRemoveFailed));
        return;
    }
    m_state.set(&CheckoutFields::shippingProfile, emptyProfile());
    m_state.set(&CheckoutFields::shippingSaved, false);
    // An absent profile, not the blank one now in the form, tells the agent of the removal.
    handOn(account, std::nullopt, kRemoved, kRemovedAgentStale);
}

bool CheckoutDetailsSection::formEnabled() const
{
    const CheckoutFields& f = fields();
    return !f.shippingLoading && !f.shippingBusy && !f.shippingLoadFailed && f.shippingAccount.has_value();
}

bool CheckoutDetailsSection::canSave() const
{
    if (!formEnabled())
        return false;
    return !detailsProblem();
}

std::optional<QString> CheckoutDetailsSection::detailsProblem() const
{
    const QList<ShippingAddressProblem> problems = shippingAddressProblems(fields().shippingProfile);
    // With several problems the first alone is returned; the next shows up once that one is
    // corrected.
    return problems.isEmpty() ? std::nullopt : std::optional(problems.first().sentence);
}

bool CheckoutDetailsSection::showsRemove() const
{
    return fields().shippingSaved;
}

bool CheckoutDetailsSection::canRemove() const
{
    return showsRemove() && formEnabled();
}

bool CheckoutDetailsSection::showsRetry() const
{
    return fields().shippingLoadFailed;
}

bool CheckoutDetailsSection::canRetry() const
{
    // Starting the retry clears shippingLoadFailed, which hides the button until another load
    // fails.
    return showsRetry() && !fields().shippingLoading && !fields().shippingBusy;
}

} // namespace orvane
