/*
 * Supplies JSON reply bodies and a wired set of services for tests of the facts page, with a
 * network that answers only when told to. A model built over FactsPageServices sends its requests
 * into the fake pipeline, where they wait until answer() picks one by path. Tests can therefore
 * look at the state between any two replies.
 */
#pragma once

#include "engine/EngineClient.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"

#include "FakeFlagSender.h"
#include "FakePipeline.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace orvane::test {

inline const QString kBeliefsPath = QStringLiteral("/api/v1/commerce/beliefs");
inline const QString kFactsPath = QStringLiteral("/api/v1/commerce/facts");
inline const QString kStaleFactsPath = QStringLiteral("/api/v1/commerce/facts?include_stale=true");

inline QJsonObject factJson(const QString& key, const QString& paraphrase = {})
{
    return {{"fact_key", key}, {"kind", "diet"}, {"paraphrase", paraphrase.isEmpty() ? "Fact " + key : paraphrase}};
}

inline QJsonObject factsReply(const QList<QJsonObject>& facts)
{
    QJsonArray list;
    for (const QJsonObject& fact : facts)
        list.append(fact);
    return {{"facts", list}};
}

// `count` facts keyed "f0", "f1", …
inline QJsonObject manyFacts(int count)
{
    QList<QJsonObject> facts;
    for (int i = 0; i < count; ++i)
        facts.append(factJson(QStringLiteral("f%1").arg(i)));
    return factsReply(facts);
}

inline QJsonObject beliefJson(const QString& key, const QString& category = QStringLiteral("taste"))
{
    return {{"belief_key", key}, {"category", category}, {"statement", "The owner likes " + key}};
}

// The single headline is there even when no beliefs are passed, so headline counts do not follow
// the belief count.
inline QJsonObject readyReply(const QList<QJsonObject>& beliefs)
{
    QJsonArray list;
    for (const QJsonObject& belief : beliefs)
        list.append(belief);
    return {{"ready", true},
            {"beliefs", list},
            {"headlines", QJsonArray{QJsonObject{{"rank", 1}, {"statement", "The owner runs a lot"}}}}};
}

inline const QJsonObject kNotReady{{"ready", false}};

// The facts page's collaborators: a client whose requests wait on a fake network, fact flags that are only
// recorded, and a vocabulary that counts its loads and never answers.
struct FactsPageServices {
    // Declaration order matters: the pipeline takes the engine, and the store takes the sender and
    // the bus, so those must be built earlier and destroyed later.
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    FakePipeline net{engine};
    NotificationBus bus;
    FakeFlagSender sender;
    FactFlagStore store{sender.send(), sender.accountReader(), bus};
    int vocabularyLoads = 0;
    FeedbackVocabularyStore vocabulary{[this](FeedbackVocabularyStore::Completion) { ++vocabularyLoads; }};

    FactsPageServices() { sender.setAccount(QStringLiteral("user-1")); }

    // Answers the oldest waiting GET of `target` and lets the reply apply.
    void answer(const QString& target, int status, const QJsonObject& body = {})
    {
        // A failed ASSERT leaves only this function, not the calling test, so later checks there
        // still run and may fail as a consequence.
        ASSERT_TRUE(net.answer("GET", target, status, body)) << "nothing waits on " << target.toStdString();
        FakePipeline::settle();
    }
    // Counts requests still unanswered, while sent() also includes those already answered.
    int waiting(const QString& target) const { return net.pending("GET", target); }
    int sent(const QString& target) const { return int(net.calls("GET", target).size()); }
    void postAuthChange() { bus.post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", true}}); }
};

} // namespace orvane::test
