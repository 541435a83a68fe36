// Renders the menu-bar panel, light and dark, to build/screens/shell (or the folder given): synced with
// people, purchases and an update waiting (a card and a row hovered, a card pressed); no sources on; offline; the
// keyring's unlock prompt open, and declined.

#include "platform/AppIconFiles.h"
#include "platform/core/Bundle.h"
#include "shell/KeyringNotice.h"
#include "shell/MenuBarView.h"
#include "shell/StatusItem.h"

#include "BuildPaths.h"
#include "FakeHttpServer.h"
#include "FakeMenuBarModels.h"
#include "ScreenShots.h"
#include "engine/SourceSettings.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QPainter>

using namespace orvane;

namespace {

// Read once for the whole run, so the dates of the rows and the models' clock are measured from
// the same moment.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// The first `fading` people were last in touch 30 days ago, the rest 2 days ago: people(1204, 37)
// makes p0 to p36 old and the other 1167 recent.
QList<Relationship> people(int count, int fading)
{
    QList<Relationship> rows;
    for (int i = 0; i < count; ++i) {
        Relationship r;
        r.peer_id = QStringLiteral("p%1").arg(i);
        r.channel = QStringLiteral("imessage");
        r.tier = 2;
        r.last_interaction_ts = kNow.addDays(i < fading ? -30 : -2).toString(Qt::ISODate);
        rows.append(r);
    }
    return rows;
}

// One picture's input. The defaults give a signed-in, connected panel with nothing to show; an
// empty or unset field makes render() leave out the matching step, so main() sets only what a
// scene needs.
struct Panel {
    bool signedIn = true;
    // Signed out: why, as the session store would say.
    SessionEnd ended = SessionEnd::signedOut;
    bool connected = true;
    // Unset means that the switches are never refreshed and no settings reply is given.
    std::optional<SourceSettings> settings;
    QList<Relationship> rows;
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    std::optional<QString> update;
    // Draws the canvas card and the settings row as hovered and the purchases card as pressed.
    bool decorate = false;
    // What the keyring notice shows: the prompt's state and what waits for it.
    std::optional<std::pair<KeychainQueue::Lock, QStringList>> keyring;
};

// Builds the server, the models and the view anew for each picture, so no scene or appearance
// inherits state from another. The engine is brought to its final state before the view exists;
// the keyring look and the hover come after the view's first event pass. The returned pixmap is
// independent of the widgets that end with the call.
QPixmap render(const Panel& panel)
{
    FakeHttpServer server;
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    const QJsonObject status{{"version", "2.3.1"}, {"sources_connected", QJsonArray{"imessage"}}};
    server.setHandler("GET", "/status", [status](const auto&) { return FakeHttpServer::Reply::json(200, status); });
    // An offline panel gets an address other than the fake server's, so requests the view makes on
    // its own cannot reach the server.
    FakeMenuBarModels models(kNow, panel.connected ? server.baseURL() : QStringLiteral("http://127.0.0.1:9"),
                             panel.signedIn);
    // Only a sign-out with a particular reason needs another engine, one that finds no session and
    // reports that reason. It borrows the scheduler, clock, defaults and notifications of
    // `models`. The old engine's address is read before the assignment destroys that engine.
    if (!panel.signedIn && panel.ended != SessionEnd::signedOut) {
        EngineClientEnvironment env;
        env.scheduler = models.scheduler;
        env.clock = models.clock;
        env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
        env.sessionEnd = [end = panel.ended] { return end; };
        env.defaults = [&models] { return models.home.defaults(); };
        env.notifications = &models.bus;
        models.engine = std::make_unique<EngineClient>(models.engine->baseURL(), false, false, env);
    }
    // Bound only after the possible replacement above; taken earlier, the reference would dangle.
    EngineClient& engine = *models.engine;
    if (panel.connected) {
        engine.checkHealth();
        engine.fetchStatus();
        // The replies arrive through the event loop. Waiting for all three conditions keeps a
        // half-loaded panel out of the picture; the source list fills from "sources_connected" in
        // the status above.
        waitUntil([&] { return engine.isConnected() && engine.status() && !engine.connectedSources().isEmpty(); });
    }
    engine.setPendingRestockCards(panel.restocks);
    engine.setPendingRackCards(panel.racks);
    // refresh() has to come first: it puts the read into settingsReads, and takeFirst() needs an
    // entry to answer.
    if (panel.settings) {
        models.store.refresh();
        models.settingsReads.takeFirst()(panel.settings);
    }
    models.auth.applyStatus(QJsonObject{{"gmail", QJsonObject{{"accounts", QJsonArray{}}}}});
    if (!panel.rows.isEmpty())
        models.loadGraph(kNow, panel.rows);
    if (panel.update)
        models.updates->hold(*panel.update, [] {});

    MenuBarView view(models.deps());
    view.refreshOnAppear();
    view.show();
    QApplication::processEvents();
    // The look is set directly from the wanted state, so the picture needs no real keyring prompt.
    if (panel.keyring)
        view.keyringNotice()->showLook(KeyringNotice::lookFor(panel.keyring->first, panel.keyring->second));
    if (panel.decorate) {
        // There is no pointer to move, so the enter event is sent to the widgets themselves.
        const QPointF at(4, 4);
        QEnterEvent enter(at, at, at);
        QApplication::sendEvent(view.canvasCard(), &enter);
        QApplication::sendEvent(view.settingsRow(), &enter);
        // The card may be absent. setDown only changes how a button is drawn and emits no click.
        if (view.purchasesCard())
            view.purchasesCard()->setDown(true);
    }
    // The notice may have changed the height the view needs, so it is sized again and the layout
    // applied before the grab.
    view.adjustSize();
    QApplication::processEvents();
    return view.grab();
}

// The tray icons of every state at the tray sizes, true size and magnified four times, each drawn
// for a light and for a dark panel and shown on both (the wrong guess must stay readable).
QImage traySheet()
{
    const QList<std::pair<QString, bool>> states{{QStringLiteral("brain.head.profile"), false},
                                                 {QStringLiteral("brain.head.profile"), true},
                                                 {QStringLiteral("arrow.triangle.2.circlepath"), false},
                                                 {QStringLiteral("exclamationmark.triangle.fill"), true}};
    const QList<int> sizes{16, 22, 24, 32};
    // 4 * 32 + 40 = 168 px. Sixteen columns (four states in four sizes) make the sheet 2688 px
    // wide, and four rows make it 672 px high.
    const int cell = 4 * 32 + 40;
    // QImage leaves new pixels uninitialised; the fillRect of each row covers the sheet before
    // icons are drawn on it.
    QImage sheet(cell * int(states.size() * sizes.size()), 4 * cell, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    int row = 0;
    for (const QColor panel : {QColor(0xED, 0xED, 0xED), QColor(0x2B, 0x2B, 0x2E)}) {
        // Rows from the top: light panel with the light and then the dark drawing, dark panel with
        // the light and then the dark drawing. The two middle rows are the wrong guesses.
        for (const bool drawnForDark : {false, true}) {
            painter.fillRect(QRect(0, row * cell, sheet.width(), cell), panel);
            int column = 0;
            for (const auto& [symbol, badge] : states) {
                for (const int size : sizes) {
                    const QImage icon = trayImage(symbol, badge, drawnForDark, size);
                    const QPoint at(column * cell + 8, row * cell + 8);
                    painter.drawImage(at, icon);
                    // Starts 36 px lower, clear of a true-size icon of at most 32 px.
                    painter.drawImage(QRect(at + QPoint(0, 36), QSize(4 * size, 4 * size)), icon);
                    ++column;
                }
            }
            ++row;
        }
    }
    return sheet;
}

// The app's icon at 16, 22 and 32 px (true size and four times) and at 512, on light and dark.
QImage appIconSheet()
{
    const QString folder = Bundle(buildBundleDir()).resourcesPath() + QStringLiteral("/Orvane_Orvane.bundle/AppIcon");
    // Each half is 872 px wide. The large icon starts at 340 and ends at 852, and from 24 down it
    // ends at 536 of 560, so a change to one of these numbers affects the others.
    QImage sheet(2 * (512 + 360), 560, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    int x = 0;
    for (const QColor background : {QColor(0xF3, 0xEF, 0xE7), QColor(0x0B, 0x0B, 0x0C)}) {
        painter.fillRect(QRect(x, 0, 512 + 360, sheet.height()), background);
        int y = 16;
        for (const int size : {16, 22, 32}) {
            // A size without a file gives a null image, which draws nothing and leaves a gap in
            // the sheet.
            const QImage icon(appIconFile(folder, size).value_or(QString()));
            painter.drawImage(QPoint(x + 16, y), icon);
            painter.drawImage(QRect(QPoint(x + 60, y), QSize(4 * size, 4 * size)), icon);
            // Steps past the enlarged icon plus 24 px: the three sizes start at 16, 104 and 216.
            y += 4 * size + 24;
        }
        painter.drawImage(QPoint(x + 340, 24), QImage(appIconFile(folder, 512).value_or(QString())));
        x += 512 + 360;
    }
    return sheet;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to happen before QApplication is built, which picks its platform then. A value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("shell"), argc, argv);

    RestockCard soap;
    soap.suggestionId = "rs-1";
    soap.productName = "Dish soap";
    soap.price = 4.99;
    soap.currency = "USD";
    soap.daysOverdue = 2;
    RackCard filters;
    filters.suggestionId = "rk-1";
    filters.productQuery = "coffee filters";
    RackCard batteries = filters;
    batteries.suggestionId = "rk-2";
    batteries.productQuery = "AA batteries";

    Panel synced;
    synced.settings = SourceSettings{true, {{"imessage", true}}};
    synced.rows = people(1204, 37);
    synced.restocks = {soap};
    synced.racks = {filters, batteries};
    synced.update = "2.4.0";
    synced.decorate = true;

    // A network past what is kept: the card says of how many the closest were kept.
    Panel pastTheBound = synced;
    pastTheBound.rows = people(180'000, 37);
    pastTheBound.decorate = false;

    // The fake status still reports imessage as connected; the switch in the settings is what
    // turns it off.
    Panel noSources;
    noSources.settings = SourceSettings{true, {{"imessage", false}}};
    noSources.racks = {filters};

    // `ended` keeps its default, so render() uses the models' own signed-out engine.
    Panel offline;
    offline.signedIn = false;
    offline.connected = false;

    const QStringList waiting{QString::fromLatin1(KeychainPurpose::followPurchases),
                              QString::fromLatin1(KeychainPurpose::checkOutInChrome)};
    Panel asking = noSources;
    asking.settings = synced.settings;
    asking.rows = people(1204, 37);
    asking.keyring = std::pair(KeychainQueue::Lock::asking, waiting);
    Panel declined = asking;
    declined.keyring = std::pair(KeychainQueue::Lock::declined, waiting);

    Panel signedOut;
    signedOut.signedIn = false;
    // Differs from signedOut only in the reason, which sends render() through the branch that
    // replaces the engine.
    Panel refused = signedOut;
    refused.ended = SessionEnd::refused;

    int failures = 0;
    // A function is passed rather than a picture, so that the panel can be rendered again under
    // each appearance.
    failures += saveInAppearances(out, "menu-bar-synced", lightAndDarkAppearances(), [&] { return render(synced); });
    failures += saveInAppearances(out, "menu-bar-past-the-bound", lightAndDarkAppearances(),
                                  [&] { return render(pastTheBound); });
    failures += saveInAppearances(out, "menu-bar-no-sources", lightAndDarkAppearances(),
                                  [&] { return render(noSources); });
    failures += saveInAppearances(out, "menu-bar-offline", lightAndDarkAppearances(), [&] { return render(offline); });
    failures += saveInAppearances(out, "menu-bar-keyring-asking", lightAndDarkAppearances(),
                                  [&] { return render(asking); });
    failures += saveInAppearances(out, "menu-bar-keyring-declined", lightAndDarkAppearances(),
                                  [&] { return render(declined); });
    failures += saveInAppearances(out, "menu-bar-signed-out", lightAndDarkAppearances(),
                                  [&] { return render(signedOut); });
    failures += saveInAppearances(out, "menu-bar-session-refused", lightAndDarkAppearances(),
                                  [&] { return render(refused); });
    // Both sheets paint their own light and dark backgrounds, so they are saved once and not per
    // appearance.
    failures += traySheet().save(out + QStringLiteral("/tray-icons.png")) ? 0 : 1;
    failures += appIconSheet().save(out + QStringLiteral("/app-icon.png")) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
