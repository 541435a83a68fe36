#include "engine/EngineClient.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/OrvaneApp.h"
#include "shell/StatusItem.h"

#include "FakeHttpServer.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvane;

TEST(StatusItemSymbol, TableByEnvironmentAndState)
{
    struct Row {
        const char* env;
        EngineStateKind state;
        const char* symbol;
    };
    const Row rows[] = {
        {"graph", EngineStateKind::offline, "point.3.connected.trianglepath.dotted"},
        {"graph", EngineStateKind::starting, "arrow.triangle.2.circlepath"},
        {"graph", EngineStateKind::running, "point.3.filled.connected.trianglepath.dotted"},
        {"graph", EngineStateKind::error, "exclamationmark.triangle.fill"},
        {"prod", EngineStateKind::offline, "brain.head.profile"},
        {"prod", EngineStateKind::starting, "arrow.triangle.2.circlepath"},
        {"prod", EngineStateKind::running, "brain.head.profile"},
        {"prod", EngineStateKind::error, "exclamationmark.triangle.fill"},
        // Only the exact name counts.
        {"Graph", EngineStateKind::running, "brain.head.profile"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(statusSymbolName(row.state, QString::fromLatin1(row.env)), QString::fromLatin1(row.symbol))
            << row.env << " " << int(row.state);
}

TEST(StatusItemImage, WidthAndHeightWithAndWithoutBadge)
{
    const QPixmap plain = statusImage(QStringLiteral("brain.head.profile"), false, Qt::black);
    EXPECT_EQ(plain.deviceIndependentSize().toSize(), QSize(13, 18));

    const QPixmap badged = statusImage(QStringLiteral("brain.head.profile"), true, Qt::black);
    EXPECT_EQ(badged.deviceIndependentSize().toSize(), QSize(13 + 2 + 10, 18));

    // An unknown symbol falls back to the question mark, not to an empty image.
    const QPixmap unknown = statusImage(QStringLiteral("no.such.symbol"), false, Qt::black);
    EXPECT_EQ(unknown.deviceIndependentSize().toSize(), QSize(13, 18));

    const QPixmap hiDpi = statusImage(QStringLiteral("cart.fill"), true, Qt::black, 2.0);
    EXPECT_EQ(hiDpi.deviceIndependentSize().toSize(), QSize(25, 18));
    EXPECT_EQ(hiDpi.size(), QSize(50, 36));
}

TEST(StatusItemImage, DrawnInTheGivenColourOnly)
{
    const QImage image = statusImage(QStringLiteral("exclamationmark.triangle.fill"), true, QColor(10, 200, 30))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb());
            }
        }
    }
    EXPECT_GT(opaque, 0);
    // Rows above and below the 13-px symbol stay empty.
    for (int x = 0; x < image.width(); ++x)
        EXPECT_EQ(image.pixelColor(x, 0).alpha(), 0);
}

TEST(StatusItemHostTest, WithoutTrayThePanelWindowShowsAndIsNoApplicationWindow)
{
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    StatusItemHost host(false);
    EXPECT_FALSE(host.usesTray());
    host.show();
    ASSERT_NE(host.panelWindow(), nullptr);
    EXPECT_TRUE(host.panelWindow()->isVisible());
    EXPECT_FALSE(isApplicationWindow(host.panelWindow()));
    EXPECT_FALSE(anyApplicationWindowOpen());

    int redraws = 0;
    QObject::connect(&host, &StatusItemHost::iconChanged, [&] { ++redraws; });
    host.setInputs({EngineStateKind::running, true});
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(host.icon().availableSizes().value(0), QSize(25, 18));
    // The same state and badge again draw nothing new.
    host.setInputs({EngineStateKind::running, true});
    EXPECT_EQ(redraws, 1);
}

TEST(StatusItemHostTest, ApplicationWindowTest)
{
    QWidget titled;
    titled.setWindowTitle(QStringLiteral("Nembry"));
    EXPECT_FALSE(isApplicationWindow(&titled)); // hidden
    titled.show();
    EXPECT_TRUE(isApplicationWindow(&titled));

    QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
    frameless.show();
    EXPECT_FALSE(isApplicationWindow(&frameless));

    QWidget marked;
    markAsMenuBarWindow(&marked);
    marked.show();
    EXPECT_FALSE(isApplicationWindow(&marked));
}

// The application object keeps the menu-bar item in step with the engine: its state and the
// cart badge for restock or rack cards, on every change.
TEST(OrvaneAppStatusItem, FollowsTheEngineState)
{
    TempHome home;
    FakeHttpServer server;
    server.setHandler("GET", "/health", [](const auto&) { return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}}); });
    EngineClient engine(server.baseURL());
    TracedShell shell;
    OrvaneApp app(shell.services(), shell.defaults, shell.scheduler, false, &engine);
    StatusItemHost* item = app.statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->inputs(), (StatusItemInputs{EngineStateKind::offline, false}));

    engine.checkHealth();
    ASSERT_TRUE(waitUntil([&] { return item->inputs().engineState == EngineStateKind::running; }));

    int redraws = 0;
    QObject::connect(item, &StatusItemHost::iconChanged, [&] { ++redraws; });
    RestockCard card;
    card.suggestionId = QStringLiteral("rs-1");
    engine.setPendingRestockCards({card});
    EXPECT_EQ(item->inputs(), (StatusItemInputs{EngineStateKind::running, true}));
    EXPECT_EQ(redraws, 1);
    engine.setPendingRestockCards({});
    EXPECT_FALSE(item->inputs().hasPendingCards);
    EXPECT_EQ(redraws, 2);
    // A change the item does not show (ask cards) leaves the icon alone.
    AskCard asked;
    asked.suggestionId = QStringLiteral("ak-1");
    engine.setPendingAskCards({asked});
    EXPECT_EQ(redraws, 2);

    RackCard jotted;
    jotted.suggestionId = QStringLiteral("rk-1");
    engine.setPendingRackCards({jotted});
    EXPECT_TRUE(item->inputs().hasPendingCards);
    engine.setPendingRackCards({});
    EXPECT_FALSE(item->inputs().hasPendingCards);
    EXPECT_EQ(redraws, 4);
}
