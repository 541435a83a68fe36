// The GUI-thread work of one card poll reply of 300 cards: decoding the bytes, the two session reads of the session
// check, publishing the list and writing the announced-id store. The store is the file-backed one and sees new ids
// every round, so each reply writes it (with announcements switched off, so the daily limit never stops the writes).
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "session/AuthSessionStore.h"
#include "session/ReplyDecoding.h"

#include "BenchMain.h"
#include "FakeClock.h"
#include "JwtBuilder.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr int kCards = 300;

// Member order matters: the defaults file lies inside home, and members are destroyed in reverse,
// so the client and the fixture's hold on the defaults go before the directory does.
struct Fixture {
    TempHome home;
    std::shared_ptr<Defaults> defaults = Defaults::file(home.filePath(QStringLiteral(".config/Orvane/defaults.json")));
    std::unique_ptr<EngineClient> client;
    qint64 round = 0;

    Fixture()
    {
        {
            // sessionHeld() needs a stored session, so one is written first, under the session
            // file's lock. The inner block ends the lock's life before the client is made. A
            // failure aborts, since no measurement would mean anything without the session.
            const auto store = AuthSessionStore::standard();
            auto lock = store.lockSessionFile();
            const QString token = JwtBuilder()
                                      .iss("https://auth.nembry.example")
                                      .sub("0f8fad5b-d9cb-469f-a165-70867728950e")
                                      .exp(2000000000)
                                      .token();
            if (!lock
                || !store.writeSnapshot(
                    {token, QStringLiteral("refresh"), QUuid::createUuid().toString(), QStringLiteral("1")}))
                std::abort();
        }
        defaults->setBool(QStringLiteral("askNotificationsEnabled"), false);
        // Starts from the live environment and replaces the clock, defaults, bundle identifier and
        // hooks. These must be set before the client is constructed from env.
        EngineClientEnvironment env = EngineClientEnvironment::live();
        env.clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
        env.defaults = [d = defaults] { return d; };
        env.bundleIdentifier = [] { return std::optional<QString>(); };
        env.hooks = {};
        client = std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, false, env);
    }

    // A reply of fresh cards, as the server sends it.
    template <class Card>
    QByteArray reply(const QString& prefix)
    {
        // Raised before the cards are made, so the first ask reply has ids "ask-1-0" to
        // "ask-1-299" and the second starts at "ask-2-0". Reusing a round number would repeat ids,
        // and the announced-id store would no longer see new ones. Group ids do repeat between
        // rounds.
        ++round;
        QJsonArray cards;
        for (int i = 0; i < kCards; ++i) {
            Card card;
            card.suggestionId = QStringLiteral("%1-%2-%3").arg(prefix).arg(round).arg(i);
            card.groupId = QStringLiteral("group-%1").arg(i);
            card.text = QStringLiteral("Something to buy, number %1 of this round").arg(i);
            cards.append(card.encode());
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("cards"), cards}}).toJson(QJsonDocument::Compact);
    }
};

// Reduces either card type to the id and text pairs that notifyNewCards takes. Both callers run it
// with the timer going, so this copying is part of the result.
template <class Card>
QList<EngineClient::CardText> texts(const QList<Card>& cards)
{
    QList<EngineClient::CardText> out;
    for (const Card& card : cards)
        out.append({card.suggestionId, card.text});
    return out;
}

// Loads the snapshot twice on purpose: keeping one and comparing it with itself would leave out
// half of the reading that is to be measured.
bool sessionHeld()
{
    return sameLocalSession(loadSessionSnapshot(), loadSessionSnapshot());
}

void BM_AskReply(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        // Made before the timer starts, so building and encoding 300 cards is not counted.
        const QByteArray bytes = f.reply<AskCard>(QStringLiteral("ask"));
        QElapsedTimer timer;
        timer.start();
        auto reply = ReplyDecoder<AskPollResponse>::decode(bytes);
        // apply() below takes the value that startPoll() returns, so the poll has to be started
        // first.
        const qint64 poll = f.client->askActions().startPoll();
        if (!reply || !sessionHeld())
            state.SkipWithError("reply not applied");
        // The published list is the one apply() returns, while the announcement goes over all
        // cards of the reply.
        const auto shown = f.client->askActions().apply(reply->cards, poll);
        f.client->setPendingAskCards(*shown);
        f.client->notifyNewCards(texts(reply->cards), EngineClient::kNotifiedAskIds);
        // With manual time the library uses only this figure, which leaves out the making of the
        // reply above.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_AskReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The same path as the ask reply but shorter: rack cards have no startPoll() and apply() step, so
// the decoded list is published as it is, and the ids are announced under a key of their own.
void BM_RackReply(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        const QByteArray bytes = f.reply<RackCard>(QStringLiteral("rack"));
        QElapsedTimer timer;
        timer.start();
        auto reply = ReplyDecoder<RackPollResponse>::decode(bytes);
        if (!reply || !sessionHeld())
            state.SkipWithError("reply not applied");
        f.client->setPendingRackCards(reply->cards);
        f.client->notifyNewCards(texts(reply->cards), EngineClient::kNotifiedRackIds);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RackReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // A core application is enough because no widget is created here.
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
