#pragma once

// A buyer window model over a signed-in client on a fake network (the purchase block fixture's), with its own
// prepare tracker, fake time, a recording analytics capture, recorded message drafts and purchase blocks that only
// record their calls.
//
//   makeSurface();
//   reachPrepare();                                  // intent made, executor status read, prepare sent
//   answerPrepare(prepareFixture("with_picks"));     // the window is ready with three picks

#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/PurchaseBlockFixture.h"
#include "support/buyer/BuyerFixtures.h"

#include "FakePurchaseBlock.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QPointer>

namespace orvane::testing {

inline const QString kExecutorStatusPath = QStringLiteral("/api/v1/commerce/executor/status");
inline const QString kPriceHistoryPath = QStringLiteral("/api/v1/commerce/price-history");
// The prepare fixture's three picks.
inline const QString kHearth = QStringLiteral("cand-kettle-hearth");
inline const QString kElectra = QStringLiteral("cand-kettle-electra");
inline const QString kNordic = QStringLiteral("cand-kettle-nordic");

// The intent "i1" as the from-suggestion call returns it.
inline QJsonObject intentReplyJson()
{
    return QJsonObject{{"intent", QJsonObject{{"id", "i1"},
                                              {"suggestion_id", "s1"},
                                              {"source_platform", "overlay"},
                                              {"product_query", "gooseneck kettle"},
                                              {"quantity", 1},
                                              {"status", "new"},
                                              {"confidence", 0.9},
                                              {"source_excerpt", "need a kettle for pour-over"}}}};
}

inline Suggestion suggestionS1()
{
    Suggestion suggestion;
    suggestion.id = QStringLiteral("s1");
    return suggestion;
}

// A prepare reply with no picks, nothing pending and nothing to say: the agent found nothing.
inline CommercePrepareResponse emptyPrepareReply()
{
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("pending"));
    reply.picksPending.reset();
    reply.purchaseSheet.clarificationQuestion.reset();
    return reply;
}

class BuyerSurfaceFixture : public PurchaseBlockFixture {
protected:
    struct Captured {
        QString event;
        AnalyticsProperties properties;
    };
    struct Draft {
        QString name;
        QString text;
        std::function<void(DraftOpened)> done;
    };

    std::unique_ptr<BuyerSurfaceModel> surface;
    QList<Captured> captured;
    QList<Draft> drafts;
    // Every purchase block the model had made, oldest first.
    QList<QPointer<FakePurchaseBlock>> blocks;

    void TearDown() override
    {
        surface.reset();
        PurchaseBlockFixture::TearDown();
    }

    BuyerSurfaceModel::Deps surfaceDeps()
    {
        BuyerSurfaceModel::Deps deps;
        deps.client = client.get();
        deps.tracker = &tracker;
        deps.scheduler = scheduler;
        deps.clock = clock;
        deps.capture = [this](const QString& event, const AnalyticsProperties& properties) {
            captured.append({event, properties});
        };
        deps.makeBlock = [this](const Suggestion&) -> std::unique_ptr<PurchaseBlockModel> {
            std::unique_ptr<FakePurchaseBlock> block = makeModel<FakePurchaseBlock>();
            blocks.append(block.get());
            return block;
        };
        deps.draftMessage = [this](const QString& name, const QString& text, std::function<void(DraftOpened)> done) {
            drafts.append({name, text, std::move(done)});
        };
        return deps;
    }

    BuyerSurfaceModel& makeSurface(std::optional<Suggestion> suggestion = suggestionS1(),
                                   const QString& query = QStringLiteral("gooseneck kettle"))
    {
        surface = std::make_unique<BuyerSurfaceModel>(query, std::move(suggestion), surfaceDeps());
        return *surface;
    }

    QList<Captured> events(const QString& event) const
    {
        QList<Captured> out;
        for (const Captured& c : captured) {
            if (c.event == event)
                out.append(c);
        }
        return out;
    }

    // One property of each `event` captured, in order.
    QStringList eventValues(const QString& event, const QString& key) const
    {
        QStringList values;
        for (const Captured& c : events(event))
            values << c.properties.value(key).toString();
        return values;
    }

    // Starts the model and answers its intent and executor status; the prepare call is then out.
    void reachPrepare(const QJsonObject& status = QJsonObject{{"enabled", true}})
    {
        surface->start();
        ASSERT_TRUE(net->answer("POST", kIntentPath, 200, intentReplyJson()));
        FakePipeline::settle();
        ASSERT_TRUE(net->answer("GET", kExecutorStatusPath, 200, status));
        FakePipeline::settle();
        ASSERT_EQ(net->pending("POST", kPreparePath), 1);
    }

    void answerPrepare(const CommercePrepareResponse& reply)
    {
        ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
        FakePipeline::settle();
    }

    // The model is ready with `reply` applied.
    void preparedWith(const CommercePrepareResponse& reply)
    {
        reachPrepare();
        answerPrepare(reply);
    }

    static QString detailPath(const QString& candidate)
    {
        return QStringLiteral("/api/v1/commerce/picks/") + candidate;
    }

    bool answerDetail(const QString& candidate, const QJsonObject& detail)
    {
        const bool answered = net->answer("GET", detailPath(candidate), 200, detail);
        FakePipeline::settle();
        return answered;
    }
};

} // namespace orvane::testing
