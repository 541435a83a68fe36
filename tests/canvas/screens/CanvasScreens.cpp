// Renders the canvas from the demo seed's people at a fixed time, light and dark, to build/screens/canvas (or the
// folder given): the whole window (canvas, canvas-first-run with nobody yet, canvas-palette searching, canvas-you on
// the You page, canvas-buy with text in the buy bar under the fading lens), a person's detail sheet (peer-detail,
// peer-detail-facts, peer-detail-end) and the rings field alone (field-plain, field-first-run, field-search,
// field-pinned and field-hover), the window with a seeded person pinned (canvas-pinned) and the right panel alone
// with its sources, readiness and message count (right-panel), and the window
// on its Facts page with the seed's beliefs (canvas-facts).

#include "EngineStore.h"
#include "Seed.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/field/FieldPainter.h"
#include "canvas/field/RingsField.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/peer/PeerDetailView.h"
#include "canvas/world/CanvasWorldModel.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "graph/GraphViewModel.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"

#include "BuildPaths.h"
#include "DemoSeed.h"
#include "DemoSeedBeliefs.h"
#include "FakeCanvasWindowModels.h"
#include "FakeClock.h"
#include "FakeFlagSender.h"
#include "FakeHttpServer.h"
#include "FakeMenuBarModels.h"
#include "FakeMessageComposer.h"
#include "FakePipeline.h"
#include "JwtBuilder.h"
#include "ScreenShots.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/CoChannelEdge.h"
#include "graph/OAuthHealth.h"
#include "graph/PeerMonthlyResponse.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <functional>

using namespace orvane;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
const QSize kSize(1100, 720);
constexpr double kLensBand = 64;

// The demo account's people, one merged record each, as seeded at kNow, and the person context of the sheet's person.
struct Seeded {
    QList<Relationship> people;
    std::optional<PersonContextResponse> context;
    std::optional<PeerMonthlyResponse> history;
};

const QString kSheetPerson = QStringLiteral("peer-001");

std::optional<Seeded> seeded()
{
    const QString seedPath = buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");
    QFile file(seedPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonArray accounts =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray();
    QTemporaryDir dir;
    auto store = engine::EngineStore::open(dir.filePath(QStringLiteral("engine.sqlite")));
    if (!store || !engine::loadSeed(**store, seedPath, kNow.toSecsSinceEpoch()))
        return std::nullopt;
    for (const QJsonValue& account : accounts) {
        const QString user = account.toObject().value(QStringLiteral("user_id")).toString().toLower();
        const auto rows = (*store)->relationships(user);
        if (!rows || rows->isEmpty())
            continue;
        Seeded out;
        QList<Relationship> people;
        for (const QJsonValue& row : *rows) {
            if (auto decoded = Relationship::decode(row))
                people << *decoded;
        }
        out.people = Relationship::aggregatedByPerson(people);
        if (const auto record = (*store)->personContext(user, kSheetPerson); record && *record) {
            if (auto decoded = PersonContextResponse::decode(**record))
                out.context = *decoded;
        }
        // Twelve months ending with the seeding month, each named by its first day.
        PeerMonthlyResponse history;
        for (int back = 11; back >= 0; --back)
            history.months << kNow.date().addMonths(-back).toString(QStringLiteral("yyyy-MM-01"));
        if (const auto points = (*store)->peopleRecords(user, QStringLiteral("monthly:") + kSheetPerson)) {
            for (const QJsonObject& record : *points) {
                if (auto decoded = PeerMonthlyPoint::decode(record))
                    history.points << *decoded;
            }
        }
        out.history = history;
        return out;
    }
    return std::nullopt;
}

enum class SheetScroll { top, summary, recommends, facts, end };

// The expertise store as a user sees it after flagging the first item with a note.
class ShownExpertiseFlags : public ExpertiseFlags {
public:
    std::optional<ExpertiseFlagReason> flaggedReason(const ExpertiseItem& item) const override
    {
        return item.id == QStringLiteral("exp-001-1") ? std::optional(ExpertiseFlagReason::stale) : std::nullopt;
    }
    std::optional<QString> flaggedNote(const ExpertiseItem& item) const override
    {
        return item.id == QStringLiteral("exp-001-1") ? std::optional(QStringLiteral("She stopped climbing last year"))
                                                      : std::nullopt;
    }
    bool isRefused(const ExpertiseItem&) const override { return false; }
    void flag(const ExpertiseItem&, ExpertiseFlagReason, const std::optional<QString>&) override {}
};

// The recommendation store as a user sees it after flagging the second recommendation as made up.
class ShownRecommendationFlags : public RecommendationFlags {
public:
    std::optional<RecommendationFlagReason> flaggedReason(const RecommendItem& item) const override
    {
        return item.id == QStringLiteral("rec-001-2") ? std::optional(RecommendationFlagReason::madeUp) : std::nullopt;
    }
    std::optional<QString> flaggedNote(const RecommendItem&) const override { return std::nullopt; }
    bool isRefused(const RecommendItem&) const override { return false; }
    void flag(const RecommendItem&, RecommendationFlagReason, const std::optional<QString>&) override {}
};

// The detail sheet of the seeded person with the full context, as it stands once both replies are in; at the top,
// scrolled to its summaries, recommendations, facts or last cards. `frozen`: the person went dormant before any
// snapshot was taken.
QPixmap renderSheet(const Seeded& seed, SheetScroll scrolled, bool frozen = false, qsizetype recommendations = 0,
                    bool typingTier = false)
{
    const auto found = std::find_if(seed.people.begin(), seed.people.end(),
                                    [](const Relationship& r) { return r.peer_id == kSheetPerson; });
    if (found == seed.people.end())
        return {};
    Relationship person = *found;
    // The summaries' ages, which the seed leaves out.
    person.recent_generated_at = kNow.addDays(-2).toString(Qt::ISODate);
    person.essence_generated_at = kNow.addDays(-19).toString(Qt::ISODate);
    if (frozen) {
        person.recent_frozen_at = kNow.addDays(-40).toString(Qt::ISODate);
        person.summary_recent.reset();
    }
    // A vocabulary that never answers, with a note limit as the service sends it.
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    FeedbackVocabularies limits;
    limits.note_max_length = 280;
    limits.person_tier = QStringList{"too_close", "too_far", "dont_know_them", "other"};
    limits.person_summary = QStringList{"recent_not_them",  "recent_stale",  "recent_made_up",  "recent_other",
                                        "essence_not_them", "essence_stale", "essence_made_up", "essence_other"};
    vocabulary.apply(limits);
    ShownExpertiseFlags expertiseFlags;
    ShownRecommendationFlags recommendationFlags;
    PeerDetailView::Services services{nullptr, std::make_shared<FakeClock>(kNow)};
    services.vocabulary = &vocabulary;
    services.expertiseFlags = &expertiseFlags;
    services.recommendationFlags = &recommendationFlags;
    std::optional<PersonContextResponse> context = seed.context;
    // More recommendations than the card lists at first.
    for (qsizetype i = 0; context && i < recommendations; ++i) {
        RecommendItem more;
        more.id = QStringLiteral("rec-more-%1").arg(i);
        more.item = QStringLiteral("Trail guide volume %1").arg(i + 1);
        context->recommends = context->recommends.value_or(QList<RecommendItem>{}) << more;
    }
    PeerDetailView sheet(
        person, typingTier, [] {}, context, false, !context, false, services);
    sheet.applyHistory(seed.history);
    sheet.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto* scroll = sheet.findChild<QScrollArea*>(QStringLiteral("peerDetail.scroll"));
    const auto scrollTo = [&](PeerDetailCard card) {
        if (const QWidget* w = sheet.findChild<QWidget*>(peerDetailCardName(card)))
            scroll->verticalScrollBar()->setValue(w->y() - 16);
    };
    if (scrolled == SheetScroll::end)
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    else if (scrolled == SheetScroll::facts)
        scrollTo(PeerDetailCard::facts);
    else if (scrolled == SheetScroll::summary)
        scrollTo(PeerDetailCard::summary);
    else if (scrolled == SheetScroll::recommends)
        scrollTo(PeerDetailCard::recommends);
    QApplication::processEvents();
    return sheet.grab();
}

struct Shot {
    QString name;
    std::function<void(FieldInputs&, FieldState&)> setUp;
};

// Settles the field over two seconds of frames, then paints the last one in the current appearance.
QPixmap render(const QList<Relationship>& people, const Shot& shot)
{
    FieldInputs inputs;
    inputs.setRelationships(people);
    inputs.bottomInset = kLensBand;
    const Appearance appearance = currentAppearance();
    inputs.colorScheme = colorSchemeOf(appearance);
    FieldState state;
    state.motion.sync(people);
    shot.setUp(inputs, state);

    const FontTextMeasurer measurer;
    FieldFrame frame;
    for (int i = 0; i <= 120; ++i)
        frame = drawField(inputs, state, kNow.addMSecs(i * 1000 / 60), QSizeF(kSize), measurer);
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    FieldPainter().paint(painter, frame, appearance);
    painter.end();
    return QPixmap::fromImage(image);
}

// The `skip`-th shown person on `ring`, for the pin, its neighbours and the hover.
QString onRing(const QList<Relationship>& people, int ring, int skip)
{
    QStringList found;
    for (const Relationship& r : people) {
        if (RingsMotionState::ringOf(r) == ring && !r.user_hidden)
            found << r.peer_id;
    }
    return found.value(skip);
}

// The canvas window at its ideal size with `people` and the seed's score; set-up ready only with people. `setUp`
// writes the canvas state before the window is made. With `expertise`, the window's engine answers the You page's
// load with it, in a throwaway home.
QPixmap renderWindow(const QList<Relationship>& people, const std::function<void(CanvasState&)>& setUp = {},
                     const std::optional<QJsonObject>& expertise = std::nullopt,
                     const std::function<void(CanvasWindowView&)>& act = {}, qint64 rowsSkipped = 0)
{
    std::optional<TempHome> home;
    if (expertise)
        home.emplace();
    FakeCanvasWindowModels models;
    std::optional<FakePipeline> net;
    if (expertise)
        net.emplace(models.engine);
    if (setUp)
        setUp(models.state);
    models.clock->setNow(kNow);
    models.graph.answer = people;
    models.graph.answerSkipped = rowsSkipped;
    models.scoreAnswer = demoSeedNetworkScore();
    if (!people.isEmpty())
        models.makeReady();
    CanvasWindowView view(models.models());
    view.resize(1280, 780);
    view.show();
    // The reply, the render it queues and the score card's own refresh.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    if (net && net->answer("GET", QStringLiteral("/api/v1/user/expertise"), 200, *expertise)) {
        for (int i = 0; i < 12; ++i)
            QApplication::processEvents();
    }
    if (act) {
        act(view);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }
    return view.grab();
}

// The window on its Facts page, which loads as it comes on screen: the seed's beliefs and older rules.
QPixmap renderFactsWindow(const QList<Relationship>& people, const DemoSeedBeliefReplies& replies)
{
    TempHome home;
    FakeCanvasWindowModels models;
    models.state.showFacts();
    models.clock->setNow(kNow);
    models.graph.answer = people;
    models.scoreAnswer = demoSeedNetworkScore();
    models.makeReady();
    FakePipeline net(models.engine);
    CanvasWindowView view(models.models());
    view.resize(1280, 780);
    view.show();
    QApplication::processEvents();
    net.answer("GET", QStringLiteral("/api/v1/commerce/beliefs"), 200, replies.beliefs);
    FakePipeline::settle();
    net.answer("GET", QStringLiteral("/api/v1/commerce/facts"), 200, replies.facts);
    FakePipeline::settle();
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        view.grab();
    }
    return view.grab();
}

// Seven people seen with `pinned` in group channels, on rings 1 to 3.
CoChannelNeighborMap neighborsOf(const QList<Relationship>& people, const QString& pinned)
{
    QList<CoChannelEdge> edges;
    for (int i = 0; i < 7; ++i)
        edges << CoChannelEdge{pinned, onRing(people, 1 + i % 3, 1 + i / 3), 8 - i};
    return GraphViewModel::neighborMap(edges);
}

// The right panel as the window hands it its inputs, with `pinned` pinned and known for the seeded context's
// expertise, the seed's going-quiet pick, a health reply, a ready set-up and the service's message count; with
// `serversSilent`, after the servers stopped answering.
QPixmap renderPanel(const Seeded& seed, const QString& pinned, bool draftApps = true, bool serversSilent = false)
{
    // This desktop's draft apps: KDE Connect and a mail app, or none at all.
    FakeMessageComposer::Installed composer;
    composer.fake->textingHandler = draftApps;
    composer.fake->mailHandler = draftApps;
    FakeHttpServer server;
    server.setHandler("GET", "/status", [](const auto&) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"version", "2.3.1"}, {"message_count", 48213}});
    });
    FakeMenuBarModels engineModels(kNow, server.baseURL(), true);
    EngineClient& engine = *engineModels.engine;
    engine.fetchStatus();
    waitUntil([&] { return engine.status().has_value(); });

    auto clock = std::make_shared<FakeClock>(kNow);
    const auto stamp = [](qint64 minutesAgo) { return kNow.addSecs(-60 * minutesAgo).toString(Qt::ISODate); };
    OAuthHealth health;
    // The local demo's sources: the Gmail account that synced, a second one that has not yet, Slack paused.
    for (const auto& [key, connected, minutes] :
         {std::tuple{"gmail:demo@nembry.test", true, 32}, std::tuple{"gmail:receipts.and.orders@example.com", true, 0},
          std::tuple{"slack", false, 0}}) {
        SourceHealth h;
        h.source = QString::fromLatin1(key);
        h.connected = connected;
        h.messages_count = minutes > 0 || !connected ? 1200 : 0;
        if (minutes > 0)
            h.ingestion_state_last_synced_at = stamp(minutes);
        health.sources << h;
    }
    GraphSetup setup;
    setup.state = QStringLiteral("ready");
    setup.scoring.status = QStringLiteral("completed");
    setup.duration_s = 125;
    CanvasWorldModel::Hooks hooks;
    hooks.fetchGraphSetup = [setup](CanvasWorldModel::GraphSetupCompletion done) { done(setup); };
    hooks.currentAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    hooks.onGraphReady = [] {};
    hooks.graphRequest = [] { return qint64(1); };
    hooks.advanceSetup = [] {};
    hooks.fetchHealth = [health](CanvasWorldModel::HealthCompletion done) { done(health); };
    hooks.fetchStatus = [] {};
    CanvasWorldModel world(
        hooks,
        [] {
            return std::optional(AuthSessionSnapshot{JwtBuilder().sub("user-1").token(), "r", "s", "1"});
        },
        clock);
    world.refreshGraphSetup(true, kNow);
    QApplication::processEvents();
    world.setScoredRingsLoaded(true);

    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    NotificationBus bus;
    FakeFlagSender sender;
    AccuracyFlagStore tierFlags(sender.send(), sender.accountReader(), bus);
    CanvasRightPanel panel({clock, QLocale(QLocale::English, QLocale::UnitedStates), &tierFlags, &vocabulary});

    RightPanelInputs in;
    in.relationships = seed.people;
    for (const Relationship& r : seed.people) {
        in.byID.insert(r.peer_id, r);
        if (r.peer_id == pinned && seed.context)
            in.byID[r.peer_id].expertise = seed.context->expertise;
    }
    in.goingQuiet = LensClassifier::goingQuietCandidate(seed.people, pinned, {}, kNow);
    in.pinnedPersonId = pinned;
    in.coChannelNeighbors = neighborsOf(seed.people, pinned);
    in.world = &world;
    in.engine = &engine;
    in.serversSilent = serversSilent;
    in.onPin = [](const std::optional<QString>&) {};
    in.onOpenProfile = [](const Relationship&) {};
    in.onFind = [] {};
    in.onDismissQuiet = [](const Relationship&) {};
    panel.setInputs(std::move(in));
    panel.resize(panel.width(), 900);
    panel.show();
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    return panel.grab();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto seed = seeded();
    if (!seed || !seed->context) {
        std::fprintf(stderr, "screens: the demo seed has no relationships or no context for %s\n",
                     qPrintable(kSheetPerson));
        return 1;
    }
    const QList<Relationship>* people = &seed->people;
    const QString pinned = onRing(*people, 1, 0);
    const QString hovered = onRing(*people, 3, 2);

    const QList<Shot> shots{
        {QStringLiteral("field-plain"), [](FieldInputs&, FieldState&) {}},
        {QStringLiteral("field-first-run"), [](FieldInputs& inputs, FieldState&) { inputs.firstRun = true; }},
        {QStringLiteral("field-search"),
         [&](FieldInputs& inputs, FieldState&) {
             inputs.paletteOpen = true;
             inputs.highlightQuery = QStringLiteral("an");
             inputs.highlightedIds = matchingPeople(inputs.highlightQuery, *people);
         }},
        {QStringLiteral("field-pinned"),
         [&](FieldInputs& inputs, FieldState&) {
             inputs.pinnedId = pinned;
             inputs.coChannelNeighbors = neighborsOf(*people, pinned);
         }},
        {QStringLiteral("field-hover"),
         [&](FieldInputs& inputs, FieldState& state) {
             inputs.lens = CanvasLens::fading;
             state.motion.hoverID = hovered;
         }},
    };

    const QString outDir = screensDirectory(QStringLiteral("canvas"), argc, argv);
    int failures = saveInAppearances(outDir, QStringLiteral("canvas"), lightAndDarkAppearances(),
                                     [&] { return renderWindow(*people); });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-pinned"), lightAndDarkAppearances(), [&] {
        return renderWindow(*people, [](CanvasState& state) { state.setPinnedPersonId(kSheetPerson); });
    });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-purchases"), lightAndDarkAppearances(), [&] {
        return renderWindow(*people, [](CanvasState& state) { state.openPurchases(); });
    });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-you"), lightAndDarkAppearances(), [&] {
        return renderWindow(
            *people, [](CanvasState& state) { state.showYou(); }, demoSeedExpertise(kNow.addSecs(-3 * 3600)));
    });
    failures += saveInAppearances(outDir, QStringLiteral("right-panel"), lightAndDarkAppearances(),
                                  [&] { return renderPanel(*seed, kSheetPerson); });
    failures += saveInAppearances(outDir, QStringLiteral("right-panel-no-draft-apps"), lightAndDarkAppearances(),
                                  [&] { return renderPanel(*seed, kSheetPerson, false); });
    failures += saveInAppearances(outDir, QStringLiteral("right-panel-servers-silent"), lightAndDarkAppearances(),
                                  [&] { return renderPanel(*seed, kSheetPerson, true, true); });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-first-run"), lightAndDarkAppearances(),
                                  [] { return renderWindow({}); });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-palette"), lightAndDarkAppearances(), [&] {
        return renderWindow(*people, [](CanvasState& state) {
            state.setSearchQuery(QStringLiteral("an"));
            state.setPaletteOpen(true);
        });
    });
    // A megabyte pasted into the palette: the field keeps it and the palette says the limit.
    failures += saveInAppearances(outDir, QStringLiteral("canvas-palette-too-long"), lightAndDarkAppearances(), [&] {
        return renderWindow(*people, [](CanvasState& state) {
            state.setSearchQuery(QString(1'048'576, u'a'));
            state.setPaletteOpen(true);
        });
    });
    // A network past what is kept: the demo's people and 30,000 more far out. The rings draw the closest they can show
    // apart, the count and the palette say of how many the closest were kept.
    QList<Relationship> crowd = *people;
    for (int i = 0; crowd.size() < 30'000 + people->size(); ++i) {
        Relationship far;
        far.peer_id = QStringLiteral("far-%1").arg(i);
        far.display_name = QStringLiteral("Acquaintance %1").arg(i);
        far.channel = QStringLiteral("gmail");
        far.tier = 5;
        far.context = i % 3 ? QStringLiteral("professional") : QStringLiteral("personal");
        far.lifetime_score = 0.001;
        far.last_interaction_ts = kNow.addDays(-(i % 700)).toString(Qt::ISODate);
        crowd.append(far);
    }
    // So many are folded and compared off the GUI thread: the shot waits for them.
    const auto shown = [](CanvasWindowView& view) { waitUntil([&] { return !view.aggregated().isEmpty(); }); };
    failures += saveInAppearances(outDir, QStringLiteral("canvas-past-the-bound"), lightAndDarkAppearances(),
                                  [&] { return renderWindow(crowd, {}, std::nullopt, shown); });
    // Entries of the answer that couldn't be read are said after the count, beside the closest kept and alone.
    failures += saveInAppearances(outDir, QStringLiteral("canvas-past-the-bound-entries-unread"),
                                  lightAndDarkAppearances(),
                                  [&] { return renderWindow(crowd, {}, std::nullopt, shown, 12); });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-entry-unread"), lightAndDarkAppearances(),
                                  [&] { return renderWindow(*people, {}, std::nullopt, {}, 1); });
    failures += saveInAppearances(
        outDir, QStringLiteral("canvas-entries-unread-fading"), lightAndDarkAppearances(), [&] {
            return renderWindow(
                *people, [](CanvasState& state) { state.setLens(CanvasLens::fading); }, std::nullopt, {}, 2'481);
        });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-palette-past-the-bound"), lightAndDarkAppearances(),
                                  [&] {
                                      return renderWindow(
                                          crowd,
                                          [](CanvasState& state) {
                                              state.setSearchQuery(QStringLiteral("zebra"));
                                              state.setPaletteOpen(true);
                                          },
                                          std::nullopt, shown);
                                  });
    failures += saveInAppearances(outDir, QStringLiteral("canvas-buy"), lightAndDarkAppearances(), [&] {
        return renderWindow(*people, [](CanvasState& state) {
            state.setBuyQuery(QStringLiteral("oat milk"));
            state.setLens(CanvasLens::fading);
        });
    });
    // A pasted search far over the limit: the bar keeps it whole and the sentence under it says why Return did nothing.
    failures += saveInAppearances(outDir, QStringLiteral("canvas-buy-too-long"), lightAndDarkAppearances(), [&] {
        return renderWindow(
            *people,
            [](CanvasState& state) {
                QString pasted;
                while (pasted.size() < 100000)
                    pasted += QStringLiteral("usb c charger 65 watt ");
                state.setBuyQuery(pasted);
            },
            std::nullopt, [](CanvasWindowView& view) { view.buyBarSlot()->submit(); });
    });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::top); });
    // Opened from the person menu's "Type your own…": the ring check waits on its note field.
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-ring-note"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::top, false, 0, true); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-summary"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::summary); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-frozen"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::summary, true); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-recommends"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::recommends); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-recommends-many"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::recommends, false, 9); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-facts"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::facts); });
    failures += saveInAppearances(outDir, QStringLiteral("peer-detail-end"), lightAndDarkAppearances(),
                                  [&] { return renderSheet(*seed, SheetScroll::end); });
    const auto beliefReplies = demoSeedBeliefReplies(kNow);
    if (!beliefReplies) {
        std::fprintf(stderr, "screens: the demo seed's beliefs could not be read\n");
        return 1;
    }
    failures += saveInAppearances(outDir, QStringLiteral("canvas-facts"), lightAndDarkAppearances(),
                                  [&] { return renderFactsWindow(*people, *beliefReplies); });
    for (const Shot& shot : shots)
        failures += saveInAppearances(outDir, shot.name, lightAndDarkAppearances(),
                                      [&] { return render(*people, shot); });
    return failures == 0 ? 0 : 1;
}
