/*
 * Covers the status item from its drawing up to its wiring. The first tests call the free
 * functions that pick a symbol, paint the menu-bar image and lay out the tray icon, and judge them
 * by sizes and pixels. The next ones drive a host built without a tray and check which windows
 * count as application windows. The last one runs the whole application object against a fake HTTP
 * server and follows engine state and pending cards into the host's inputs, counting icon changes
 * on the way.
 */
#include "shell/StatusItem.h"
#include "engine/EngineClient.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/OrvaneApp.h"

#include "FakeHttpServer.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace orvane;

// The environment matters only for the offline and running symbols; starting and error look the
// same in both. Outside "graph", offline and running share one symbol, so the name alone doesn't
// tell them apart.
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

    // The scale multiplies the pixels and leaves the logical size alone: 13 + 2 + 10 = 25 by 18
    // points at 2.0 gives 50 by 36 pixels.
    const QPixmap hiDpi = statusImage(QStringLiteral("cart.fill"), true, Qt::black, 2.0);
    EXPECT_EQ(hiDpi.deviceIndependentSize().toSize(), QSize(25, 18));
    EXPECT_EQ(hiDpi.size(), QSize(50, 36));
}

TEST(StatusItemImage, DrawnInTheGivenColourOnly)
{
    // ARGB32 stores colour without premultiplied alpha, so the channels can be compared directly
    // with the requested colour.
    const QImage image = statusImage(QStringLiteral("exclamationmark.triangle.fill"), true, QColor(10, 200, 30))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only fully opaque pixels are compared, because blended edge pixels can lose colour
            // precision through rounding.
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), QColor(10, 200, 30).rgb());
            }
        }
    }
    // Without this an entirely transparent image would pass, as the loop would have compared
    // nothing.
    EXPECT_GT(opaque, 0);
    // Rows above and below the 13-px symbol stay empty.
    for (int x = 0; x < image.width(); ++x)
        EXPECT_EQ(image.pixelColor(x, 0).alpha(), 0);
}

// The tray draws its icon at its own size: everything lies inside the square, the badge in its
// lower right corner, clear of the symbol.
TEST(TrayIcon, LayoutFitsEveryTraySize)
{
    for (const int size : kTrayIconSizes) {
        SCOPED_TRACE(size);
        const QRectF square(0, 0, size, size);
        const TrayLayout plain = trayLayout(size, false);
        EXPECT_TRUE(square.contains(plain.symbol));
        // The symbol may give up at most two pixels of the width: in a 16-pixel square it is at
        // least 14 wide.
        EXPECT_GE(plain.symbol.width(), size - 2);
        EXPECT_FALSE(plain.badge.has_value());

        const TrayLayout badged = trayLayout(size, true);
        // Both optionals are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(badged.badge && badged.badgeClearance);
        EXPECT_TRUE(square.contains(*badged.badgeClearance));
        // The three areas nest: the badge lies in its clearance, and the clearance lies in the
        // square.
        EXPECT_TRUE(badged.badgeClearance->contains(*badged.badge));
        EXPECT_GE(badged.badge->width(), size / 2) << "a cart, not a dot";
        EXPECT_GT(badged.badge->center().x(), size / 2.0);
        EXPECT_GT(badged.badge->center().y(), size / 2.0);
    }
}

namespace {

// Pixels of `image` laid over `panel` that differ clearly from it.
int visiblePixels(const QImage& image, const QColor& panel)
{
    QImage shown(image.size(), QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, image);
    // The painter has to be finished before the pixels of the image it draws on are read.
    painter.end();
    int visible = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // Lightness runs from 0 to 255. The dark panel below has 33, so a pixel counts from
            // 130 up; the light one has 240, so it counts from 143 down.
            if (std::abs(shown.pixelColor(x, y).lightness() - panel.lightness()) > 96)
                ++visible;
        }
    }
    return visible;
}

} // namespace

// Drawn for a dark panel, a light one, and still readable when the guess of the panel is wrong.
TEST(TrayIcon, ReadableOnLightAndDarkPanels)
{
    const QColor darkPanel(0x20, 0x20, 0x22);
    const QColor lightPanel(0xF0, 0xF0, 0xF0);
    EXPECT_GT(trayColors(true).glyph.lightness(), 200);
    EXPECT_LT(trayColors(false).glyph.lightness(), 60);
    for (const int size : {16, 22, 32}) {
        for (const bool panelDark : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size << (panelDark ? " dark" : " light"));
            const QImage image = trayImage(QStringLiteral("brain.head.profile"), true, panelDark, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            const QColor matching = panelDark ? darkPanel : lightPanel;
            const QColor other = panelDark ? lightPanel : darkPanel;
            // The thresholds grow with the area, in whole numbers: at size 16 more than 25 of the
            // 256 pixels must stand out on the matching panel, and more than 12 on the other.
            EXPECT_GT(visiblePixels(image, matching), size * size / 10);
            EXPECT_GT(visiblePixels(image, other), size * size / 20) << "the outline keeps it readable";
            // The badge is drawn inside the square's lower right quarter.
            const QImage corner = image.copy(size / 2, size / 2, size - size / 2, size - size / 2);
            EXPECT_GT(visiblePixels(corner, matching), 0);
        }
    }
}

TEST(TrayIcon, HostDrawsTheTrayIconInEveryTraySize)
{
    StatusItemHost host(false);
    host.setInputs({EngineStateKind::running, true});
    QList<QSize> sizes = host.trayIconShown().availableSizes();
    // Sorting makes the comparison independent of the order in which the icon reports its sizes.
    // The wanted list keeps the table's order, so kTrayIconSizes has to be ascending.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QList<QSize> wanted;
    for (const int size : kTrayIconSizes)
        wanted.append(QSize(size, size));
    EXPECT_EQ(sizes, wanted);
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
    // This looks beyond the host, so an application window left open by another test would fail it
    // too.
    EXPECT_FALSE(anyApplicationWindowOpen());
    // Its title tells it from the canvas window ("Nembry").
    EXPECT_EQ(host.panelWindow()->windowTitle(), "Nembry Menu");

    // Connected after the host is shown, so only the input changes below are counted.
    int redraws = 0;
    QObject::connect(&host, &StatusItemHost::iconChanged, [&] { ++redraws; });
    host.setInputs({EngineStateKind::running, true});
    EXPECT_EQ(redraws, 1);
    // The badge widens the icon from 13 to 25, which shows that the new inputs reached the
    // drawing.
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

    // An ordinary framed window like the first one, so only the mark can exclude it.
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
    server.setHandler("GET", "/health", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
    });
    // Declared before the application object, which is given its address, and therefore destroyed
    // after it.
    EngineClient engine(server.baseURL());
    TracedShell shell;
    OrvaneApp app(shell.services(), shell.defaults, shell.scheduler, false, &engine);
    StatusItemHost* item = app.statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->inputs(), (StatusItemInputs{EngineStateKind::offline, false}));

    engine.checkHealth();
    // The health reply arrives asynchronously, so the state has to be waited for. The card setters
    // below take effect before they return and are checked at once.
    ASSERT_TRUE(waitUntil([&] { return item->inputs().engineState == EngineStateKind::running; }));

    // Connected once the engine is running, so the change from offline isn't counted.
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

    // Rack cards raise the same badge as restock cards. Setting and clearing them adds one redraw
    // each, which takes the count from 2 to 4.
    RackCard jotted;
    jotted.suggestionId = QStringLiteral("rk-1");
    engine.setPendingRackCards({jotted});
    EXPECT_TRUE(item->inputs().hasPendingCards);
    engine.setPendingRackCards({});
    EXPECT_FALSE(item->inputs().hasPendingCards);
    EXPECT_EQ(redraws, 4);
}
