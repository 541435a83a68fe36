// Renders the Sources page and its source cards, light and dark, to build/screens/sources (or the folder given).

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "platform/FullDiskAccess.h"
#include "platform/gui/PermissionsManager.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "settings/SettingsView.h"
#include "sources/ConnectedSourcesList.h"
#include "sources/OutreachSectionModel.h"
#include "sources/ShoppingAgentSection.h"
#include "sources/SourceCard.h"
#include "sources/SourceLifecycleBadge.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"
#include "uikit/OVFonts.h"

#include "CommerceMemoryScreens.h"
#include "FakeLocalSourceApps.h"
#include "FakeMessagesAutomation.h"
#include "GmailCheckoutScreens.h"
#include "ScreenShots.h"
#include "engine/SourceSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

using namespace orvane;

namespace {

// Times are counted back from now, so an age on the page reads the same on whatever day the
// pictures are made: isoAgo(355) lies 5 minutes 55 seconds back.
QString isoAgo(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
}

// Without everything, both Chrome entries become unavailable and calls turn from plainly
// unavailable to unknown; calls are available in neither case. Without the address book, contacts
// also lose their sync time, which is otherwise 3 * 3600 = 10800 seconds, or three hours, ago.
QJsonObject statusReply(bool everything, bool addressBook = true)
{
    const auto available = [](bool on) { return QJsonObject{{"available", on}}; };
    const QJsonObject gmail{{"connect_available", true},
                            {"accounts", QJsonArray{QJsonObject{{"email", "dana.moreau@gmail.com"},
                                                                {"use_for_commerce", true},
                                                                {"message_count", 18342}}}}};
    return QJsonObject{{"gmail", gmail},
                       {"imessage", available(true)},
                       {"whatsapp", available(true)},
                       {"safari", available(true)},
                       {"chrome", available(everything)},
                       {"chrome_ext", available(everything)},
                       {"tabs", available(true)},
                       {"ios_calls", QJsonObject{{"available", false}, {"unknown", !everything}}},
                       {"contacts", addressBook ? QJsonObject{{"available", true}, {"last_synced_at", isoAgo(3 * 3600)}}
                                                : QJsonObject{{"available", false}}}};
}

// The demo account's health: WhatsApp mid-backfill, iMessage retrying after an error.
QList<SourceHealth> demoHealth()
{
    SourceHealth imessage;
    imessage.source = QStringLiteral("imessage");
    // The source stays connected although it carries an error, which is what makes it a retry and
    // not a lost connection.
    imessage.connected = true;
    imessage.messages_count = 18342;
    imessage.ingestion_state_last_synced_at = isoAgo(355);
    imessage.ingestion_state_last_error = QStringLiteral("Rate limit reached; retried after 60 seconds");
    SourceHealth whatsapp;
    whatsapp.source = QStringLiteral("whatsapp");
    whatsapp.connected = true;
    whatsapp.messages_count = 4821;
    whatsapp.ingestion_state_last_synced_at = isoAgo(1038);
    // The job started 1500 seconds (25 minutes) ago, before the last sync at 1038 seconds, and has
    // loaded 1240 messages.
    whatsapp.active_backfill_job = ActiveBackfillJob{
        QStringLiteral("bf-whatsapp-01"), isoAgo(1500),
        QMap<QString, JSONValue>{{QStringLiteral("messages_loaded"), JSONValue::int64(1240)}}};
    return {imessage, whatsapp};
}

// This computer's protected stores stay closed.
struct NoDiskAccess final : FullDiskAccess {
    bool isGranted(const QString&) override { return false; }
};

struct PageRig {
    // The rig has to stay where it was built, because the switches' callback captures this. It
    // also has to outlive the page, which is built on its engine, auth and switches.
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto reply) { reply(std::nullopt); }};
    // Read requests are parked here unanswered until page() replies to them. The list is declared
    // above switches, whose callback appends to it.
    QList<SourceSettingsStore::Completion> reads;
    SourceSettingsStore switches{[this](auto done) { reads.append(std::move(done)); }, [](const auto&, auto) {}, [] {}};
};

// The whole page as the deps leave it, in a window-sized frame of its full height.
QWidget* page(PageRig& rig, bool healthy, bool addressBook = true)
{
    // Applied before the tab exists, so the page is built over a known status.
    rig.auth.applyStatus(statusReply(healthy, addressBook));
    // Starts from the live dependencies and replaces those that would read this computer or ask
    // the engine, so the picture does not depend on where it is made.
    auto deps = [healthy](SourcesTabState& state) {
        SourcesTabModel::Deps d = SourcesTabModel::Deps::live(state);
        d.currentUserID = [] { return std::optional<QString>(QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8")); };
        d.linkGrantExists = [](const auto&) { return std::optional<bool>(false); };
        d.storedLinkWalletDeviceID = [](const auto&) { return std::optional<QString>(); };
        // The healthy page gets no permissions manager at all; the other page replaces this with
        // one that reports Full Disk Access as withheld.
        d.permissionsManager = [] { return static_cast<PermissionsManager*>(nullptr); };
        if (!healthy) {
            // Built on the first call that needs it, then kept for the rest of the run. Being
            // static, it can be used by the lambda below without a capture and outlives every page
            // that received it.
            static PermissionsManager* const withheld = [] {
                PermissionsManager::Dependencies permissionDeps = PermissionsManager::Dependencies::live();
                permissionDeps.fullDiskAccess = [] { return std::make_shared<NoDiskAccess>(); };
                return new PermissionsManager(permissionDeps);
            }();
            d.permissionsManager = [] { return withheld; };
        }
        // Both refreshes do nothing, so the status applied above and the switches answered below
        // are not replaced by a later reply.
        d.refreshSwitches = [] {};
        d.refreshAuthStatus = [] {};
        // Health is answered inside the call and is the same for both pages; they differ in
        // status, permissions and switches.
        d.fetchHealth = [](auto done) { done(demoHealth()); };
        d.fetchLinkWalletStatus = [](auto done) { done(std::nullopt); };
        d.scheduler = Scheduler::live();
        return d;
    };
    auto* tab = new SourcesTab(rig.engine, rig.auth, rig.switches, SourcesTabState::Initial{}, deps);
    if (healthy) {
        // refresh() makes the store ask for its settings, which parks a completion in reads, and
        // the next statement takes it out and answers it. The order is fixed, since takeLast()
        // needs an entry in the list.
        rig.switches.refresh();
        rig.reads.takeLast()(SourceSettings{true,
                                            {{"imessage", true},
                                             {"whatsapp", true},
                                             {"ios_calls", true},
                                             {"contacts", true},
                                             {"browser", true},
                                             {"tabs", false}}});
    } else {
        // A new account: the choice is not recorded yet, so its switches wait; no Full Disk Access.
        rig.switches.refresh();
        // The leading false marks the choice as not recorded, even though every switch in the map
        // is true.
        rig.reads.takeLast()(SourceSettings{false,
                                            {{"imessage", true},
                                             {"whatsapp", true},
                                             {"ios_calls", true},
                                             {"contacts", true},
                                             {"browser", true},
                                             {"tabs", true}}});
    }
    return tab;
}

} // namespace

// The page in a frame of the settings page's width, grown to its full height. Without the address book, this
// computer has no service for it either, as where Evolution Data Server is not installed.
QPixmap renderPage(bool healthy, bool addressBook = true)
{
    // Filled only for the page without an address book. It is declared before the rig and the
    // frame, so the fake apps stay in place until both are gone.
    std::optional<FakeLocalSourceApps::Installed> apps;
    if (!addressBook) {
        apps.emplace();
        apps->fake->absent = {QStringLiteral("imessage"), QStringLiteral("whatsapp"), QStringLiteral("ios_calls"),
                              QStringLiteral("safari"), QStringLiteral("contacts")};
    }
    // The frame is declared after the rig and so destroyed before it, taking the tab with it while
    // the engine, auth and switches still exist.
    PageRig rig;
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    // The cast holds because page() returns the SourcesTab it has just created; a wrapper widget
    // returned from there would break it.
    auto* tab = static_cast<SourcesTab*>(page(rig, healthy, addressBook));
    layout->addWidget(tab);
    frame.setFixedWidth(548);
    frame.show();
    // Showing the frame queues layout and other work, and some of it queues more, so several turns
    // run before anything is measured.
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    if (!healthy) {
        // A later refresh failed: the banner tells the age of the rows still shown.
        tab->state().set(&SourcesTabFields::lastHealthLoadedAt,
                         std::optional(QDateTime::currentDateTimeUtc().addSecs(-300)));
        // An empty health result stands for a failed load. The rows come from the earlier answer
        // of demoHealth().
        tab->model().applyHealth(std::nullopt);
        for (int turn = 0; turn < 2; ++turn)
            QApplication::processEvents();
    }
    // The wrapped height at 548 pixels is used when the layout can give one. heightForWidth() is
    // -1 for a layout that does not depend on width, and the size hint is used then.
    frame.setFixedHeight(frame.heightForWidth(548) > 0 ? frame.heightForWidth(548) : frame.sizeHint().height());
    QApplication::processEvents();
    return frame.grab();
}

// What the shopping agent card shows in one picture: the page state's fields and the engine's outreach.
struct AgentScene {
    // The defaults describe a card that is available but switched off, with no outreach and a
    // phone in reach; each scene in main() changes only what it needs.
    bool available = true;
    bool on = false;
    std::optional<QString> error;
    bool contactSeller = false;
    bool marketplace = false;
    QList<OutreachRecord> chats;
    QString region;
    QString inferred;
    std::optional<QString> regionError;
    bool phone = true; // a phone in reach for the login codes
};

OutreachRecord marketplaceChat(const char* id, const char* status, const QString& title, const char* query,
                               qint64 daysLeft)
{
    OutreachRecord r;
    r.outreachId = QString::fromLatin1(id);
    r.platform = QStringLiteral("facebook");
    r.status = QString::fromLatin1(status);
    r.title = title;
    r.query = QString::fromLatin1(query);
    // Counted from now in milliseconds, so a chat given 5 days still has about that long to run
    // whenever the pictures are made.
    r.watchUntilMs = QDateTime::currentDateTimeUtc().addDays(daysLeft).toMSecsSinceEpoch();
    return r;
}

// The shopping agent card alone, at the page's width; nothing it shows asks its dependencies for anything.
QPixmap renderAgent(const AgentScene& scene)
{
    PageRig rig;
    // The engine's values are set before the page's state is built on it, so the state starts out
    // with the scene's outreach.
    rig.engine.setContactSellerAvailable(scene.contactSeller);
    rig.engine.setMarketplaceAvailable(scene.marketplace);
    rig.engine.setPendingOutreach(scene.chats);
    SourcesTabState state(rig.engine, rig.auth, rig.switches, SourcesTabState::Initial{});
    using F = SourcesTabFields;
    state.set(&F::shoppingAgentAvailable, scene.available);
    state.set(&F::shoppingAgentOn, scene.on);
    state.set(&F::shoppingAgentError, scene.error);
    state.set(&F::craigslistRegion, scene.region);
    state.set(&F::craigslistInferredRegion, scene.inferred);
    state.set(&F::craigslistRegionError, scene.regionError);
    ShoppingAgentSectionModel::Deps deps;
    // The real clock matches marketplaceChat(), which also counts its deadlines from the present
    // time.
    deps.outreach.clock = Clock::live();
    const auto phone = std::make_shared<FakeMessagesAutomation>();
    phone->reachable = scene.phone;
    PurchaseLinkDelivery::Service::Deps linkDeps = PurchaseLinkDelivery::Service::Deps::live();
    // The fake phone goes straight into this service's dependencies, so the process-wide
    // MessagesAutomation is left alone and nothing has to be put back afterwards.
    linkDeps.messages = [phone] { return phone; };
    PurchaseLinkDelivery::Service links(linkDeps);
    // The phone's answer comes off the GUI thread; the shot waits for it.
    QElapsedTimer waited;
    waited.start();
    // Waits until the service reports what the scene asks for, at most 5 seconds; after that the
    // picture is taken with whatever it reports.
    while (links.textingAvailable() != scene.phone && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    deps.texting = &links;

    // Declared after links, state and rig, so the section inside is destroyed first and its
    // pointer to the texting service stays good for its whole life.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new ShoppingAgentSection(state, deps));
    frame.setFixedWidth(548);
    frame.show();
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    // With the 24 pixel margins the card is laid out 500 pixels wide, and the frame then takes the
    // height that width needs.
    frame.setFixedHeight(frame.heightForWidth(548) > 0 ? frame.heightForWidth(548) : frame.sizeHint().height());
    QApplication::processEvents();
    return frame.grab();
}

int main(int argc, char* argv[])
{
    // Qt reads this variable while QApplication is being built, so it is set first. A platform
    // chosen by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("sources"), argc, argv);
    // Fonts need the application object and have to be registered before the first picture, or
    // text would be measured and drawn in a fallback font.
    registerBundledFonts();

    int failures = 0;
    // Each call gets a function and not a finished picture, so the page is built again from
    // nothing for every appearance.
    failures += saveInAppearances(out, QStringLiteral("page-healthy"), lightAndDarkAppearances(),
                                  [] { return renderPage(true); });
    failures += saveInAppearances(out, QStringLiteral("page-setup"), lightAndDarkAppearances(),
                                  [] { return renderPage(false); });
    failures += saveInAppearances(out, QStringLiteral("page-no-address-book"), lightAndDarkAppearances(),
                                  [] { return renderPage(true, false); });

    AgentScene off;
    failures += saveInAppearances(out, QStringLiteral("agent-off"), lightAndDarkAppearances(),
                                  [&] { return renderAgent(off); });
    // The switch is on together with an error, whose text comes from the section model's own
    // constant and so follows any change of wording.
    AgentScene on;
    on.on = true;
    on.error = QString::fromUtf8(ShoppingAgentSectionModel::kRelayFileNotOff);
    failures += saveInAppearances(out, QStringLiteral("agent-on"), lightAndDarkAppearances(),
                                  [&] { return renderAgent(on); });
    AgentScene noPhone;
    noPhone.on = true;
    noPhone.phone = false;
    failures += saveInAppearances(out, QStringLiteral("agent-on-no-phone"), lightAndDarkAppearances(),
                                  [&] { return renderAgent(noPhone); });
    // Both kinds of outreach are offered and two chats are pending: one replied to, with a long
    // title and 5 days left, and one drafted, with an empty title, just its query and 2 days left.
    AgentScene chats;
    chats.on = true;
    chats.contactSeller = true;
    chats.marketplace = true;
    chats.chats = {marketplaceChat("or-1", "replied",
                                   QStringLiteral("BOB Revolution Flex 3.0 jogging stroller, graphite, with the "
                                                  "handlebar brake and the weather shield"),
                                   "jogging stroller", 5),
                   marketplaceChat("or-2", "drafted", QString(), "mid-century walnut bookshelf", 2)};
    // The region entered and the inferred one differ, and the error says the entry is not an area,
    // so the card has all three to show at once.
    chats.region = QStringLiteral("bay area");
    chats.inferred = QStringLiteral("sfbay");
    chats.regionError = QString::fromUtf8(OutreachSectionModel::kNotAnArea);
    failures += saveInAppearances(out, QStringLiteral("agent-outreach"), lightAndDarkAppearances(),
                                  [&] { return renderAgent(chats); });
    // The agent itself is unavailable while both outreach features are offered, with no chats
    // pending.
    AgentScene none;
    none.available = false;
    none.contactSeller = true;
    none.marketplace = true;
    failures += saveInAppearances(out, QStringLiteral("agent-outreach-none"), lightAndDarkAppearances(),
                                  [&] { return renderAgent(none); });
    failures += saveGmailAndCheckoutScreens(out);
    failures += saveCommerceMemoryScreens(out);
    // The count is reduced to 0 or 1 because many systems keep only the low 8 bits of an exit
    // status, where 256 failures would read as success.
    return failures == 0 ? 0 : 1;
}
