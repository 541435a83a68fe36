#include "BuildPaths.h"
#include "LaunchTestSupport.h"
#include "canvas/CanvasWindowView.h"
#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kSeed = QStringLiteral(ORVANE_SOURCE_DIR "/standins/engine/seed/demo.json");

// The seeded account's people the graph shows: one per peer id of its shown rows.
QStringList seededPeople()
{
    QFile file(kSeed);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> ids;
    for (const QJsonValue& row : QJsonDocument::fromJson(file.readAll())["accounts"][0]["relationships"].toArray()) {
        if (!row["is_noise"].toBool() && !row["user_hidden"].toBool())
            ids.insert(row["peer_id"].toString());
    }
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return sorted;
}

// The window the shell opens over the live hook, against the real engine with the demo account
// signed in: the content is the canvas view, fills the window and follows it, and the first reply
// fills the view's people.
TEST(CanvasWindowLive, TheShellsCanvasWindowShowsTheSeededPeople)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kSeed}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    EngineClient::shared().setBaseURL(engine.baseURL());

    TracedShell shell;
    ShellServices services = shell.services();
    services.makeCanvasView = ShellServices::live().makeCanvasView;
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    AppDelegate delegate(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
    delegate.showGraphWindow();
    QWidget* window = delegate.graphWindow();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<CanvasWindowView*>();
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), window->rect());
    window->resize(window->size() + QSize(120, 60));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), window->rect()) << "the content follows the window";

    const QStringList expected = seededPeople();
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !view->aggregated().isEmpty(); }, 30s));
    QStringList shown;
    for (const Relationship& r : view->aggregated())
        shown << r.peer_id;
    shown.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view->byID().size(), expected.size());
    window->close();
}

} // namespace
} // namespace orvane
