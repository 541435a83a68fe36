// Renders the canvas first-run states, light and dark, to build/screens/canvas (or the folder given).

#include "canvas/world/CanvasFirstRunView.h"
#include "canvas/world/CanvasWorldModel.h"

#include "FakeFeatureModels.h"
#include "ScreenShots.h"

#include <QApplication>

#include <memory>
#include <vector>

using namespace orvane;

namespace {

const QDateTime kNow = QDateTime::currentDateTimeUtc();

QString ago(qint64 seconds)
{
    return kNow.addSecs(-seconds).toString(Qt::ISODate);
}

GraphSetup::Source source(const QString& key, const QString& status, std::optional<qint64> count = {},
                          std::optional<qint64> startedAgo = {}, std::optional<double> duration = {})
{
    GraphSetup::Source s;
    s.source = key;
    s.status = status;
    s.accepted_count = count;
    if (startedAgo)
        s.started_at = ago(*startedAgo);
    s.duration_s = duration;
    return s;
}

GraphSetup importing()
{
    GraphSetup s;
    s.state = QStringLiteral("importing");
    s.started_at = ago(150);
    s.sources = {source("imessage", "completed", 18240, {}, 75), source("whatsapp", "running", 1240, 150),
                 source("gmail", "waiting"), source("slack", "blocked")};
    s.scoring.status = QStringLiteral("waiting");
    return s;
}

GraphSetup scoringSlot()
{
    GraphSetup s = importing();
    s.state = QStringLiteral("scoring");
    s.reason = QStringLiteral("waiting_for_scoring_slot");
    s.sources = {source("imessage", "completed", 18240, {}, 75), source("whatsapp", "completed", 3105, {}, 95)};
    return s;
}

GraphSetup ready()
{
    GraphSetup s = scoringSlot();
    s.state = QStringLiteral("ready");
    s.reason.reset();
    s.duration_s = 230;
    s.scoring.status = QStringLiteral("completed");
    return s;
}

// A model brought into its state through its own reads; later reads stay unanswered.
std::unique_ptr<CanvasWorldModel> world(QList<std::optional<GraphSetup>> replies, bool ringsLoaded = false)
{
    auto pending = std::make_shared<QList<std::optional<GraphSetup>>>(replies);
    CanvasWorldModel::Hooks h = inertWorldHooks();
    h.fetchGraphSetup = [pending](CanvasWorldModel::GraphSetupCompletion done) {
        if (!pending->isEmpty())
            done(pending->takeFirst());
    };
    auto model = std::make_unique<CanvasWorldModel>(
        h, [] { return std::optional<AuthSessionSnapshot>{}; }, Clock::live());
    for (qsizetype i = 0; i < replies.size(); ++i) {
        model->refreshGraphSetup(true, kNow);
        QApplication::processEvents();
    }
    if (ringsLoaded)
        model->setScoredRingsLoaded(true);
    return model;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<std::unique_ptr<CanvasWorldModel>> worlds;
    const auto keep = [&](std::unique_ptr<CanvasWorldModel> model) -> CanvasWorldModel& {
        worlds.push_back(std::move(model));
        return *worlds.back();
    };
    CanvasWorldModel& none = keep(world({}));
    CanvasWorldModel& running = keep(world({importing()}));
    CanvasWorldModel& slot = keep(world({scoringSlot()}));
    CanvasWorldModel& awaiting = keep(world({ready()}));
    CanvasWorldModel& isReady = keep(world({ready()}, true));
    CanvasWorldModel& failed = keep(world({importing(), std::nullopt}));

    const auto view = [](CanvasWorldModel& model, bool nothingOn, bool compact) {
        return [&model, nothingOn, compact]() -> QWidget* {
            auto* v = new CanvasFirstRunView(
                model, 24, nothingOn, compact, [] {}, Scheduler::live(), Clock::live());
            if (!compact)
                v->setMinimumHeight(460);
            return v;
        };
    };
    const auto signedOut = [](CanvasWorldModel& model, SessionEnd end) {
        return [&model, end]() -> QWidget* {
            auto* v = new CanvasFirstRunView(
                model, 24, false, false, [] {}, Scheduler::live(), Clock::live());
            v->setSignedOut(end, [] {});
            v->setMinimumHeight(460);
            return v;
        };
    };
    const QList<Screen> screens{
        {QStringLiteral("first-run-importing"), 720, view(running, false, false)},
        {QStringLiteral("first-run-scoring-slot"), 720, view(slot, false, false)},
        {QStringLiteral("first-run-awaiting-rings"), 720, view(awaiting, false, false)},
        {QStringLiteral("first-run-ready-empty"), 720, view(isReady, false, false)},
        {QStringLiteral("first-run-read-failed"), 720, view(failed, false, false)},
        {QStringLiteral("first-run-checking"), 720, view(none, false, false)},
        {QStringLiteral("first-run-nothing-on"), 720, view(running, true, false)},
        {QStringLiteral("first-run-compact-importing"), 400, view(running, false, true)},
        {QStringLiteral("first-run-compact-read-failed"), 400, view(failed, false, true)},
        {QStringLiteral("first-run-compact-ready"), 400, view(isReady, false, true)},
        {QStringLiteral("first-run-signed-out"), 720, signedOut(none, SessionEnd::signedOut)},
        {QStringLiteral("first-run-session-refused"), 720, signedOut(none, SessionEnd::refused)},
        {QStringLiteral("first-run-session-unreadable"), 720, signedOut(none, SessionEnd::unreadable)},
        {QStringLiteral("first-run-sign-out-finished-link"), 720,
         signedOut(none, SessionEnd::signOutFinishedLinkInDoubt)},
    };
    return saveScreens(screensDirectory(QStringLiteral("canvas"), argc, argv), screens) == 0 ? 0 : 1;
}
