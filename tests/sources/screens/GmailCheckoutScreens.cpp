// The Gmail block (no account; a paused account and one that needs reconnecting) and the "Checkout details" card
// (nothing saved, saved with its message, a failed load).

#include "GmailCheckoutScreens.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "settings/SettingsCard.h"
#include "sources/CheckoutDetailsSection.h"
#include "sources/CheckoutDetailsSectionView.h"
#include "sources/GmailAccountsSection.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"

#include "ScreenShots.h"
#include "commerce/CommerceShippingProfile.h"

#include <QJsonArray>

#include <list>
#include <memory>

using namespace orvane;

namespace {

// What the shown widgets read; kept until the program ends.
struct SectionRig {
    // Order matters: state is built from the three members above it, and checkout, built on state,
    // comes last so that it is destroyed first.
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    // Answers a status request at once with nothing, so the accounts shown are those given through
    // applyStatus.
    AuthManager auth{[](auto done) { done(std::nullopt); }};
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    SourcesTabState state{engine, auth, switches, {}};
    std::unique_ptr<CheckoutDetailsSection> checkout;
};

// The list owns every rig and is never emptied, so the returned reference stays good however many
// rigs follow. Each widget gets its own rig, and no shot sees another's state.
SectionRig& newRig()
{
    static std::list<std::unique_ptr<SectionRig>> rigs;
    return *rigs.emplace_back(std::make_unique<SectionRig>());
}

// The status goes in before the section is created, so the block finds its accounts when it is
// built. An empty list gives the block without an account.
QWidget* gmailBlock(const QJsonArray& accounts)
{
    SectionRig& rig = newRig();
    rig.auth.applyStatus(QJsonObject{{"gmail", QJsonObject{{"connect_available", true}, {"accounts", accounts}}}});
    auto* card = new SettingsCard(std::nullopt);
    card->addContent(new GmailAccountsSection(rig.auth));
    return card;
}

enum class CheckoutState { empty, saved, loadFailed };

QWidget* checkoutCard(CheckoutState shown)
{
    SectionRig& rig = newRig();
    CheckoutDetailsSection::Deps deps;
    deps.currentUserID = [] { return std::optional<QString>(QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8")); };
    // Only loadFailed answers with an error. The other two get a successful answer with no profile
    // in it, so the saved card also starts out empty and is filled in below.
    deps.fetchProfile = [shown](auto done) {
        if (shown == CheckoutState::loadFailed)
            done(std::unexpected(RequestError(EngineAPIError::engineOffline())));
        else
            done(std::optional<CommerceShippingProfile>());
    };
    deps.saveProfile = [](const auto&, auto done) { done(true); };
    deps.clearProfile = [](auto done) { done(true); };
    deps.updateProfile = [](const auto&, std::function<void(bool)> done) { done(true); };
    rig.checkout = std::make_unique<CheckoutDetailsSection>(rig.state, std::move(deps));
    // The load runs first and its events are processed, so a late empty answer cannot overwrite
    // the profile set for the saved card.
    rig.checkout->loadShippingProfile(false);
    QApplication::processEvents();
    if (shown == CheckoutState::saved) {
        rig.checkout->setProfile({QStringLiteral("demo@nembry.test"), QStringLiteral("Dana"), QStringLiteral("Moreau"),
                                  QStringLiteral("1457 Alder Street"), QStringLiteral("Apt 4B"),
                                  QStringLiteral("Portland"), QStringLiteral("OR"), QStringLiteral("US"),
                                  QStringLiteral("97205")});
        // Saving goes through the section's own path: saveProfile answers true, and the card then
        // shows the message that follows a real save.
        rig.checkout->saveShippingProfile();
        QApplication::processEvents();
    }
    // The view keeps working on the rig's section, which is why the rig has to outlive the card
    // returned here.
    auto* card = new SettingsCard(QString::fromLatin1(CheckoutDetailsSectionView::kCardLabel));
    card->addContent(new CheckoutDetailsSectionView(*rig.checkout));
    return card;
}

} // namespace

int saveGmailAndCheckoutScreens(const QString& out)
{
    // The first account has sync turned off but no need to reconnect; the second is the other way
    // round, with an address long enough to press on the row's width.
    const QJsonArray twoAccounts{
        QJsonObject{{"email", "dana.moreau@gmail.com"},
                    {"sync_enabled", false},
                    {"use_for_context", true},
                    {"use_for_commerce", true},
                    {"message_count", 18342}},
        QJsonObject{{"email", "dana.moreau.receipts.and.household.orders.archive@gmail.com"},
                    {"use_for_commerce", true},
                    {"message_count", 2417},
                    {"needs_reconnect", true}},
    };
    constexpr int kWidth = 548;
    // The accounts are captured by value and the other functions capture nothing, so each can be
    // called again for the next appearance.
    return saveScreens(
        out,
        {
            {QStringLiteral("gmail-none"), kWidth, [] { return gmailBlock({}); }},
            {QStringLiteral("gmail-accounts"), kWidth, [=] { return gmailBlock(twoAccounts); }},
            {QStringLiteral("checkout-empty"), kWidth, [] { return checkoutCard(CheckoutState::empty); }},
            {QStringLiteral("checkout-saved"), kWidth, [] { return checkoutCard(CheckoutState::saved); }},
            {QStringLiteral("checkout-load-failed"), kWidth, [] { return checkoutCard(CheckoutState::loadFailed); }},
        });
}
