/*
 * Checks the score card at two levels. The look tests call a pure function that turns a state and
 * a locale into a panel, texts, colours and a tooltip, so they need no window. The widget test
 * puts a card over a model whose requests stay open until the test answers them, and follows it
 * from hidden through loading, failure and retry to a score. The card redraws from a queued task,
 * so posted events must run between a model change and a check of the card.
 */
#include "canvas/NetworkScoreCard.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/NetworkScoreModel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"

#include "FakeClock.h"
#include "NetworkScoreFakes.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Panel = NetworkScoreCardLook::Panel;

// A fixed locale keeps the digit grouping in the expected texts independent of the machine's
// settings.
const QLocale kEnglishUS(QStringLiteral("en_US"));

NetworkScoreCardLook lookOf(std::optional<NetworkScoreResponse> score, bool loading, bool failed, bool unsupported,
                            const QLocale& locale = kEnglishUS)
{
    return networkScoreCardLook({std::move(score), loading, failed, unsupported}, locale);
}

// The first state that holds wins: not supported, a score, loading, failed.
TEST(NetworkScoreCardLook, PanelFollowsTheStateInOrder)
{
    struct Case {
        bool score;
        bool loading;
        bool failed;
        bool unsupported;
        Panel panel;
    };
    // The two first rows differ only in the score, so a held score cannot bring back a card that
    // is not supported. In {false, true, true, false} loading hides an earlier failure, as happens
    // during a retry.
    const Case cases[] = {
        {true, true, true, true, Panel::none},      {false, true, true, true, Panel::none},
        {true, true, true, false, Panel::score},    {true, false, false, false, Panel::score},
        {false, true, true, false, Panel::loading}, {false, false, true, false, Panel::failure},
        {false, false, false, false, Panel::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.score << c.loading << c.failed << c.unsupported);
        EXPECT_EQ(
            lookOf(c.score ? std::optional(sampleScore()) : std::nullopt, c.loading, c.failed, c.unsupported).panel,
            c.panel);
    }
}

TEST(NetworkScoreCardLook, ScorePanelTexts)
{
    struct Case {
        std::optional<qint64> delta;
        std::optional<QString> text;
        std::optional<OVColor> color;
    };
    // A zero change and an absent one look the same: neither a text nor a colour.
    const Case cases[] = {
        {3, QStringLiteral("+3 this week"), OVPalette::live()},
        {-2, QStringLiteral("-2 this week"), OVPalette::inkMuted()},
        {0, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        NetworkScoreResponse score = sampleScore(1000);
        score.weekly_delta = c.delta;
        const NetworkScoreCardLook look = lookOf(score, false, false, false);
        EXPECT_EQ(look.weeklyText, c.text);
        EXPECT_EQ(look.weeklyColor, c.color);
        EXPECT_EQ(look.scoreText, QStringLiteral("1,000"));
        // The sample's percentile is 87.4, and 100 - 87.4 = 12.6 is shown as 13.
        EXPECT_EQ(look.rankingText, QStringLiteral("Top 13% of Nembry users"));
        EXPECT_EQ(look.tooltip, QStringLiteral("Updated nightly from your own conversations and calls"));
    }
    // The score follows the locale it is given; the ranking line never groups.
    NetworkScoreResponse big = sampleScore(1234567);
    // Without a percentile, a cohort of 10 below the minimum of 1000 selects the "Ranking starts
    // at" line.
    big.percentile.reset();
    big.cohort_size = 10;
    big.min_cohort = 1000;
    EXPECT_EQ(lookOf(big, false, false, false, QLocale(QStringLiteral("de_DE"))).scoreText,
              QStringLiteral("1.234.567"));
    EXPECT_EQ(lookOf(big, false, false, false, QLocale::c()).scoreText, QStringLiteral("1234567"));
    EXPECT_EQ(lookOf(big, false, false, false).rankingText, QStringLiteral("Ranking starts at 1000 users"));
    // A failed refresh with a score held shows only in the tooltip; the score panel stays.
    EXPECT_EQ(lookOf(big, false, true, false).tooltip, QStringLiteral("Couldn't refresh · showing the last score"));
}

TEST(NetworkScoreCardLook, LoadingAndFailurePanels)
{
    const NetworkScoreCardLook loading = lookOf(std::nullopt, true, false, false);
    EXPECT_EQ(loading.message, QStringLiteral("Scoring your network…"));
    EXPECT_EQ(loading.retryTitle, std::nullopt);
    const NetworkScoreCardLook failure = lookOf(std::nullopt, false, true, false);
    EXPECT_EQ(failure.message, QStringLiteral("Score unavailable"));
    EXPECT_EQ(failure.retryTitle, QStringLiteral("Retry"));
}

// Offscreen: the card asks the model each time it comes on screen, Retry fetches again, and the panel
// hides while there is nothing to show.
TEST(NetworkScoreCardWidget, LoadsWhenShownAndRetries)
{
    // The declaration order matters: locals are destroyed in reverse, so the card goes before the
    // model it points to, and the model before the bus and the server its request refers to.
    ScriptedScoreRequest server;
    NotificationBus bus;
    NetworkScoreModel model(
        server.request(), std::make_shared<FakeClock>(), [] { return std::optional<AuthSessionSnapshot>(); }, bus);
    NetworkScoreCard card(&model, kEnglishUS);
    // The card redraws in a task of its own after the model's change.
    const auto redrawn = [] { QCoreApplication::sendPostedEvents(); };
    EXPECT_TRUE(card.panel()->isHidden());
    EXPECT_EQ(server.sent(), 0);

    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(server.sent(), 1);
    redrawn();
    EXPECT_EQ(card.look().panel, Panel::loading);
    EXPECT_TRUE(card.panel()->isVisible());

    // Answering takes the request out of the list, so the one sent by Retry is at index 0 again
    // below.
    server.answerError(0, EngineAPIError::serverError(503, "Unavailable", std::nullopt));
    redrawn();
    EXPECT_EQ(card.look().panel, Panel::failure);
    ASSERT_TRUE(card.retryButton()->isVisible());
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    // One answered request plus one pending makes 2; the click fetches directly, without a turn of
    // the event loop.
    EXPECT_EQ(server.sent(), 2);
    EXPECT_TRUE(model.loading());

    server.answer(0, sampleScore());
    redrawn();
    EXPECT_EQ(card.look().panel, Panel::score);
    EXPECT_FALSE(card.retryButton()->isVisible());
    EXPECT_EQ(card.panel()->toolTip(), QStringLiteral("Updated nightly from your own conversations and calls"));

    // Shown again with a score held: nothing to load. A 404 hides the panel but not the card.
    card.hide();
    card.show();
    EXPECT_EQ(server.sent(), 2);
    // Showing the card sends nothing now, so the test fetches itself to have a request to answer
    // with 404.
    model.fetch();
    server.answerError(0, EngineAPIError::notFound("Not found", std::nullopt));
    redrawn();
    EXPECT_TRUE(card.panel()->isHidden());
    EXPECT_TRUE(card.isVisible());
}

} // namespace
} // namespace orvane
