// Renders the graph views, light and dark, to build/screens/graph (or the folder given).

#include "BuildPaths.h"
#include "DemoSeed.h"
#include "canvas/NameTextLabel.h"
#include "canvas/NetworkScoreCard.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/NetworkScoreModel.h"
#include "graph/Relationship.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace orvane;

namespace {

// A model left in one state by answering its fetches as the service would: each answer in turn, then
// the last one again (the card fetches when it is shown without a score). No answers: a fetch in flight.
class ScriptedModel {
public:
    // Runs one fetch per answer, so the model has reached its final state before a card sees it.
    // The callback captures `this`, so the object must stay where it was built.
    explicit ScriptedModel(QList<RequestOutcome<NetworkScoreResponse>> answers)
        : m_answers(std::move(answers))
        , m_model(
              [this](NetworkScoreModel::Completion completion) {
                  // Returning without calling the completion is what keeps the fetch in flight for
                  // the loading picture.
                  if (m_answers.isEmpty())
                      return;
                  // The last answer is never taken out, so later fetches get it again. With
                  // {steady, failure} the first fetch gets the score, and the second and all later
                  // ones get the failure.
                  completion(m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first());
              },
              Clock::live(), [] { return std::optional<AuthSessionSnapshot>(); }, m_bus)
    {
        // An empty list still needs one fetch, or the model would stay untouched instead of
        // loading.
        const qsizetype fetches = std::max<qsizetype>(1, m_answers.size());
        for (qsizetype i = 0; i < fetches; ++i) {
            m_model.fetch();
            // Delivers the events posted so far before the next fetch begins, so queued work from
            // one answer is not left to mix with the next.
            QCoreApplication::sendPostedEvents();
        }
    }
    NetworkScoreModel* model() { return &m_model; }

private:
    // The order of these members matters: the model is given the bus and reads the answers through
    // its callback, so both must be built before it and destroyed after it.
    NotificationBus m_bus;
    QList<RequestOutcome<NetworkScoreResponse>> m_answers;
    NetworkScoreModel m_model;
};

// Stacks ten labels, five names at two sizes: a plain name, none, a blank one, one with outer
// spaces and one with markup. The page owns its labels, and the caller takes the page.
QWidget* nameTexts()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::optional<QString> names[] = {
        QStringLiteral("Ada Lovelace"),
        std::nullopt,
        QStringLiteral("  "),
        QStringLiteral(" ada@example.com "),
        QStringLiteral("<b>ada</b>@example.com"),
    };
    for (const qreal size : {13.0, 20.0}) {
        for (const auto& name : names) {
            Relationship r;
            r.display_name = name;
            auto* label = new OVLabel(QString(), OVFonts::sans(size), OVPalette::ink(), page);
            showNameText(*label, r.nameText());
            layout->addWidget(label);
        }
    }
    return page;
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt picks its platform while QApplication is constructed, so the variable must be set before
    // that. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const auto seeded = demoSeedNetworkScore();
    if (!seeded) {
        std::fprintf(stderr, "screens: the demo seed has no network score\n");
        return 1;
    }
    // The variants are copies of the seed with a few fields changed, so the pictures differ only
    // in what those fields affect.
    NetworkScoreResponse falling = *seeded;
    falling.weekly_delta = -2;
    falling.percentile.reset();
    falling.cohort_size = 120;
    NetworkScoreResponse steady = *seeded;
    steady.weekly_delta = 0;
    steady.percentile = 49.9;

    const RequestOutcome<NetworkScoreResponse> failure = std::unexpected(RequestError(EngineAPIError::timeout()));
    ScriptedModel score({*seeded});
    ScriptedModel fallingScore({falling});
    // A score followed by a failure leaves the model with an old score and a failed refresh, which
    // is the stale picture.
    ScriptedModel steadyScore({steady, failure});
    ScriptedModel loading({});
    ScriptedModel failed({failure});

    const QLocale english(QStringLiteral("en_US"));
    const auto card = [&](ScriptedModel& m) {
        // Cards are built later, when the screens are saved, so the models are held by reference
        // and must outlive saveScreens().
        return [&m, english] { return new NetworkScoreCard(m.model(), english); };
    };
    const QList<Screen> screens{
        {QStringLiteral("network-score"), 420, card(score)},
        {QStringLiteral("network-score-falling"), 420, card(fallingScore)},
        {QStringLiteral("network-score-stale"), 420, card(steadyScore)},
        {QStringLiteral("network-score-loading"), 420, card(loading)},
        {QStringLiteral("network-score-failure"), 420, card(failed)},
        {QStringLiteral("name-text"), 360, nameTexts},
    };
    return saveScreens(screensDirectory(QStringLiteral("graph"), argc, argv), screens) == 0 ? 0 : 1;
}
