// The "Commerce memory" card of the Sources page: each Link control, the error and warning lines, the receipts
// block's cases, texting with each caption and without a phone to text through, the buy shortcut's row on each
// desktop, and the alert with the steps to add the shortcut by hand.

#include "CommerceMemoryScreens.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "settings/SettingsCard.h"
#include "sources/CommerceMemorySection.h"
#include "sources/LinkWalletSection.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"

#include "FakeContacts.h"
#include "FakeMessagesAutomation.h"
#include "ScreenShots.h"
#include "engine/LinkWalletStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>

namespace orvane {
namespace {

using F = SourcesTabFields;

// The texting states and the section's currentUserID share this ID, so a stored texting choice
// belongs to the user the card sees as signed in.
const QString kScreensUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

// What one shot of the card shows.
struct CardSetUp {
    // Empty means no wallet status has been loaded, which differs from a loaded status with both
    // flags false.
    std::optional<LinkWalletStatus> status;
    bool grant = false;
    // Sets the verification prompt and also makes linkWalletRunning answer true, so the two cannot
    // disagree in a shot.
    bool prompt = false;
    bool requesting = false;
    std::optional<QString> error;
    bool uncertain = false;
    QJsonArray gmail;
    bool gmailOffered = true;
    bool askOn = true;
    bool restockOn = false;
    // The values are the user, whether texting is on, and the handle to text; the default is off
    // with no handle.
    PurchaseLinkDelivery::SettingsState texting{kScreensUser, false, {}};
    QStringList meCard;
    bool contactsAllowed = true;
    bool phoneReachable = true;
    SpotlightBuyShortcut::Desktop desktop = SpotlightBuyShortcut::Desktop::plasma;
    // What an install said it added, once the shortcut was added.
    std::optional<QString> shortcutAdded;
};

LinkWalletStatus walletOf(bool enabled, bool connected)
{
    LinkWalletStatus status;
    status.enabled = enabled;
    status.connected = connected;
    return status;
}

// A live account leaves needs_reconnect out altogether, and only one that is not live carries the
// key. Both feed commerce and report 1840 messages.
QJsonObject gmailOf(const char* email, bool live)
{
    QJsonObject account{{"email", email}, {"use_for_commerce", true}, {"message_count", 1840}};
    if (!live)
        account.insert("needs_reconnect", true);
    return account;
}

// The card as the page holds it, over the page's state with `setUp` applied; the deps do nothing.
class CardShot final : public QWidget {
public:
    // The fakes become current first, then the texting service is built, then the state is filled,
    // and the sections are created last, over a state that already holds the shot's values.
    explicit CardShot(const CardSetUp& setUp)
        : m_state(engine(), m_auth, switches(), initialOf(setUp))
    {
        m_contacts->status = setUp.contactsAllowed ? ContactsAuthorizationStatus::authorized
                                                   : ContactsAuthorizationStatus::denied;
        // setCurrent hands back the instance it replaces, which the destructor needs to undo the
        // swap.
        m_previousContacts = Contacts::setCurrent(m_contacts);
        m_texting->reachable = setUp.phoneReachable;
        m_previousTexting = MessagesAutomation::setCurrent(m_texting);
        m_links = std::make_unique<PurchaseLinkDelivery::Service>(PurchaseLinkDelivery::Service::Deps::live());
        // The phone's answer comes off the GUI thread; the shot shows the card once it is in.
        QElapsedTimer waited;
        waited.start();
        // Ends as soon as the service agrees with the set-up, or after 5 seconds, so a lost answer
        // gives a wrong picture and not a hang. If the two agree from the start, the loop body
        // does not run.
        while (m_links->textingAvailable() != setUp.phoneReachable && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The Gmail accounts go in as a status reply, the shape AuthManager takes in, and not
        // through a field of the page's state.
        m_auth.applyStatus(
            QJsonObject{{"gmail", QJsonObject{{"connect_available", setUp.gmailOffered}, {"accounts", setUp.gmail}}}});
        m_state.set(&F::linkWalletStatus, setUp.status);
        m_state.set(&F::hasLocalLinkGrant, setUp.grant);
        if (setUp.prompt)
            m_state.set(&F::linkWalletPrompt,
                        std::optional(LinkVerificationPrompt{QUrl(QStringLiteral("https://link.com/verify")),
                                                             QStringLiteral("amber otter lantern")}));
        m_state.set(&F::linkWalletRequesting, setUp.requesting);
        m_state.set(&F::linkWalletError, setUp.error);
        m_state.set(&F::linkAuthorizationUncertain, setUp.uncertain);
        m_state.set(&F::meCardHandles, setUp.meCard);

        LinkWalletSectionModel::Deps link;
        // Here and below the lambdas copy single values out of setUp, because the sections keep
        // them after the constructor's reference may have ended.
        link.linkWalletRunning = [running = setUp.prompt] { return running; };
        CommerceMemorySectionModel::Deps memory;
        memory.currentUserID = [] { return std::optional(kScreensUser); };
        // Every card gets its own empty store, so nothing one shot saves can show up in the next.
        memory.defaults = Defaults::inMemory();
        memory.texting = m_links.get();
        // Answers inside the call, and only when the set-up holds a sentence. Otherwise the
        // completion is dropped and the install stays unanswered.
        memory.installShortcut = [added = setUp.shortcutAdded](SpotlightBuyShortcut::Completion done) {
            if (added)
                done(*added);
        };
        memory.desktop = [desktop = setUp.desktop] { return desktop; };

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* card = new SettingsCard(QStringLiteral("Commerce memory"), this);
        card->addContent(new LinkWalletSection(m_state, link));
        auto* memorySection = new CommerceMemorySection(m_state, memory);
        card->addContent(memorySection);
        layout->addWidget(card);
        // Runs the model's own action, which calls installShortcut above and gets the sentence
        // back. This needs the section to exist, so it comes last.
        if (setUp.shortcutAdded)
            memorySection->model().addToSpotlight();
    }
    // Puts back what the constructor replaced. Two cards alive at once would have to be destroyed
    // in reverse order, or the later one would reinstate the earlier one's fakes.
    ~CardShot() override
    {
        Contacts::setCurrent(m_previousContacts);
        MessagesAutomation::setCurrent(m_previousTexting);
    }

private:
    // One client serves all cards, and being static it outlives each state that was built on it.
    static EngineClient& engine()
    {
        static EngineClient client(QStringLiteral("http://127.0.0.1:9"));
        return client;
    }
    // All three callbacks do nothing, so a switch changed or refreshed here reaches no engine.
    static SourceSettingsStore& switches()
    {
        static SourceSettingsStore store([](auto) {}, [](auto, auto) {}, [] {});
        return store;
    }
    // The first two values are both bools, restock and then ask, so swapping them would still
    // compile and show the wrong switches.
    static SourcesTabState::Initial initialOf(const CardSetUp& setUp)
    {
        return {setUp.restockOn, setUp.askOn, setUp.texting};
    }

    // Members are built in the order they are declared: m_auth has to stay above m_state, whose
    // constructor receives it.
    AuthManager m_auth{[](auto) {}};
    SourcesTabState m_state;
    std::shared_ptr<FakeContacts> m_contacts = std::make_shared<FakeContacts>();
    std::shared_ptr<Contacts> m_previousContacts;
    std::shared_ptr<FakeMessagesAutomation> m_texting = std::make_shared<FakeMessagesAutomation>();
    std::shared_ptr<MessagesAutomation> m_previousTexting;
    std::unique_ptr<PurchaseLinkDelivery::Service> m_links;
};

// The set-up is captured by value because the card is built later, when saveScreens calls the
// function, and each call makes a new card from the same values.
Screen shot(const char* name, CardSetUp setUp)
{
    return {QString::fromUtf8(name), 520, [setUp] { return new CardShot(setUp); }};
}

// What installing the shortcut ends in on a desktop without one the app can add.
SpotlightBuyShortcut::Failure manualInstallFailure()
{
    // The install answers after the call has returned, so quit() arrives while exec() is running.
    // An answer inside the call would quit a loop that had not started, and exec() would then wait
    // for good.
    std::optional<SpotlightBuyShortcut::Failure> failure;
    QEventLoop loop;
    SpotlightBuyShortcut::install(
        [&](std::expected<QString, SpotlightBuyShortcut::Failure> result) {
            // A success is stored as an empty Failure, so the optional is filled on both paths and
            // can be dereferenced after the loop.
            failure = result ? SpotlightBuyShortcut::Failure{} : result.error();
            loop.quit();
        },
        {SpotlightBuyShortcut::Desktop::other, {}, {}, {}});
    loop.exec();
    return *failure;
}

} // namespace
} // namespace orvane

// Each set-up below starts from the defaults or from a copy of connect, and changes only what its
// shot is about. The result adds the cards that failed to save and the alert images that did.
int saveCommerceMemoryScreens(const QString& outDir)
{
    using namespace orvane;
    // The texting service reads its settings from the standard store: never the user's own here.
    Defaults::setStandard(Defaults::inMemory());

    // One list holds a working account beside one to reconnect, the next holds only one to
    // reconnect, and the last an account that does not feed commerce.
    const QJsonArray mixed{gmailOf("pia.lindqvist.receipts@gmail.com", true), gmailOf("pia@oldmail.example", false)};
    const QJsonArray paused{gmailOf("pia.lindqvist.receipts@gmail.com", false)};
    const QJsonArray notFeeding{QJsonObject{{"email", "pia@gmail.com"}, {"use_for_commerce", false}}};
    const QStringList card{QStringLiteral("+1 415 555 0134"), QStringLiteral("pia@home.example")};

    // Link is enabled but not connected and there is no local grant. The texting number is also
    // the first handle on the contact card.
    CardSetUp connect;
    connect.status = walletOf(true, false);
    connect.gmail = mixed;
    connect.texting = {kScreensUser, true, QStringLiteral("+1 415 555 0134")};
    connect.meCard = card;

    // No status is loaded here, so the local grant alone speaks for a connection. The number ends
    // in 0199 while the contact card lists the one ending in 0134, so the chosen handle is not
    // among the card's own.
    CardSetUp disconnect;
    disconnect.grant = true;
    disconnect.error = QStringLiteral("Wait for the Link connection to finish, then disconnect it.");
    disconnect.uncertain = true;
    disconnect.gmail = paused;
    disconnect.askOn = false;
    disconnect.restockOn = true;
    disconnect.texting = {kScreensUser, true, QStringLiteral("+1 415 555 0199")};
    disconnect.meCard = card;

    // This copies connect as it stands now; a field changed on connect further down would not
    // reach this set-up.
    CardSetUp showCode = connect;
    showCode.prompt = true;
    showCode.texting.enabled = false;
    showCode.desktop = SpotlightBuyShortcut::Desktop::gnome;

    CardSetUp noPhone = connect;
    noPhone.phoneReachable = false;
    noPhone.desktop = SpotlightBuyShortcut::Desktop::other;

    // The handle is the email address from the same contact card, in place of its phone number.
    CardSetUp email = connect;
    email.texting.handle = QStringLiteral("pia@home.example");

    CardSetUp requesting = connect;
    requesting.requesting = true;
    requesting.gmail = notFeeding;
    requesting.texting.enabled = false;

    // The wallet is connected, yet this computer holds no grant for it. Contacts are denied as
    // well, and the contact card stays empty.
    CardSetUp otherComputer;
    otherComputer.status = walletOf(false, true);
    otherComputer.gmail = paused;
    otherComputer.gmailOffered = false;
    otherComputer.texting = {kScreensUser, true, QStringLiteral("+1 415 555 0134")};
    otherComputer.contactsAllowed = false;

    // Enabled, connected and the grant are all false, but an error is set, so the shot shows what
    // becomes of the message in that state.
    CardSetUp hidden;
    hidden.status = walletOf(false, false);
    hidden.error = QStringLiteral(
        "Couldn't connect Link. If Disconnect is shown, select it before trying Connect again.");
    hidden.gmailOffered = false;

    // Texting is on with an empty handle, and the account list is empty although Gmail can be
    // connected.
    CardSetUp noGmailYet;
    noGmailYet.texting = {kScreensUser, true, QString()};

    // The desktop stays at the default, plasma, and the sentence is the one the shortcut test
    // expects from a real KRunner install.
    CardSetUp krunnerAdded = connect;
    krunnerAdded.shortcutAdded = QStringLiteral(
        "Added to KRunner. Press Alt+Space, type \u201cbuy\u201d and the product, then "
        "Return. KRunner starts Nembry when it isn\u2019t running.");

    int failures = saveScreens(outDir, {
                                           shot("commerce-memory-connect", connect),
                                           shot("commerce-memory-disconnect-warning", disconnect),
                                           shot("commerce-memory-show-code", showCode),
                                           shot("commerce-memory-requesting", requesting),
                                           shot("commerce-memory-other-computer", otherComputer),
                                           shot("commerce-memory-no-link-row", hidden),
                                           shot("commerce-memory-no-gmail", noGmailYet),
                                           shot("commerce-memory-no-phone", noPhone),
                                           shot("commerce-memory-email-handle", email),
                                           shot("commerce-memory-krunner-added", krunnerAdded),
                                       });
    // The failure comes from a real install on Desktop::other, so the alert carries the app's
    // present wording and not a copy kept here.
    const Alert alert = CommerceMemorySectionModel::manualShortcutAlert(manualInstallFailure());
    failures += saveInAppearances(outDir, QStringLiteral("shortcut-alert"), lightAndDarkAppearances(),
                                  [&alert] { return renderAlert(alert); });
    return failures;
}
