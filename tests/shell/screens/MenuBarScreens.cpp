// Renders the menu-bar panel, light and dark, to build/screens/shell (or the folder given): synced with
// people, purchases and an update waiting (a card and a row hovered, a card pressed); no sources on; offline.

#include "shell/MenuBarView.h"

#include "FakeHttpServer.h"
#include "FakeMenuBarModels.h"
#include "ScreenShots.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>

using namespace orvane;

namespace {

const QDateTime kNow = QDateTime::currentDateTimeUtc();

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

struct Panel {
    bool signedIn = true;
    bool connected = true;
    std::optional<SourceSettings> settings;
    QList<Relationship> rows;
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    std::optional<QString> update;
    bool decorate = false;
};

QPixmap render(const Panel& panel)
{
    FakeHttpServer server;
    server.setHandler("GET", "/health", [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}}); });
    const QJsonObject status{{"version", "2.3.1"}, {"sources_connected", QJsonArray{"imessage"}}};
    server.setHandler("GET", "/status", [status](const auto&) { return FakeHttpServer::Reply::json(200, status); });
    FakeMenuBarModels models(kNow, panel.connected ? server.baseURL() : QStringLiteral("http://127.0.0.1:9"), panel.signedIn);
    EngineClient& engine = *models.engine;
    if (panel.connected) {
        engine.checkHealth();
        engine.fetchStatus();
        waitUntil([&] { return engine.isConnected() && engine.status() && !engine.connectedSources().isEmpty(); });
    }
    engine.setPendingRestockCards(panel.restocks);
    engine.setPendingRackCards(panel.racks);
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
    if (panel.decorate) {
        const QPointF at(4, 4);
        QEnterEvent enter(at, at, at);
        QApplication::sendEvent(view.canvasCard(), &enter);
        QApplication::sendEvent(view.settingsRow(), &enter);
        if (view.purchasesCard())
            view.purchasesCard()->setDown(true);
    }
    view.adjustSize();
    QApplication::processEvents();
    return view.grab();
}

} // namespace

int main(int argc, char* argv[])
{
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

    Panel noSources;
    noSources.settings = SourceSettings{true, {{"imessage", false}}};
    noSources.racks = {filters};

    Panel offline;
    offline.signedIn = false;
    offline.connected = false;

    int failures = 0;
    failures += saveInAppearances(out, "menu-bar-synced", lightAndDarkAppearances(), [&] { return render(synced); });
    failures += saveInAppearances(out, "menu-bar-no-sources", lightAndDarkAppearances(), [&] { return render(noSources); });
    failures += saveInAppearances(out, "menu-bar-offline", lightAndDarkAppearances(), [&] { return render(offline); });
    return failures == 0 ? 0 : 1;
}
