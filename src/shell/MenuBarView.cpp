/*
 * Builds the menu-bar panel: a status line, a keyring notice, cards for the graph and purchases,
 * and rows for settings, an update restart and quitting. Static functions hold the rules and work
 * on plain values; the widget collects readings from the objects in Deps and feeds them in. Most
 * change signals lead to scheduleRefresh, and refresh reads the state again, so a signal need not
 * say what changed. Graph changes go through graphChanged instead, which recounts people only when
 * the rows or the graph's size differ. refreshOnAppear also asks the models for newer data before
 * it redraws.
 */
#include "shell/MenuBarView.h"
#include "shell/KeyringNotice.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "engine/SourceSettings.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "graph/GraphViewModel.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"
#include "onboarding/OnboardingSourceRows.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "platform/gui/PermissionsManager.h"
#include "purchases/CartGlyphTile.h"
#include "purchases/PurchasesDrawerView.h"
#include "session/SignInPrompt.h"
#include "settings/SettingsRouter.h"
#include "shell/AppDelegate.h"
#include "shell/MenuCard.h"
#include "shell/MenuRow.h"
#include "shell/QuitQuestion.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceSettingsStore.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/MiniRingField.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVStatusDot.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

// Null means the catalog has no such key. Callers read that differently: isSourceSwitchedOn keeps
// the source visible, while fullDiskAccessText falls back to naming Messages.
const SourceDescriptor* catalogEntry(const QString& key)
{
    for (const SourceDescriptor& entry : SourceDescriptor::catalog()) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

QString nativeKeyText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// Qt maps Qt::CTRL to the Command key on macOS. The same constants feed the shortcuts and the key
// text on the card and rows, so what is shown and what works stay in step.
const QKeySequence kCanvasKeys(Qt::CTRL | Qt::Key_1);
const QKeySequence kSettingsKeys(Qt::CTRL | Qt::Key_Comma);
const QKeySequence kQuitKeys(Qt::CTRL | Qt::Key_Q);

} // namespace

// --- Rules ---

const QHash<QString, QString>& MenuBarView::sourceSwitchAliases()
{
    // Both history ids follow the one switch "browser", so turning it off hides the two together.
    static const QHash<QString, QString> aliases{
        {QStringLiteral("safari_history"), QStringLiteral("browser")},
        {QStringLiteral("chrome_history"), QStringLiteral("browser")},
    };
    return aliases;
}

bool MenuBarView::isSourceSwitchedOn(const QString& id, const QMap<QString, bool>& sources)
{
    QString switchKey;
    // The alias is looked up before the catalog, so safari_history follows "browser" whatever its
    // own catalog entry says.
    if (const auto alias = sourceSwitchAliases().constFind(id); alias != sourceSwitchAliases().cend()) {
        switchKey = alias.value();
    } else {
        const SourceDescriptor* entry = catalogEntry(id);
        // Sources the catalog does not know, or that follow no switch, are never hidden.
        if (!entry || !entry->switchKey)
            return true;
        switchKey = *entry->switchKey;
    }
    // A switch missing from the map counts as off: chrome_history is hidden when sources has no
    // "browser" key.
    return sources.value(switchKey, false);
}

QList<SourceStatus> MenuBarView::switchedOnSources(const QList<SourceStatus>& sources,
                                                   const std::optional<SourceSettings>& settings)
{
    // Until settings are read and recorded there is no choice to filter by, so the list passes
    // through whole.
    if (!settings || !settings->recorded)
        return sources;
    QList<SourceStatus> kept;
    for (const SourceStatus& source : sources) {
        if (isSourceSwitchedOn(source.id, settings->sources))
            kept.append(source);
    }
    return kept;
}

// Messages is named whenever its switch is on, and also when nothing better is known. The prefix
// has to stay at the front of each result, because refresh and StatusRowButton::setStatus
// recognise this line by it.
QString MenuBarView::fullDiskAccessText(const std::optional<SourceSettings>& settings)
{
    const QString prefix = QString::fromUtf8(kFullDiskAccessPrefix);
    const QString messages = prefix + QStringLiteral("Messages");
    if (!settings || !settings->recorded)
        return messages;
    if (settings->sources.value(QStringLiteral("imessage"), false))
        return messages;
    // The order of the keys decides: with imessage off and two of these switches on, only the
    // earlier one is named.
    for (const QString& key : fullDiskAccessSwitchKeys()) {
        if (!settings->sources.value(key, false))
            continue;
        const SourceDescriptor* entry = catalogEntry(key);
        return entry ? prefix + entry->displayName : messages;
    }
    return messages;
}

MenuBarView::StatusInputs MenuBarView::gatherStatus(const StatusReadings& r)
{
    StatusInputs in;
    in.settings = r.settings;
    in.switchedOnSources = switchedOnSources(r.connectedSources, r.settings);
    // "No sources on" needs settings that were read and a Gmail reading of false, since a syncing
    // Gmail account is a source in use even with every switch off. Settings that were read but not
    // recorded count as none on.
    if (r.settings && r.anyGmailSyncing == false) {
        bool anyOn = false;
        for (const bool on : r.settings->sources)
            anyOn = anyOn || on;
        in.noSourcesOn = !r.settings->recorded || !anyOn;
    }
    // Access that is granted settles the matter. Without it, unread settings count as needing
    // access, read but unrecorded ones as not needing it, and recorded ones need it as soon as one
    // of the listed switches is on.
    if (r.fullDiskAccess) {
        in.fullDiskAccessSatisfied = true;
    } else if (!r.settings) {
        in.fullDiskAccessSatisfied = false;
    } else {
        bool needed = false;
        if (r.settings->recorded) {
            for (const QString& key : fullDiskAccessSwitchKeys())
                needed = needed || r.settings->sources.value(key, false);
        }
        in.fullDiskAccessSatisfied = !needed;
    }
    in.fullDiskAccessText = fullDiskAccessText(r.settings);
    in.isConnected = r.isConnected;
    in.featureMigrationStatus = r.featureMigrationStatus;
    in.hasError = r.error.has_value();
    in.isAuthenticated = r.isAuthenticated;
    in.signedOutReason = r.signedOutReason;
    in.hasStatus = r.hasStatus;
    in.lastHealthCheckTime = r.lastHealthCheckTime;
    in.now = r.now;
    return in;
}

// The first match wins, so the order is the priority: offline hides a server error, a server error
// hides a missing sign-in, and a missing sign-in hides the lines about sources. Only the final
// line is live, which setStatus shows in the quieter colour.
MenuBarView::StatusLine MenuBarView::statusLine(const StatusInputs& in)
{
    // With no health check time the suffix is empty, so a line does not end in a lone separator.
    const std::optional<QString> age = relativeAge(in.lastHealthCheckTime, in.now);
    const QString suffix = age ? QStringLiteral(" \u00B7 ") + *age : QString();
    if (!in.isConnected)
        return {QStringLiteral("Offline"), false};
    if (in.featureMigrationStatus && !in.featureMigrationStatus->isEmpty())
        return {*in.featureMigrationStatus, false};
    if (in.hasError)
        return {QStringLiteral("Server error — retrying") + suffix, false};
    if (!in.isAuthenticated)
        return {SignInPrompt::of(in.signedOutReason).statusLine, false};
    if (in.noSourcesOn)
        return {QString::fromUtf8(kNoSourcesOn), false};
    if (!in.fullDiskAccessSatisfied)
        return {in.fullDiskAccessText, false};
    // Tested before the sources: an empty list seen before the first status would otherwise run
    // through the loop and claim that everything is synced.
    if (!in.hasStatus)
        return {QStringLiteral("Checking sources…"), false};
    // Only the first failing source in list order is named. The list was already filtered by
    // gatherStatus, so a source dropped there cannot raise this line.
    for (const SourceStatus& source : in.switchedOnSources) {
        if (source.error)
            return {source.displayName + QStringLiteral(" needs attention") + suffix, false};
    }
    return {QStringLiteral("Everything synced") + suffix, true};
}

std::optional<QString> MenuBarView::relativeAge(const std::optional<QDateTime>& since, const QDateTime& now)
{
    if (!since)
        return std::nullopt;
    // Whole seconds, cut toward zero, so a time just ahead of now still reads "just now".
    const qint64 elapsed = (now.toMSecsSinceEpoch() - since->toMSecsSinceEpoch()) / 1000;
    // Negative values land here too, however far ahead the time lies.
    if (elapsed <= 59)
        return QStringLiteral("just now");
    if (elapsed <= 3599)
        return QString::number(elapsed / 60) + QStringLiteral("m ago");
    if (elapsed <= 86399)
        return QString::number(elapsed / 3600) + QStringLiteral("h ago");
    // Each unit is cut down, not rounded: 119 s reads "1m ago", 7199 s reads "1h ago" and 86400 s
    // reads "1d ago".
    return QString::number(elapsed / 86400) + QStringLiteral("d ago");
}

// Without stats the card invites the user to open the graph. With 500 people kept of 1200 in an
// English locale it reads "Closest 500 of 1,200", and the count going quiet is left out. An
// inGraph of 0, as canvasStatsOfPeople stores for a graph kept whole, can't exceed people, so the
// plain count follows, such as "12 people · 3 going quiet".
QString MenuBarView::canvasSubtitle(const std::optional<CanvasStats>& stats, const QLocale& locale)
{
    if (!stats)
        return QStringLiteral("Open your graph");
    // Of a graph past what is kept, as the canvas's count says it, in the few words the card's one line holds.
    if (stats->inGraph > stats->people)
        return QStringLiteral("Closest ") + locale.toString(stats->people) + QStringLiteral(" of ")
               + locale.toString(stats->inGraph);
    const QString text = locale.toString(stats->people)
                         + (stats->people == 1 ? QStringLiteral(" person") : QStringLiteral(" people"));
    if (stats->fading == 0)
        return text + QStringLiteral(" \u00B7 none going quiet");
    return text + QStringLiteral(" \u00B7 ") + locale.toString(stats->fading) + QStringLiteral(" going quiet");
}

// Rows are folded into people before counting, so a person with several rows counts once. No rows
// gives no stats rather than a count of zero.
std::optional<MenuBarView::CanvasStats> MenuBarView::canvasStats(const QList<Relationship>& rows, const QDateTime& now)
{
    if (rows.isEmpty())
        return std::nullopt;
    return canvasStatsOfPeople(Relationship::aggregatedByPerson(rows), now);
}

std::optional<MenuBarView::CanvasStats> MenuBarView::canvasStatsOfPeople(const QList<Relationship>& people,
                                                                         const QDateTime& now, qint64 inGraph)
{
    if (people.isEmpty())
        return std::nullopt;
    // A graph size no larger than the list is stored as 0, meaning nothing was left out: for 500
    // people, an inGraph of 500 becomes 0 and one of 1200 stays 1200.
    return CanvasStats{people.size(), LensClassifier::counts(people, now).fading,
                       inGraph > people.size() ? inGraph : 0};
}

std::optional<std::pair<QString, QString>> MenuBarView::purchasesSummary(const QList<RestockCard>& restocks,
                                                                         const QList<RackCard>& racks,
                                                                         const QDateTime& now)
{
    return PurchasesDrawerView::summaryLine(restocks, racks, now);
}

// An empty graph that isn't loading is asked for at once, however recent the last request. An
// empty one that is loading falls through to the age test, as does a filled one, so a request made
// a moment ago isn't repeated for them.
bool MenuBarView::graphNeedsRefresh(bool relationshipsEmpty, bool loading,
                                    const std::optional<QDateTime>& lastRefreshRequestedAt, const QDateTime& now)
{
    if (relationshipsEmpty && !loading)
        return true;
    if (!lastRefreshRequestedAt)
        return true;
    return lastRefreshRequestedAt->msecsTo(now) >= qint64(kGraphRefreshAfterSeconds * 1000);
}

// --- Live wiring ---

MenuBarView::Deps MenuBarView::Deps::live(EngineClient& engine, AppDelegate& delegate,
                                          std::function<void()> openSettings)
{
    Deps deps;
    deps.engine = &engine;
    deps.graph = &GraphViewModel::shared();
    deps.sourceSwitches = &SourceSettingsStore::shared();
    deps.auth = &AuthManager::shared();
    deps.updates = &IdleUpdateInstall::shared();
    deps.keyring = &KeychainQueue::shared();
    deps.router = &SettingsRouter::shared();
    deps.policy = &ActivationPolicy::shared();
    deps.scheduler = Scheduler::live();
    deps.clock = Clock::live();
    deps.locale = QLocale::system();
    // The callbacks below hold the delegate through a QPointer, as copies of them may outlive it;
    // once it is destroyed they do nothing.
    QPointer<AppDelegate> owner(&delegate);
    deps.probeFullDiskAccess = [] { return PermissionsManager::probeFullDiskAccess(QDir::homePath()); };
    deps.openFullDiskAccessSettings = [owner] {
        if (owner)
            owner->permissionsManager().openFullDiskAccessSettings();
    };
    deps.showGraph = [owner] {
        if (owner)
            owner->showGraph();
    };
    deps.showPurchases = [owner] {
        if (owner)
            owner->showPurchases();
    };
    deps.openSettings = std::move(openSettings);
    deps.showOnboarding = [owner] {
        if (owner)
            owner->showOnboarding();
    };
    deps.quit = [] { quitAfterAsking(); };
    return deps;
}

// --- The view ---

MenuBarView::MenuBarView(Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(deps))
{
    using namespace OVMetrics;
    setFixedWidth(menuPanelWidth);

    auto* stack = bareLayout(new QVBoxLayout(this), 0);

    // These widgets start without a parent. The header layout takes them, and adding that layout
    // to the stack hands them to this view, which then owns them.
    m_statusRow = new StatusRowButton;
    auto* header = new QVBoxLayout;
    header->setContentsMargins(int(space14), int(space12), int(space14), int(space10));
    header->addWidget(m_statusRow);
    m_keyringNotice = new KeyringNotice;
    header->addSpacing(int(space8));
    header->addWidget(m_keyringNotice);
    stack->addLayout(header);

    // Kept as a member, like m_rows, because refresh later adds the purchases card here and puts
    // the restart row into m_rows.
    m_cards = new QVBoxLayout;
    m_cards->setContentsMargins(int(space8), 0, int(space8), int(space10));
    m_cards->setSpacing(int(space8));
    m_canvasCard = new MenuCard(QStringLiteral("Open Canvas"), canvasSubtitle(std::nullopt, m_deps.locale),
                                nativeKeyText(kCanvasKeys), [] { return new MiniRingField; });
    // Only a window carrying kMenuBarWindowProperty is hidden, so the same view in an ordinary
    // window leaves it open.
    connect(m_canvasCard, &QAbstractButton::clicked, this, [this] {
        // The panel steps aside, as a menu does once an item is chosen: a popup left open would keep the
        // pointer and the keys from the canvas brought forward.
        if (QWidget* panel = window(); panel->property(kMenuBarWindowProperty).toBool())
            panel->hide();
        if (m_deps.showGraph)
            m_deps.showGraph();
    });
    m_cards->addWidget(m_canvasCard);
    stack->addLayout(m_cards);

    stack->addWidget(new HairlineDivider(OVPalette::rule()));

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(int(space6), int(space6), int(space6), int(space6));
    m_rows->setSpacing(2);
    m_settingsRow = new MenuRow(QStringLiteral("Settings…"), nativeKeyText(kSettingsKeys));
    m_quitRow = new MenuRow(QStringLiteral("Quit Nembry"), nativeKeyText(kQuitKeys));
    // Shared by the row and its shortcut. The window is asked for first, because
    // activateForSettings counts on it being up when its delay ends.
    const auto openSettings = [this] {
        if (m_deps.openSettings)
            m_deps.openSettings();
        activateForSettings();
    };
    const auto quit = [this] {
        if (m_deps.quit)
            m_deps.quit();
    };
    connect(m_settingsRow, &QAbstractButton::clicked, this, openSettings);
    connect(m_quitRow, &QAbstractButton::clicked, this, quit);
    m_rows->addWidget(m_settingsRow);
    m_rows->addWidget(m_quitRow);
    stack->addLayout(m_rows);

    // Shortcuts act while the panel's window is shown (the popup or the fallback window).
    auto* canvasKeys = new QShortcut(kCanvasKeys, this);
    // Goes through the card's own click, so the shortcut hides the popup just as the pointer does.
    connect(canvasKeys, &QShortcut::activated, m_canvasCard, &QAbstractButton::click);
    auto* settingsKeys = new QShortcut(kSettingsKeys, this);
    connect(settingsKeys, &QShortcut::activated, this, openSettings);
    auto* quitKeys = new QShortcut(kQuitKeys, this);
    connect(quitKeys, &QShortcut::activated, this, quit);

    // Each of these dependencies may be null: its signals are then not connected, and
    // currentReadings leaves the matching readings at their defaults.
    if (m_deps.engine)
        connect(m_deps.engine, &EngineClient::changed, this, &MenuBarView::scheduleRefresh);
    if (m_deps.sourceSwitches)
        connect(m_deps.sourceSwitches, &SourceSettingsStore::changed, this, &MenuBarView::scheduleRefresh);
    if (m_deps.auth)
        connect(m_deps.auth, &AuthManager::changed, this, &MenuBarView::scheduleRefresh);
    if (m_deps.updates)
        connect(m_deps.updates, &IdleUpdateInstall::changed, this, &MenuBarView::scheduleRefresh);
    if (KeychainQueue* keyring = m_deps.keyring) {
        connect(keyring, &KeychainQueue::changed, this, &MenuBarView::scheduleRefresh);
        // The press goes straight to the queue. The notice doesn't change itself; its next look
        // comes through refresh.
        connect(m_keyringNotice, &KeyringNotice::tryAgainPressed, keyring, &KeychainQueue::tryAgain);
    }
    if (m_deps.graph) {
        // Only the baseline for graphChanged is recorded here, nothing is counted. The card keeps
        // its "Open your graph" text until updateCanvasStats runs, from refreshOnAppear or after a
        // change of rows or graph size.
        m_statsRows = m_deps.graph->relationships();
        m_statsInGraph = m_deps.graph->peopleInGraph();
        connect(m_deps.graph, &GraphViewModel::changed, this, &MenuBarView::graphChanged);
    }
    // Comes last because refresh uses the widgets and layouts built above.
    refresh();
}

MenuBarView::~MenuBarView() = default;

QDateTime MenuBarView::now() const
{
    // Ages, people counts and the graph's refresh test all take their time from here, so a
    // supplied Clock governs them together.
    return m_deps.clock ? m_deps.clock->now() : QDateTime::currentDateTimeUtc();
}

MenuBarView::StatusReadings MenuBarView::currentReadings() const
{
    StatusReadings r;
    if (m_deps.sourceSwitches)
        r.settings = m_deps.sourceSwitches->settings();
    if (m_deps.auth)
        r.anyGmailSyncing = m_deps.auth->anyGmailSyncing();
    // This is the answer kept from the last probe; only refreshOnAppear probes again, so an access
    // granted since then shows up after its next call.
    r.fullDiskAccess = m_fullDiskAccess;
    if (const EngineClient* engine = m_deps.engine) {
        r.isConnected = engine->isConnected();
        r.featureMigrationStatus = engine->featureMigrationStatus();
        r.error = engine->error();
        r.isAuthenticated = engine->isAuthenticated();
        r.signedOutReason = engine->signedOutReason();
        r.hasStatus = engine->status().has_value();
        r.connectedSources = engine->connectedSources();
        r.lastHealthCheckTime = engine->lastHealthCheckTime();
    }
    r.now = now();
    return r;
}

// Computed afresh on each call, so it can be ahead of the visible row while a scheduled refresh is
// still to run.
MenuBarView::StatusLine MenuBarView::currentStatus() const
{
    return statusLine(gatherStatus(currentReadings()));
}

std::optional<std::pair<QString, QString>> MenuBarView::purchasesSummary() const
{
    if (!m_deps.engine)
        return std::nullopt;
    return purchasesSummary(m_deps.engine->pendingRestockCards(), m_deps.engine->pendingRackCards(), now());
}

// Brings the panel up to date in order: recount the graph at hand, probe disk access, ask for
// newer settings, accounts and graph data when signed in, then redraw. The redraw doesn't wait for
// replies that come later; those arrive through the changed signals.
void MenuBarView::refreshOnAppear()
{
    // Recounted even when the rows are the same, since who is going quiet depends on the current
    // time too. graphChanged would skip such rows.
    if (m_deps.graph && !m_deps.graph->relationships().isEmpty())
        updateCanvasStats(m_deps.graph->relationships());
    if (m_deps.probeFullDiskAccess)
        m_fullDiskAccess = m_deps.probeFullDiskAccess();
    // A lambda rather than a stored value, so that sign-in is tested again for the graph step,
    // after the store and account calls have run.
    const auto signedIn = [this] { return m_deps.engine && m_deps.engine->isAuthenticated(); };
    if (signedIn()) {
        // A fetch already under way is not doubled, so opening the panel twice in a row sends one
        // request. An empty fetch function means there is nothing to call.
        if (SourceSettingsStore* store = m_deps.sourceSwitches; store && !store->fetching() && store->fetch()) {
            // A read of our own, not a refresh: nobody waits on it, it only publishes.
            store->setFetching(true);
            // Both counters are taken before the request goes out and handed back with the reply,
            // which lets the store tell whether the session or the saved settings moved on in
            // between.
            const qint64 session = store->session();
            const qint64 saves = store->saves();
            // The reply may come after the store is gone; it is then dropped.
            QPointer<SourceSettingsStore> weak(store);
            store->fetch()([weak, session, saves](std::optional<SourceSettings> reply) {
                if (weak)
                    weak->fetched(reply, session, saves);
            });
        }
        if (m_deps.auth)
            m_deps.auth->refreshStatus();
    }
    if (signedIn() && m_deps.graph) {
        // One reading of the time serves both the test and the request, so the two can't disagree.
        const QDateTime at = now();
        // Opened again and again over a graph whose answers fail, the panel costs nothing: the model holds the ask
        // until its back-off ends.
        if (graphNeedsRefresh(m_deps.graph->relationships().isEmpty(), m_deps.graph->loading(),
                              m_deps.graph->lastRefreshRequestedAt(), at))
            m_deps.graph->refresh(at);
    }
    refresh();
}

// Keeps the rows and graph size that graphChanged compares with, then recounts. isSharedWith tells
// whether two lists use the same storage without comparing elements. When these are the model's
// own rows, the people it has already folded are reused; other rows are folded here.
void MenuBarView::updateCanvasStats(const QList<Relationship>& rows)
{
    m_statsRows = rows;
    m_statsInGraph = m_deps.graph ? m_deps.graph->peopleInGraph() : 0;
    // The graph model folds its rows once per change, off the GUI thread for a reply.
    m_canvasStats = m_deps.graph && rows.isSharedWith(m_deps.graph->relationships())
                        ? canvasStatsOfPeople(m_deps.graph->people(), now(), m_deps.graph->peopleInGraph())
                        : canvasStats(rows, now());
    m_canvasCard->setSubtitle(canvasSubtitle(m_canvasStats, m_deps.locale));
}

void MenuBarView::graphChanged()
{
    // The graph also reports loading and neighbour changes; the stats follow only new rows, or the same rows kept of
    // a graph that grew or shrank.
    const QList<Relationship>& rows = m_deps.graph->relationships();
    // The storage test comes first because it is cheap; elements are compared only when the lists
    // have separate storage. The size has to match as well: the same kept rows with inGraph going
    // from 1200 to 1300 still need a new subtitle.
    if ((rows.isSharedWith(m_statsRows) || rows == m_statsRows) && m_statsInGraph == m_deps.graph->peopleInGraph())
        return;
    updateCanvasStats(rows);
}

void MenuBarView::openSourcesSettings()
{
    // The page is set before the window is asked for, so that Settings opens on the sources.
    if (m_deps.router)
        m_deps.router->setPage(SettingsPage::sources);
    if (m_deps.policy) {
        m_deps.policy->set(ActivationPolicy::Policy::regular);
        m_deps.policy->activateIgnoringOtherApps();
    }
    if (m_deps.openSettings)
        m_deps.openSettings();
}

void MenuBarView::activateForSettings()
{
    if (!m_deps.policy)
        return;
    // The policy changes at once and only the activation waits. Without a scheduler the
    // application becomes regular but is not brought forward here.
    m_deps.policy->set(ActivationPolicy::Policy::regular);
    // The Settings window has to be up before it can be brought to the front.
    ActivationPolicy* policy = m_deps.policy;
    if (m_deps.scheduler)
        m_deps.scheduler
            ->after(seconds(kSettingsActivationDelaySeconds), this, [policy] { policy->activateIgnoringOtherApps(); })
            .detach();
}

void MenuBarView::scheduleRefresh()
{
    m_refreshTurn.request();
}

// Redraws the panel from the current state. The purchases card and restart row are rebuilt only
// when their text or presence differs, so repeated calls with nothing new leave those widgets
// alone.
void MenuBarView::refresh()
{
    const StatusReadings readings = currentReadings();
    const StatusLine status = statusLine(gatherStatus(readings));
    std::function<void()> action;
    QString toolTip;
    // The click action follows the text on show, so these two lines are recognised by their
    // wording and changing it in one place would lose the action. Sign-in wording varies with the
    // signed-out reason, so that case is tested on the readings instead.
    if (status.text.startsWith(QString::fromUtf8(kFullDiskAccessPrefix))) {
        action = [this] {
            if (m_deps.openFullDiskAccessSettings)
                m_deps.openFullDiskAccessSettings();
        };
        toolTip = QString::fromUtf8(kFullDiskAccessTooltip);
    } else if (status.text == QString::fromUtf8(kNoSourcesOn)) {
        action = [this] { openSourcesSettings(); };
        toolTip = QString::fromUtf8(kSourcesTooltip);
    } else if (readings.isConnected && !readings.isAuthenticated && m_deps.showOnboarding) {
        action = m_deps.showOnboarding;
        toolTip = QString::fromUtf8(kSignInTooltip);
    }
    m_statusRow->setStatus(status, std::move(action), toolTip);
    if (m_deps.keyring)
        m_keyringNotice->showLook(KeyringNotice::lookFor(m_deps.keyring->lock(), m_deps.keyring->waiting()));

    // Uses the stats already held; the graph isn't recounted on a refresh.
    m_canvasCard->setSubtitle(canvasSubtitle(m_canvasStats, m_deps.locale));

    const auto summary = purchasesSummary();
    // Comparing presence as well as text catches a card that is missing although its summary is
    // unchanged, for the QPointer clears itself when the widget is destroyed.
    if (summary != m_shownSummary || bool(summary) != bool(m_purchasesCard)) {
        // Deleting the widget also takes it out of its layout. The pointer is null before the
        // first card, and deleting null does nothing.
        delete m_purchasesCard.data();
        m_shownSummary = summary;
        if (summary) {
            m_purchasesCard = new MenuCard(summary->first, summary->second, std::nullopt,
                                           [] { return new CartGlyphTile(36); });
            connect(m_purchasesCard, &QAbstractButton::clicked, this, [this] {
                if (m_deps.showPurchases)
                    m_deps.showPurchases();
            });
            m_cards->addWidget(m_purchasesCard);
        }
    }

    const std::optional<QString> version = m_deps.updates ? m_deps.updates->waitingVersion() : std::nullopt;
    // Works like the purchases card: a new version replaces the row, and no waiting version
    // removes it.
    if (version != m_shownVersion || bool(version) != bool(m_restartRow)) {
        delete m_restartRow.data();
        m_shownVersion = version;
        if (version) {
            m_restartRow = new MenuRow(QStringLiteral("Restart to Update (") + *version + u')', std::nullopt);
            connect(m_restartRow, &QAbstractButton::clicked, this, [this] {
                if (m_deps.updates)
                    m_deps.updates->installNow(QStringLiteral("user"));
            });
            // Index 0 puts the row above Settings; a plain add would place it below Quit.
            m_rows->insertWidget(0, m_restartRow);
        }
    }
    // A card or row came or went: the panel's window takes the new height. Laid out at the panel's own width, as the
    // keyring notice wraps there (adjustSize would measure it at its unwrapped width and cut its last lines).
    if (isWindow()) {
        // Reached only when the view is its own window; inside another widget the size is left to
        // the parent. activate() makes the layout take in widgets just added or removed before its
        // height is asked for.
        QLayout* stack = layout();
        stack->activate();
        resize(width(), stack->hasHeightForWidth() ? stack->totalHeightForWidth(width()) : sizeHint().height());
    }
}

void MenuBarView::paintEvent(QPaintEvent*)
{
    // Paints only the ground; the child widgets draw themselves on top afterwards.
    QPainter p(this);
    p.fillRect(rect(), OVPalette::panel().color());
}

// --- Status row ---

StatusRowButton::StatusRowButton(QWidget* parent)
    : QWidget(parent)
{
    using namespace OVMetrics;
    auto* row = bareLayout(new QHBoxLayout(this), int(space8));
    m_dot = new OVStatusDot(false, 6, this);
    m_label = new OVLabel(QString(), OVFonts::callout(), OVPalette::ink(), this);
    // Without wrapping the row stays one line high, whatever the status text.
    m_label->setWordWrap(false);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(int(space8));
}

void StatusRowButton::setStatus(const MenuBarView::StatusLine& status, std::function<void()> action,
                                const QString& toolTip)
{
    m_dot->setLive(status.live);
    m_label->setText(status.text);
    // The live line is set in secondary ink, so lines that report something unfinished or wrong
    // stand out in full ink.
    m_label->setTextColor(status.live ? OVPalette::inkSecondary() : OVPalette::ink());
    m_action = std::move(action);
    // A given tooltip wins. Without one the text decides, then the mere presence of an action, and
    // a row with neither loses its old tooltip. The tests use m_action because `action` has been
    // moved from.
    if (!toolTip.isEmpty())
        setToolTip(toolTip);
    else if (status.text.startsWith(QString::fromUtf8(MenuBarView::kFullDiskAccessPrefix)))
        setToolTip(QString::fromUtf8(MenuBarView::kFullDiskAccessTooltip));
    else if (m_action)
        setToolTip(QString::fromUtf8(MenuBarView::kSourcesTooltip));
    else
        setToolTip(QString());
    // The hand cursor appears only when a click would do something.
    setCursor(m_action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString StatusRowButton::text() const
{
    return m_label->text();
}

bool StatusRowButton::isLive() const
{
    return m_dot->isLive();
}

QColor StatusRowButton::textColor() const
{
    return m_label->textColor().color();
}

// Runs the action without a mouse event, and does nothing when the row has none.
void StatusRowButton::click()
{
    if (m_action)
        m_action();
}

void StatusRowButton::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes Qt deliver the matching release to this row. Without an action the
    // press is ignored and passes on to the parent widget.
    event->setAccepted(isClickable());
}

void StatusRowButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The whole row is the button, not only its text.
    if (isClickable() && rect().contains(event->position().toPoint()))
        click();
}

} // namespace orvane
