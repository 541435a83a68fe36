// Renders the settings window on each page and the shared settings controls, light and dark, to
// build/screens/settings (or the folder given).

#include "account/AuthManager.h"
#include "account/MobileVerification.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/Updater.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "session/ClientIdentity.h"
#include "settings/AboutTab.h"
#include "settings/DataExportCard.h"
#include "settings/MergesSection.h"
#include "settings/MobileVerificationSheet.h"
#include "settings/PersonDetailSheet.h"
#include "settings/PurchaseSharingCard.h"
#include "settings/SettingsBehaviorPage.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsPrivacyPage.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/SettingsStatus.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTimeZoneCard.h"
#include "settings/SettingsView.h"
#include "settings/SuggestionTexts.h"
#include "settings/SuggestionTextsCard.h"
#include "settings/TimeZonePickerList.h"
#include "settings/YourCardSection.h"
#include "shell/AppDelegate.h"
#include "uikit/AnchoredPopup.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVSettingRow.h"

#include "../support/TimeZoneCardDeps.h"
#include "PeopleListScreens.h"
#include "ScreenShots.h"
#include "SignOutScreens.h"
#include "commerce/CommerceSharingSettings.h"
#include "engine/TextConsentStatus.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "graph/PersonDetail.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>

#include <cerrno>

using namespace orvane;

namespace {

// An About page as a running copy shows it: the server answered, the agent runs.
AboutTabModel::Deps aboutDeps(IdleUpdateInstall* updates, const std::shared_ptr<Updater>& updater)
{
    AboutTabModel::Deps deps;
    deps.fetchVersion = [](auto reply) {
        VersionInfo info;
        info.version = QStringLiteral("2.3.1");
        info.gitSha = QStringLiteral("abc1234def");
        reply(info);
    };
    deps.agentVersion = [] { return std::optional<QString>(QStringLiteral("0.9.2")); };
    deps.copyReport = [](std::function<void()>) {};
    // Borrowed, not owned: main's updates object has to outlive the page that gets these deps. The
    // same object is passed each time, which is how an update held there shows up on a page built
    // later.
    deps.updates = updates;
    deps.updater = updater;
    deps.scheduler = Scheduler::live();
    deps.appShortVersion = QStringLiteral("1.4.0");
    deps.appBuildNumber = QStringLiteral("812");
    deps.systemName = platformDisplayName();
    deps.systemVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    return deps;
}

// The controls are laid out by hand, in their success and error, or busy and plain, forms. The
// scaffold has no parent, so the caller takes it over.
QWidget* controlsGallery()
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("Facts"));
    auto* card = new SettingsCard(QStringLiteral("Section label"));
    auto* switchRow = new QWidget;
    auto* line = new QHBoxLayout(switchRow);
    line->setContentsMargins(0, 10, 0, 10);
    line->addWidget(new OVLabel(QStringLiteral("Ambient motion"), OVFonts::sans(13), OVPalette::ink()));
    line->addStretch(1);
    line->addWidget(new SettingsSwitch(true));
    card->addContent(switchRow);
    card->addContent(new SettingsInlineStatus(QStringLiteral("Saved."), false));
    // The tags make it visible in the picture whether the status shows its text as typed or reads
    // it as rich text.
    card->addContent(new SettingsInlineStatus(
        QStringLiteral("Couldn't save your choice. Check your connection and try again, <b>x</b>."), true));
    card->addContent(new SettingsQuietRow(QStringLiteral("Loading your connections…"), true));
    card->addContent(new SettingsQuietRow(QStringLiteral("No hidden people."), false));
    scaffold->addContent(card);
    auto* bare = new SettingsCard(std::nullopt);
    bare->addContent(
        new OVSettingRow(QStringLiteral("A card without a label"), QStringLiteral("Starts directly."), nullptr));
    scaffold->addContent(bare);
    return scaffold;
}

// The Privacy page with sharing on (one sensitive category excluded) and an export just saved.
QWidget* privacyLoaded(EngineClient& engine)
{
    PurchaseSharingCardModel::Deps sharing;
    sharing.fetch = [](PurchaseSharingCardModel::SettingsReply reply) {
        CommerceSharingSettings settings;
        settings.optedIn = true;
        // The health sector is marked twice, by its key here and by the true in its own entry
        // below; keep the two in step.
        settings.excludedSectors = {QStringLiteral("health")};
        settings.availableSectors = {{QStringLiteral("books"), QStringLiteral("Books and media"), false},
                                     {QStringLiteral("apparel"), QStringLiteral("Clothing and shoes"), false},
                                     {QStringLiteral("health"), QStringLiteral("Health and pharmacy"), true}};
        reply(settings);
    };
    sharing.save = [](bool, const QStringList&, PurchaseSharingCardModel::SettingsReply) {};
    sharing.scheduler = Scheduler::live();
    DataExportCardModel::Deps exporting = DataExportCardModel::Deps::live(engine);
    auto* page = new SettingsPrivacyPage(engine, nullptr, sharing, exporting);
    // Loaded before the page is laid out and shown, as a page that has been open a moment looks.
    page->sharingCard()->model().load();
    // Runs what the load may have queued before the status goes in, so that nothing left over from
    // the load comes after it.
    QApplication::processEvents();
    page->sharingCard()->model().showStatus(QStringLiteral("Purchase sharing on."), false);
    // No export has run: the model is put straight into its end state. A missing error with a path
    // means success, an error with an empty path failure, as privacyExporting shows.
    page->exportCard()->model().finishExport(std::nullopt, QStringLiteral("/home/pia/Nembry export 2025-03-07.zip"));
    return page;
}

// The export running, and a failed one on a second card.
QWidget* privacyExporting(EngineClient& engine)
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("Privacy"));
    DataExportCardModel::Deps deps = DataExportCardModel::Deps::live(engine);
    // Replaces the live export, so that nothing is asked of the engine, and drops the completion,
    // which keeps the first card running after startExport.
    deps.exportData = [](const QString&, auto) {};
    auto* running = new DataExportCard(engine, deps);
    running->model().startExport(QStringLiteral("/tmp/export.zip"));
    scaffold->addContent(running);
    auto* failed = new DataExportCard(engine, deps);
    // Called without a start before it: the error alone brings the card to its failed state, here
    // with a rate limit as the reason.
    failed->model().finishExport(RequestError(EngineAPIError::rateLimited(5400, std::nullopt)), QString());
    scaffold->addContent(failed);
    return scaffold;
}

// How the save that consentCard starts by itself turns out: none starts no save, inFlight leaves
// it without an answer, failed answers it at once as if the engine were offline.
enum class SaveEnd { none, inFlight, failed };

// A suggestion-texts card whose server answers `status` at once; after it shows, a save of the other
// value runs and stays out or fails.
QWidget* consentCard(const TextConsentStatus& status, SaveEnd end = SaveEnd::none)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holder is the parent of the shared state and, through its layout, of the card, so
    // deleting the holder removes both. The answer is captured by value because it may be asked
    // for after this function has returned.
    auto* texts = new SuggestionTexts(
        QStringLiteral("settings"), [] { return std::optional<QString>(QStringLiteral("user-1")); },
        [status](SuggestionTexts::Completion done) { done(status); },
        [end](bool, const QString&, SuggestionTexts::Completion done) {
            if (end == SaveEnd::failed)
                done(std::unexpected(RequestError(EngineAPIError::engineOffline())));
        },
        holder);
    layout->addWidget(new SuggestionTextsCard(texts));
    // Queued, so that the toggle runs on a turn of the event loop that grabColumn makes after
    // showing the column. isOn() is read at that moment, not here; for a status without consent
    // the save asks to switch on.
    if (end != SaveEnd::none)
        QMetaObject::invokeMethod(
            texts, [texts] { texts->setOn(!texts->isOn()); }, Qt::QueuedConnection);
    return holder;
}

QWidget* suggestionTextsGallery(bool on)
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("People"));
    TextConsentStatus base;
    base.offered = true;
    base.phone = QStringLiteral("+14155550123");
    base.line = QStringLiteral("+14155550000");
    base.provider = QStringLiteral("sendblue");
    if (on) {
        // Each state builds on the one before: consented only, then texted and active, then opted
        // out. The third keeps texted_line from the second, so active has to be cleared by hand.
        base.consented = true;
        scaffold->addContent(consentCard(base));
        TextConsentStatus active = base;
        active.texted_line = active.active = true;
        scaffold->addContent(consentCard(active));
        TextConsentStatus stopped = active;
        stopped.opted_out = true;
        stopped.active = false;
        scaffold->addContent(consentCard(stopped));
        return scaffold;
    }
    scaffold->addContent(consentCard(base));
    TextConsentStatus noPhone = base;
    noPhone.phone.reset();
    scaffold->addContent(consentCard(noPhone));
    scaffold->addContent(consentCard(base, SaveEnd::inFlight));
    scaffold->addContent(consentCard(base, SaveEnd::failed));
    return scaffold;
}

// A your-card section whose server answers `card` (none: a failed load), unless it never `answers`, and
// answers nothing else.
YourCardSection* yourCard(std::optional<ContactCard> card, bool answers = true)
{
    YourCardSectionModel::Deps deps;
    deps.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    deps.fetchCard = [card, answers](YourCardSectionModel::CardReply reply) {
        if (answers)
            reply(card);
    };
    // Removals get no answer, so a card that starts one stays busy, while a change of the switch
    // is refused inside the call.
    deps.removeEmail = [](const QString&, YourCardSectionModel::RemovalReply) {};
    deps.unlinkPhone = [](const QString&, YourCardSectionModel::RemovalReply) {};
    deps.setDiscoverability = [](bool, std::function<void(bool)> reply) { reply(false); };
    deps.makeVerification = [](QObject*) { return nullptr; };
    auto* section = new YourCardSection(deps);
    // Loaded here and not left to the show, so that yourCardGallery can act on a loaded card
    // before it is in a window. With answers false the request is made and stays open.
    section->model().loadCard();
    return section;
}

ContactCardEmail cardEmail(const QString& address, bool primary, bool verified)
{
    ContactCardEmail e;
    e.identifier = address;
    e.isPrimary = primary;
    e.verified = verified;
    return e;
}

// Your card loaded with a verified number, while removing an address with a failed save of the switch
// being checked, after a failed load, and loading.
QWidget* yourCardGallery()
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("People"));
    ContactCard full;
    full.phone = ContactCardPhone{QStringLiteral("+14155550123"), true, std::nullopt};
    // The primary address, a second verified one and an unverified one. The last carries tags,
    // which makes it visible whether the row shows an address as typed.
    full.emails = {cardEmail(QStringLiteral("pia@example.com"), true, true),
                   cardEmail(QStringLiteral("pia.work@example.com"), false, true),
                   cardEmail(QStringLiteral("<i>old</i>@example.net"), false, false)};
    full.discoverabilityEnabled = true;
    scaffold->addContent(yourCard(full));

    ContactCard busy = full;
    busy.phone = ContactCardPhone{QStringLiteral("+14155550199"), false, std::nullopt};
    busy.discoverabilityEnabled = false;
    YourCardSection* removing = yourCard(busy);
    // Lets anything the load queued finish before the model is told to act. Then the removal of
    // the second address stays out while turning the switch on is refused at once, so one card
    // shows both states.
    QApplication::processEvents();
    removing->model().removeEmail(busy.emails[1]);
    removing->model().setDiscoverable(true);
    scaffold->addContent(removing);

    scaffold->addContent(yourCard(std::nullopt));
    scaffold->addContent(yourCard(full, false));
    return scaffold;
}

// The verification sheet as it opens, the card holding no number yet.
QWidget* verificationSheet()
{
    // Only the card request is answered, with an empty ContactCard; the two functions after it
    // drop their completions, so a step started from the sheet would wait. The caller owns the
    // returned sheet and has to delete it.
    auto* verification = new MobileVerification([] { return std::optional<QString>(QStringLiteral("user-1")); },
                                                [](MobileVerification::CardCompletion done) { done(ContactCard{}); },
                                                [](const QString&, auto) {},
                                                [](const QString&, const QString&, auto) {});
    auto* sheet = new MobileVerificationSheet(verification);
    sheet->setWindowModality(Qt::NonModal);
    return sheet;
}

// The time-zone card's functions for a computer in Lisbon whose server answers `answer` at once, or never
// (loading); writes stay out.
TimeZoneCardModel::Deps timeZoneDeps(std::optional<UserTimezoneSettings> answer)
{
    // Starts from the quiet test deps and replaces only the fetch. Unlike the cards above, a
    // missing answer here means no reply at all, so this card can show loading but not a failed
    // load.
    TimeZoneCardModel::Deps deps = orvane::testing::quietTimeZoneDeps(
        [] { return std::optional<QString>(QStringLiteral("user-1")); },
        [] { return QStringLiteral("Europe/Lisbon"); });
    deps.client.fetch = [answer](TimeZoneSettingsClient::FetchCompletion done) {
        if (answer)
            done(answer);
    };
    return deps;
}

// The Behavior page with the time-zone card over `answer`; the status line, when given, as a write left it.
SettingsBehaviorPage* behaviorPage(AppActions* delegate, std::optional<UserTimezoneSettings> answer,
                                   std::optional<std::pair<QString, bool>> status = std::nullopt)
{
    auto* page = new SettingsBehaviorPage(delegate, timeZoneDeps(std::move(answer)), std::nullopt, nullptr);
    if (status) {
        // Queued, so that the status goes in on a later turn of the loop, once the caller has
        // shown the page, and not ahead of the card's load. The page is the context object, so the
        // call is dropped if the page is deleted first.
        QMetaObject::invokeMethod(
            page, [page, status] { page->timeZoneCard()->model().status().show(status->first, status->second); },
            Qt::QueuedConnection);
    }
    return page;
}

// The zone picker as it hangs from a pinned card's button, with "new" typed into it.
QPixmap pickerWithQuery()
{
    // The popup hangs from the card's button, so the card needs a window that is really shown.
    // Window and card live only as long as this function; what leaves it is the picture.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = new SettingsTimeZoneCard(timeZoneDeps(orvane::testing::pinned(QStringLiteral("America/Los_Angeles"))),
                                          std::nullopt, nullptr, &window);
    layout->addWidget(card);
    window.setFixedWidth(500);
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    card->zoneButton()->click();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // If the click has opened no picker, an empty picture is returned instead of reading through a
    // null pointer.
    if (!card->picker())
        return QPixmap();
    // Typed after the popup is up, with one more turn so that the list can follow the query. Only
    // the popup is grabbed, not the window behind it.
    card->picker()->searchField()->setText(QStringLiteral("new"));
    QApplication::processEvents();
    return card->pickerPopover()->grab();
}

// `content` in a 540-wide column (or `width`); its cards load when they show and some save after that, so a few
// turns of the loop run before the column is measured. With `lastHeight`, only the column's bottom that high.
QPixmap grabColumn(QWidget* content, int turns = 4, int lastHeight = 0, int width = 540)
{
    // The layout makes content a child of this local page, so content is deleted with it on
    // return. Callers hand over a new widget and must not keep a pointer to it.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    page.setFixedWidth(width);
    page.show();
    for (int turn = 0; turn < turns; ++turn)
        QApplication::processEvents();
    // Switches that a loaded answer moved finish their slide.
    QEventLoop slide;
    // processEvents returns once nothing is pending and does not wait for animations, so a nested
    // loop runs for 200 ms.
    QTimer::singleShot(200, &slide, &QEventLoop::quit);
    slide.exec();
    // Taller than the offscreen screen, which adjustSize() would keep to.
    page.setFixedHeight(page.heightForWidth(width));
    QApplication::processEvents();
    // A cut from the bottom: a page 2000 high with lastHeight 420 is grabbed from y 1580 down.
    // With 0, or a page no higher than that, the whole column is taken.
    if (lastHeight > 0 && lastHeight < page.height())
        return page.grab(QRect(0, page.height() - lastHeight, page.width(), lastHeight));
    return page.grab();
}

// --- The merges card and the person sheet ---

PersonMergeSide mergeSide(const QString& name, const std::optional<QString>& identifier = std::nullopt)
{
    PersonMergeSide side;
    side.name = name;
    side.identifier = identifier;
    return side;
}

PendingMerge screenMerge(const QString& id, const PersonMergeSide& a, const PersonMergeSide& b, const QString& reason)
{
    PendingMerge m;
    m.id = id;
    m.person_a = a;
    m.person_b = b;
    m.confidence = 0.8;
    m.reason = reason;
    m.status = QStringLiteral("pending");
    return m;
}

NameSuggestion screenName(const QString& id, const QString& shownAs, const QString& name, const QString& reason)
{
    // Filled by position, so the order has to follow NameSuggestion's fields. The person id is
    // derived: ns-001 belongs to person-ns-001.
    return {id, QStringLiteral("person-") + id, shownAs, name, reason};
}

const QStringList kScreenNames = {"Ada Okafor",   "Ben Lindqvist", "Chloe Moreau", "Dev Patel",   "Elena Rossi",
                                  "Farid Haddad", "Grace Kim",     "Hugo Schmidt", "Iris Novak",  "Jonah Reyes",
                                  "Keiko Tanaka", "Liam Byrne",    "Maya Cohen",   "Nico Santos", "Olivia Walsh",
                                  "Priya Iyer",   "Quinn Larsen",  "Rosa Diaz",    "Sam Owens",   "Tess Brandt",
                                  "Umar Farouk",  "Vera Petrova",  "Wes Hale"};

// `count` linked people with two or three handles each, from the demo's names.
QList<PersonInfo> screenPeople(int count)
{
    QList<PersonInfo> out;
    for (int i = 0; i < count; ++i) {
        // Names start over after 23, so among 250 people the last, index 249, gets 249 % 23 = 19,
        // Tess Brandt. The ids come from the index and stay distinct where names and mail
        // addresses repeat.
        const QString name = kScreenNames.at(i % kScreenNames.size());
        PersonInfo p;
        p.id = QStringLiteral("peer-%1").arg(i);
        // The sixth person is unnamed, but the mail address and handles are still made from the
        // list's name, Farid Haddad.
        p.name = i == 5 ? QString() : name;
        const QString mail = name.toLower().replace(u' ', u'.') + QStringLiteral("@example.com");
        // The number ends in 100 + i, padded to four digits: 0100 for the first person and 0349
        // for index 249, so the people in these lists do not share one.
        p.identifiers = {{QStringLiteral("gmail"), mail, QStringLiteral("email")},
                         {QStringLiteral("whatsapp"),
                          QStringLiteral("+1415555%1").arg(100 + i, 4, 10, QLatin1Char('0')), QStringLiteral("phone")}};
        // Every fourth person, from the first on, has a third handle made from the first name,
        // such as @ada or @elena.
        if (i % 4 == 0)
            p.identifiers.append({QStringLiteral("slack"), QStringLiteral("@") + name.section(u' ', 0, 0).toLower(),
                                  QStringLiteral("handle")});
        out.append(p);
    }
    return out;
}

MergesListResponse screenDismissed(int count, bool hasMore)
{
    MergesListResponse page;
    // Four pairs, repeated in turn: short names, a name with a note in brackets, an unnamed side,
    // and a name with text in square brackets.
    const QList<std::pair<QString, QString>> pairs = {
        {"Mom", "Mo"}, {"Sam Owens", "Sam (gym)"}, {"", "Bea"}, {"Priya Iyer", "P. Iyer [sms-work]"}};
    for (int i = 0; i < count; ++i) {
        MergeStatusEntry e;
        e.id = QStringLiteral("merge-%1").arg(200 + i);
        e.person_a.name = pairs.at(i % pairs.size()).first;
        e.person_b.name = pairs.at(i % pairs.size()).second;
        e.status = QStringLiteral("dismissed");
        page.merges.append(e);
    }
    page.has_more = hasMore;
    return page;
}

// What the card's server answers at once (none: that list fails), and what the user does once it has loaded.
struct MergesScreen {
    // The defaults are empty lists, not missing ones, because a missing one is a failure. A screen
    // thus sets only what it is about, and the other lists load with nothing in them.
    std::optional<QList<NameSuggestion>> names = QList<NameSuggestion>{};
    std::optional<QList<PendingMerge>> pending = QList<PendingMerge>{};
    std::optional<QList<PersonInfo>> persons = QList<PersonInfo>{};
    std::optional<MergesListResponse> dismissed = MergesListResponse{};
    // No list answers: everything still loading.
    bool answers = true;
    // Further dismissed pages fail rather than stay out.
    bool morePagesFail = false;
    std::function<void(MergesSectionModel&)> afterLoad;
};

MergesSection* mergesCard(const MergesScreen& screen)
{
    MergesSectionModel::Deps deps;
    deps.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    const bool answers = screen.answers;
    deps.fetchNameSuggestions = [screen](auto reply) {
        if (screen.answers)
            reply(screen.names);
    };
    deps.fetchPendingMerges = [screen](auto reply) {
        if (screen.answers)
            reply(screen.pending);
    };
    deps.fetchPersons = [screen](auto reply) {
        if (screen.answers)
            reply(screen.persons);
    };
    deps.fetchMerges = [screen](const QString&, int, int offset, auto reply) {
        if (!screen.answers)
            return;
        // Only the first page comes from the screen. A later one, asked for with another offset,
        // fails or is left without an answer, which holds the card at fetching more.
        if (offset == 0)
            reply(screen.dismissed);
        else if (screen.morePagesFail)
            reply(std::nullopt);
    };
    // Accepts stay out (their rows wait); every other decision fails.
    deps.acceptMerge = [](const QString&, bool accept, auto done) {
        if (!accept)
            done(false);
    };
    deps.reconsiderMerge = [](const QString&, auto done) { done(false); };
    deps.acceptNameSuggestion = [](const QString&, bool, auto done) { done(false); };
    deps.refreshGraph = [] {};
    auto* section = new MergesSection(deps, [](const QString&, auto) {});
    if (answers && screen.afterLoad) {
        auto done = std::make_shared<bool>(false);
        MergesSectionModel* model = &section->model();
        QObject::connect(model, &MergesSectionModel::changed, section, [model, done, after = screen.afterLoad] {
            // The four lists are fetched separately and changed can fire in between, so the action
            // waits for all of them. A failed list has to count as loaded too: mergesErrors acts
            // after three of its lists have failed.
            const bool loaded = model->namesLoad() != MergeListLoad::loading
                                && model->pendingLoad() != MergeListLoad::loading
                                && model->linkedLoad() != MergeListLoad::loading
                                && model->dismissedLoad() != MergeListLoad::loading;
            if (!loaded || *done)
                return;
            *done = true;
            // The flag is already set, so changes made by the action do not start it again.
            // Queued, so that it runs after the signal has returned and not in the middle of the
            // model's own update.
            QMetaObject::invokeMethod(
                model, [model, after] { after(*model); }, Qt::QueuedConnection);
        });
    }
    return section;
}

// Names, a pending list with an unnamed side and a row waiting on its decision, linked people with more to
// show, and dismissed suggestions with another page to fetch.
MergesScreen mergesFull()
{
    MergesScreen s;
    s.names = QList<NameSuggestion>{screenName("ns-001", "+1 415 555 0302", "Grace Lee", "Signs her texts \"G. Lee\""),
                                    screenName("ns-002", "@grace.l", "Grace Lee", "Slack profile name")};
    // The second row has a side with a number but no name; the third has a side with neither, and
    // no reason.
    s.pending = QList<PendingMerge>{
        screenMerge("merge-001", mergeSide("Ada Okafor", "ada.okafor@example.com"),
                    mergeSide("Ada O. (sms_wa1)", "+14155550311"), "Same first name and a shared climbing group"),
        screenMerge("merge-002", mergeSide("Mom", "+14155550301"), mergeSide("", "+14155550302"),
                    "Texts from both numbers sign off the same way"),
        screenMerge("merge-003", mergeSide(""), mergeSide("Bea Mills", "bea.mills@example.com"), QString())};
    s.persons = screenPeople(23);
    s.dismissed = screenDismissed(3, true);
    // A decision out on the first row, and the next dismissed page on its way.
    s.afterLoad = [](MergesSectionModel& model) {
        // The accept goes to merge-001 and is never answered by the card's server function. The
        // next dismissed page is left unanswered as well, because morePagesFail keeps its default
        // of false.
        model.acceptPending(model.pendingMerges().first());
        model.loadMoreDismissed();
    };
    return s;
}

// Every list's failure and every decision's failure line.
MergesScreen mergesErrors()
{
    MergesScreen s;
    s.names = std::nullopt;
    s.pending = std::nullopt;
    s.persons = std::nullopt;
    // The one filled list here, and it must hold at least one row, because reconsiderDismissed
    // below takes rows.first().
    s.dismissed = screenDismissed(2, false);
    s.afterLoad = [](MergesSectionModel& model) {
        // The suggestion and the merge decided on are made up here, as their own lists failed and
        // hold none. The card's server functions refuse both decisions and the reconsidering at
        // once, which leaves a failure for each.
        model.decideName(screenName("ns-009", "@x", "X", QString()), true);
        model.dismissPending(screenMerge("merge-009", mergeSide("A"), mergeSide("B"), QString()));
        model.reconsiderDismissed(model.dismissed().rows.first());
    };
    return s;
}

// A further dismissed page that failed, with "Show more" to try again.
MergesScreen mergesMoreFailed()
{
    MergesScreen s;
    s.persons = screenPeople(2);
    s.dismissed = screenDismissed(3, true);
    s.morePagesFail = true;
    s.afterLoad = [](MergesSectionModel& model) { model.loadMoreDismissed(); };
    return s;
}

QWidget* mergesGallery(const QList<MergesScreen>& screens)
{
    auto* scaffold = new SettingsPageScaffold(QStringLiteral("People"));
    for (const MergesScreen& screen : screens)
        scaffold->addContent(mergesCard(screen));
    return scaffold;
}

PersonRecentMessage screenMessage(const QString& id, const QString& platform, const QString& channel,
                                  const QString& content, const QString& age)
{
    PersonRecentMessage m;
    m.id = id;
    m.platform = platform;
    m.channel_name = channel;
    m.content = content;
    m.age = age;
    return m;
}

enum class SheetState { loading, failed, loaded };

QPixmap personSheet(SheetState state)
{
    PersonInfo person;
    person.id = QStringLiteral("peer-001");
    person.name = QStringLiteral("Ada Okafor (sms_ab12)");
    PersonDetail detail;
    detail.id = person.id;
    detail.message_count = 4147;
    detail.platforms = {QStringLiteral("gmail"), QStringLiteral("whatsapp"), QStringLiteral("slack_dm")};
    // One phone number is written three ways under two platforms, which shows how the sheet treats
    // repeats. The last handle has an empty kind.
    detail.identifiers = {{"gmail", "ada.okafor@example.com", "email"},
                          {"whatsapp", "+1 (415) 555-0100", "phone"},
                          {"whatsapp", "4155550100", "phone"},
                          {"imessage", "+14155550100", "phone"},
                          {"slack", "@ada", ""}};
    detail.recent_messages = {
        screenMessage("m1", "gmail", "Direct", "See you Saturday!", "2d"),
        screenMessage("m2", "whatsapp", "Climbing crew — Saturday mornings at the north wall and coffee after",
                      "Who is bringing the rope? I can drive two people from the station if anyone needs a lift, "
                      "and we could try the new route on the left side if the weather holds. Otherwise the gym.",
                      "5d"),
        screenMessage("m3", "slack_dm", "", "Thanks for the photos.", "9d")};
    auto sheet = std::make_unique<PersonDetailSheet>(
        [state, detail](const QString&, PersonDetailSheet::DetailReply reply) {
            // For loading neither branch runs and the reply is dropped, so the sheet keeps
            // waiting. A reply without a detail is what tells it that the load failed.
            if (state == SheetState::failed)
                reply(std::nullopt);
            else if (state == SheetState::loaded)
                reply(detail);
        },
        person);
    sheet->setWindowModality(Qt::NonModal);
    sheet->show();
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    return sheet->grab();
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks the platform plugin as it is made. A value
    // already set is kept, so the pictures can be made on a real display as well.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("settings"), argc, argv);
    // After the application, as Qt's font database needs one, and before the first widget, so that
    // text is measured with the bundled fonts.
    registerBundledFonts();

    // Preferences from a fresh store, never this computer's own.
    Defaults::setStandard(Defaults::inMemory());
    // A local address, so that requests from the live pages go no further than this computer.
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    // Takes Defaults::standard(), so the in-memory store has to be in place by now.
    AppDelegate delegate(ShellServices{}, Defaults::standard(), Scheduler::live(), ActivationPolicy::shared());
    delegate.setLaunchAtLogin(true);
    AuthManager auth([](auto reply) { reply(std::nullopt); });
    const auto controller = UpdaterController::live(nullptr);
    // Holds an update without ever installing it: the app counts as in front.
    IdleUpdateInstall::Deps updateDeps = IdleUpdateInstall::Deps::live();
    updateDeps.appActive = [] { return true; };
    IdleUpdateInstall updates(updateDeps);

    // The whole window on `page`; the About page answers at once with a running copy's values.
    const auto renderWindow = [&](SettingsPage page) {
        // The router is shared, so the page is set before the view is built, and it stays set
        // after the view is gone.
        SettingsRouter::shared().setPage(page);
        // Only About and Behavior are built from sample data; the others are the live pages over
        // the engine and auth made above.
        SettingsView view(engine, nullptr, auth, [&](SettingsPage shown) -> QWidget* {
            if (shown == SettingsPage::about)
                return new AboutTab(aboutDeps(&updates, controller->updater()));
            if (shown == SettingsPage::behavior)
                return behaviorPage(&delegate,
                                    UserTimezoneSettings{std::nullopt, true, QStringLiteral("Europe/Lisbon")});
            return SettingsView::makeLivePage(shown, engine, nullptr, auth);
        });
        view.show();
        QApplication::processEvents();
        QApplication::processEvents();
        return view.grab();
    };

    int failures = 0;
    for (const SettingsPage page : SettingsPages::all) {
        failures += saveInAppearances(out, QStringLiteral("window-") + SettingsPages::rawValue(page),
                                      lightAndDarkAppearances(), [&] { return renderWindow(page); });
    }
    // The About page once an update waits to be installed.
    updates.hold(QStringLiteral("1.5.0"), [] {});
    failures += saveInAppearances(out, QStringLiteral("about-update-waiting"), lightAndDarkAppearances(),
                                  [&] { return renderWindow(SettingsPage::about); });
    failures += saveScreens(out, {{QStringLiteral("controls"), 500, controlsGallery}});
    failures += saveScreens(out,
                            {{QStringLiteral("privacy-loaded"), 500, [&] { return privacyLoaded(engine); }},
                             {QStringLiteral("privacy-exporting"), 500, [&] { return privacyExporting(engine); }}});
    for (const bool on : {false, true}) {
        failures += saveInAppearances(out, QStringLiteral("suggestion-texts-") + (on ? "on" : "off"),
                                      lightAndDarkAppearances(),
                                      [on] { return grabColumn(suggestionTextsGallery(on)); });
    }
    const QList<std::pair<QString, std::function<QWidget*()>>> behavior = {
        {QStringLiteral("behavior-following"),
         [&] {
             return behaviorPage(&delegate, UserTimezoneSettings{std::nullopt, true, QStringLiteral("Europe/Lisbon")});
         }},
        {QStringLiteral("behavior-pinned"),
         [&] { return behaviorPage(&delegate, orvane::testing::pinned(QStringLiteral("America/Los_Angeles"))); }},
        {QStringLiteral("behavior-loading"), [&] { return behaviorPage(&delegate, std::nullopt); }},
        {QStringLiteral("behavior-status"),
         [&] {
             // A zone newer than the server's list was refused; the pin in force stays.
             return behaviorPage(&delegate, orvane::testing::pinned(QStringLiteral("America/Los_Angeles")),
                                 std::pair{TimeZoneCardModel::unknownZoneText(QStringLiteral("America/Ciudad_Juarez")),
                                           true});
         }},
        {QStringLiteral("behavior-pinned-status"),
         [&] {
             return behaviorPage(&delegate, orvane::testing::pinned(QStringLiteral("America/Los_Angeles")),
                                 std::pair{TimeZoneCardModel::pinnedText(QStringLiteral("America/Los_Angeles")),
                                           false});
         }},
    };
    for (const auto& [name, make] : behavior)
        failures += saveInAppearances(out, name, lightAndDarkAppearances(), [&make] { return grabColumn(make()); });
    failures += saveInAppearances(out, QStringLiteral("time-zone-picker"), lightAndDarkAppearances(), pickerWithQuery);
    failures += saveInAppearances(out, QStringLiteral("people-your-card"), lightAndDarkAppearances(),
                                  [] { return grabColumn(yourCardGallery()); });
    // Ten turns instead of four, because this card takes more steps: the load, the queued action
    // after it, and what that action brings about.
    failures += saveInAppearances(out, QStringLiteral("merges-card"), lightAndDarkAppearances(),
                                  [] { return grabColumn(mergesGallery({mergesFull()}), 10); });
    // As wide as the page beside the sidebar of the 720-wide window.
    failures += saveInAppearances(out, QStringLiteral("merges-card-window-width"), lightAndDarkAppearances(), [] {
        // The 0 keeps the whole column; it is passed only to reach the width parameter after it.
        return grabColumn(mergesGallery({mergesFull()}), 10, 0,
                          OVMetrics::settingsWindowSize.width() - OVMetrics::settingsSidebarWidth);
    });
    failures += saveInAppearances(out, QStringLiteral("merges-errors"), lightAndDarkAppearances(), [] {
        MergesScreen loading;
        loading.answers = false;
        return grabColumn(mergesGallery({mergesErrors(), mergesMoreFailed(), loading}), 10);
    });
    // The ends of long lists: 250 linked people expanded, and 200 dismissed suggestions.
    failures += saveInAppearances(out, QStringLiteral("merges-caps"), lightAndDarkAppearances(), [] {
        MergesScreen linked;
        // More people than sample names, so names repeat. expandLinked opens the shortened list,
        // and the picture keeps only the last 420 pixels, where the long list ends.
        linked.persons = screenPeople(250);
        linked.afterLoad = [](MergesSectionModel& model) { model.expandLinked(); };
        return grabColumn(mergesGallery({linked}), 10, 420);
    });
    failures += saveInAppearances(out, QStringLiteral("merges-caps-dismissed"), lightAndDarkAppearances(), [] {
        MergesScreen dismissed;
        // Needs no action after the load: the rows come as the first page. hasMore is true, so the
        // end of the list is seen with a further page still to fetch.
        dismissed.dismissed = screenDismissed(200, true);
        return grabColumn(mergesGallery({dismissed}), 10, 300);
    });
    for (const auto& [name, state] :
         {std::pair{"loading", SheetState::loading}, std::pair{"failed", SheetState::failed},
          std::pair{"loaded", SheetState::loaded}}) {
        failures += saveInAppearances(out, QStringLiteral("person-sheet-") + name, lightAndDarkAppearances(),
                                      [state] { return personSheet(state); });
    }
    failures += saveInAppearances(out, QStringLiteral("mobile-verification-sheet"), lightAndDarkAppearances(), [] {
        std::unique_ptr<QWidget> sheet(verificationSheet());
        sheet->show();
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
        sheet->adjustSize();
        QApplication::processEvents();
        return sheet->grab();
    });
    // The notice of a settings file that can't be written, for the commonest reason and for an unusual one.
    const QString configFolder = QDir::homePath() + QStringLiteral("/.config/Orvane");
    const QString settingsFile = configFolder + QStringLiteral("/defaults.json");
    failures += saveInAppearances(out, QStringLiteral("settings-unsaved-alert"), lightAndDarkAppearances(), [&] {
        // EACCES is a refused permission on opening the file; EIO, in the next picture, is an
        // input or output error while the file is flushed to disk.
        return renderAlert(SettingsSaveNotice::alert(FileError{EACCES, QStringLiteral("open"), {}}, settingsFile));
    });
    failures += saveInAppearances(out, QStringLiteral("settings-unsaved-alert-other"), lightAndDarkAppearances(), [&] {
        return renderAlert(SettingsSaveNotice::alert(FileError{EIO, QStringLiteral("fsync"), {}}, settingsFile));
    });
    // The same for the purchases' own file, one where a folder stands in its place.
    const QString purchasesFile = configFolder + QStringLiteral("/purchases.json");
    failures += saveInAppearances(out, QStringLiteral("purchases-unsaved-alert"), lightAndDarkAppearances(), [&] {
        // Renaming a file onto an existing folder is what gives EISDIR. The subject tells the
        // alert which file it speaks of.
        return renderAlert(SettingsSaveNotice::alert(FileError{EISDIR, QStringLiteral("rename"), {}}, purchasesFile,
                                                     SettingsSaveNotice::Subject::purchases));
    });
    failures += saveInAppearances(out, QStringLiteral("purchases-set-aside-alert"), lightAndDarkAppearances(), [&] {
        // The 0 is the number of values read from the file that was set aside, so this is the case
        // where nothing was recovered.
        return renderAlert(SettingsSaveNotice::setAsideAlert(
            Defaults::SetAside{purchasesFile + QStringLiteral(".unreadable-20261217-101500"), 0},
            SettingsSaveNotice::Subject::purchases));
    });
    // The notice of a settings file found unreadable at start and kept aside, with and without values read from it.
    const QString aside = configFolder + QStringLiteral("/defaults.json.unreadable-20261217-101500");
    failures += saveInAppearances(out, QStringLiteral("settings-set-aside-alert"), lightAndDarkAppearances(), [&] {
        return renderAlert(SettingsSaveNotice::setAsideAlert(Defaults::SetAside{aside, 12}));
    });
    failures += saveInAppearances(
        out, QStringLiteral("settings-set-aside-alert-nothing-read"), lightAndDarkAppearances(), [&] {
            return renderAlert(SettingsSaveNotice::setAsideAlert(Defaults::SetAside{aside, 0}));
        });
    failures += account_screens::saveSignOutScreens(out, engine);
    // A lambda, because GrabColumn takes one argument and grabColumn's default arguments are not
    // part of its function type.
    failures += people_screens::savePeopleListScreens(out, [](QWidget* column) { return grabColumn(column); });
    // The count is not returned as such: exit codes are commonly cut to eight bits, and 256
    // failures would look like success.
    return failures == 0 ? 0 : 1;
}
