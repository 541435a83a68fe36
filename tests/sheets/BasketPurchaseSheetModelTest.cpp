/*
 * Drives the basket model from finding its lines to opening carts or texting links, with the
 * network, the session and the text sender under the test's control. A line goes through an intent
 * and then a prepare request. An action then starts link runs for ready lines that have none, asks
 * for the links of those runs, and opens or texts the result. Replies are given by hand and
 * followed by a settle, so the next request is out before the test goes on. Tests step in between
 * to remove lines, change accounts or let go of the model.
 */
#include "sheets/BasketPurchaseSheetModel.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "SheetFixture.h"
#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QJsonArray>

namespace orvane::testing {
namespace {

using BasketPresentation::LineStatus;

const QString kLinksPath = QStringLiteral("/api/v1/commerce/baskets/links");
const QString kTail = QStringLiteral(" to your phone. Each works once, for 24 hours.");

QString intentPath(const QString& id)
{
    return QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + id;
}

QString preparePath(const QString& intentID)
{
    return QStringLiteral("/api/v1/commerce/intents/") + intentID + QStringLiteral("/prepare");
}

// url is what opening a cart uses and goLink is what a text carries. Either may be unset, which is
// how a test makes a link unusable for one of the two actions.
CommerceBasketLink cart(const QStringList& runs, std::optional<QString> url, std::optional<QString> disclosure = {},
                        std::optional<QString> goLink = {})
{
    CommerceBasketLink l;
    l.merchantName = QStringLiteral("Shop");
    l.merchantDomain = QStringLiteral("shop.test");
    l.runIds = runs;
    l.openUrl = std::move(url);
    l.affiliateDisclosure = std::move(disclosure);
    l.goLink = std::move(goLink);
    return l;
}

// Keeps a text and its completion unanswered, so the test decides when and how each send ends.
struct SendCall {
    QString text;
    QString handle;
    PurchaseLinkDelivery::SendCompletion completion;
};

class BasketModel : public SheetFixture {
protected:
    std::shared_ptr<BasketPurchaseSheetModel> basket;
    QStringList removed;
    QList<SendCall> sends;
    // This flag and the handle are read by the dependencies at each call, so a test can change
    // them on a living basket.
    bool texting = true;
    QString handle = QStringLiteral("+1 555 0100");
    int closes = 0;

    BasketPurchaseSheetModel::Dependencies deps()
    {
        BasketPurchaseSheetModel::Dependencies d;
        d.client = client.get();
        d.makeSheet = [this](const Suggestion& s) { return makeSheet(s.id); };
        d.signedInAccount = [] { return currentSessionAccount(); };
        // Texting is tied to kUser, so signing in as someone else turns it off without touching
        // the flag.
        d.textingEnabled = [this](const std::optional<QString>& account) { return texting && account == kUser; };
        d.textingHandle = [this](const std::optional<QString>&) { return handle; };
        d.send = [this](const QString& text, const QString& to, PurchaseLinkDelivery::SendCompletion done) {
            sends.append({text, to, std::move(done)});
        };
        return d;
    }

    void make(const QStringList& ids)
    {
        QList<BasketItem> items;
        for (const QString& id : ids) {
            Suggestion s;
            s.id = id;
            // Removing a line calls this back, and the log shows which cards would have been
            // dismissed and in what order.
            items.append({s, [this, id] { removed << id; }});
        }
        basket = BasketPurchaseSheetModel::make(items, QStringLiteral("2 things on your list"), deps());
        basket->setOnClose([this] { ++closes; });
    }

    void answerIntent(const QString& id, bool ok = true)
    {
        CommerceIntentResponse r;
        r.intent = intentRecord();
        // The line's own ID goes into the intent ID, so each line gets its own prepare path: s1 is
        // prepared at the path of i-s1.
        r.intent.id = QStringLiteral("i-") + id;
        EXPECT_TRUE(ok ? net->answer("POST", intentPath(id), 200, r.encode())
                       : net->answer("POST", intentPath(id), 500, QJsonObject{}));
        FakePipeline::settle();
    }

    void answerPrepare(const QString& id, const QString& product = QStringLiteral("Mug"))
    {
        CommercePrepareResponse r = preparedReply();
        r.intent.id = QStringLiteral("i-") + id;
        r.purchaseSheet.productName = product;
        EXPECT_TRUE(net->answer("POST", preparePath(r.intent.id), 200, r.encode()));
        FakePipeline::settle();
    }

    // Both lines found and ready.
    void readyBasket(const QStringList& ids = {"s1", "s2"})
    {
        make(ids);
        basket->findItems();
        for (const QString& id : ids) {
            answerIntent(id);
            answerPrepare(id, QStringLiteral("Item ") + id);
        }
    }

    QList<LineStatus> statuses() const
    {
        QList<LineStatus> out;
        for (const auto& line : basket->lines())
            out << line->status();
        return out;
    }

    void answerLinks(const QList<CommerceBasketLink>& links)
    {
        CommerceBasketLinksResponse r;
        r.links = links;
        EXPECT_TRUE(net->answer("POST", kLinksPath, 200, r.encode()));
        FakePipeline::settle();
    }

    // Answers every waiting run start, in order, with runs r1, r2, ….
    void answerRuns()
    {
        while (net->pending("POST", kRunsPath) > 0)
            answerRun();
    }

    // Reports the send `i`; the next one may be queued while it reports.
    void report(qsizetype i, bool succeeded)
    {
        // The completion is copied out first. Calling it may append the next send to the list,
        // which can move or free the element being called.
        const auto done = sends.at(i).completion;
        done(succeeded ? 0 : -1, succeeded);
    }

    QString message() const { return basket->message().value_or(QStringLiteral("<none>")); }
};

TEST_F(BasketModel, FindingEachLineOnItsOwnReplies)
{
    make({"s1", "s2", "s3"});
    int changes = 0;
    QObject::connect(basket.get(), &BasketPurchaseSheetModel::changed, [&] { ++changes; });
    basket->findItems();
    EXPECT_EQ(net->calls().size(), 3) << "all asked at once";
    EXPECT_EQ(BasketPresentation::summary(statuses()), QStringLiteral("Finding each item…"));

    // The replies come back to front and one fails, to show that a line's status depends on its
    // own requests and not on its neighbours'.
    answerIntent("s3", false);
    answerIntent("s2");
    answerPrepare("s2");
    EXPECT_EQ(statuses(), (QList<LineStatus>{LineStatus::loading, LineStatus::ready, LineStatus::unavailable}));
    EXPECT_GT(changes, 0) << "line changes reach the basket";
    answerIntent("s1");
    answerPrepare("s1");
    EXPECT_EQ(BasketPresentation::summary(statuses()), QStringLiteral("2 ready · 1 not found"));
    EXPECT_EQ(basket->readyLines().size(), 2);

    // A new choice for a line turns it back to loading.
    basket->lines().first()->sheet->setIsRefreshingSelection(true);
    EXPECT_EQ(statuses().first(), LineStatus::loading);
    EXPECT_EQ(BasketPresentation::summary(statuses()), QStringLiteral("Finding each item…"));
}

TEST_F(BasketModel, OpeningCartsStartsLinkRunsAndCountsOnlyOpenedCarts)
{
    readyBasket();
    // This line already has a run, which must be reused: the links are asked for r0 and the new
    // r1, in line order.
    basket->lines().first()->runID = QStringLiteral("r0");
    basket->openCarts();
    basket->openCarts(); // working: nothing more
    ASSERT_EQ(net->pending("POST", kRunsPath), 1) << "only the line without a run starts one";
    EXPECT_EQ(lastBody(kRunsPath), (QJsonObject{{"intent_id", "i-s2"},
                                                {"use_saved_address", false},
                                                {"prefer_shop_pay", false},
                                                {"discount_codes", QJsonArray()},
                                                {"completion_intent", "link"},
                                                {"executor_available", false}}));
    answerRuns();
    FakePipeline::settle();
    EXPECT_EQ(lastBody(kLinksPath), (QJsonObject{{"run_ids", QJsonArray{"r0", "r1"}}, {"want_go_links", false}}));

    // Of three links one opens. The first has a scheme that is not a web address, and the third
    // has a space in its host. Neither is counted, and neither's disclosure reaches the message.
    answerLinks({cart({"r0"}, QStringLiteral("javascript:alert(1)"), QStringLiteral("Refused disclosure.")),
                 cart({"r1"}, QStringLiteral("https://shop.test/cart"), QStringLiteral("We may earn a fee.")),
                 cart({"r1"}, QStringLiteral("https://exa mple.test/cart"), QStringLiteral("Bad disclosure."))});
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(QStringLiteral("https://shop.test/cart"))});
    EXPECT_EQ(message(),
              QStringLiteral("Opened 1 cart. Review each cart and place the order yourself. We may earn a fee."));
    EXPECT_FALSE(basket->isWorking());
    // Both lines count as acted on, including the one whose link was refused.
    for (const auto& line : basket->lines())
        EXPECT_TRUE(line->sheet->tookAction());
}

TEST_F(BasketModel, NothingReadyOrFailingStepsEndInTheirSentence)
{
    make({"s1"});
    basket->findItems();
    // No line is ready yet, so the action ends before any request and leaves no sentence.
    basket->openCarts();
    EXPECT_TRUE(net->calls("POST", kRunsPath).isEmpty());
    EXPECT_FALSE(basket->message());

    answerIntent("s1");
    answerPrepare("s1");
    basket->openCarts();
    EXPECT_TRUE(net->fail("POST", kRunsPath));
    FakePipeline::settle();
    FakePipeline::settle();
    EXPECT_EQ(message(), QStringLiteral("Couldn't start checkout."));
    EXPECT_TRUE(net->calls("POST", kLinksPath).isEmpty());

    // The failed start left the line without a run, so trying again starts one.
    basket->openCarts();
    EXPECT_EQ(message(), QStringLiteral("<none>")) << "cleared when the action starts";
    answerRuns();
    FakePipeline::settle();
    EXPECT_TRUE(net->fail("POST", kLinksPath));
    FakePipeline::settle();
    EXPECT_EQ(message(), QStringLiteral("Couldn't open the stores. Try again in a moment."));
    EXPECT_FALSE(basket->isWorking());
    // A failed links request does not mark the line as acted on, unlike the answered one in the
    // test above.
    EXPECT_FALSE(basket->lines().first()->sheet->tookAction());
}

// Another account signs in while the runs start, or while the stores are asked for: nothing failed, so the sheet
// only stops working, without a sentence and without asking further.
TEST_F(BasketModel, AnAccountChangeMidwayEndsTheWorkWithoutASentence)
{
    for (const bool duringLinks : {false, true}) {
        SCOPED_TRACE(duringLinks ? "while the stores are asked" : "while the runs start");
        // The pass before left the other account signed in, so each pass starts by going back to
        // the first.
        signInAs(kUser);
        readyBasket({"s1"});
        basket->openCarts();
        ASSERT_TRUE(basket->isWorking());
        if (duringLinks) {
            answerRuns();
            FakePipeline::settle();
            ASSERT_EQ(net->pending("POST", kLinksPath), 1);
        }
        signInAs(kOtherUser);
        // The reply arrives after the change of account. It is a good one, so what stops the work
        // is the account and not an error.
        if (duringLinks)
            answerLinks({cart({"r1"}, QStringLiteral("https://shop.test/cart"))});
        else
            answerRuns();
        FakePipeline::settle();
        FakePipeline::settle();
        EXPECT_FALSE(basket->isWorking());
        EXPECT_FALSE(basket->message());
        EXPECT_TRUE(workspace.fake->opened().isEmpty());
        EXPECT_EQ(net->pending("POST", kLinksPath), 0);
    }
}

TEST_F(BasketModel, TextsGoOneAtATimeAndReportTheBatch)
{
    // Quotes, a backslash and a line break would show up any escaping or trimming on the way into
    // the text.
    const QString tricky = QStringLiteral("Tea \"Earl\" \\ Grey\nloose");
    readyBasket();
    // Only the first line needs a run started; r9 plays the part of one that exists already.
    basket->lines().at(1)->runID = QStringLiteral("r9");
    basket->sendToPhone();
    answerRuns();
    FakePipeline::settle();
    EXPECT_EQ(lastBody(kLinksPath), (QJsonObject{{"run_ids", QJsonArray{"r1", "r9"}}, {"want_go_links", true}}));
    // The product name reaches the delivery as it stands.
    basket->lines().at(1)->sheet->setPrepared([&] {
        CommercePrepareResponse r = preparedReply();
        r.purchaseSheet.productName = tricky;
        return r;
    }());
    // The middle link has no go link and is passed over, so three links make two texts. The name
    // in a text comes from the line whose run the link holds: r1 gives "Item s1", r9 the name set
    // above.
    answerLinks({cart({"r1"}, {}, {}, QStringLiteral("https://go.test/1")), cart({"r1", "r9"}, {}, {}, {}),
                 cart({"r9"}, {}, {}, QStringLiteral("https://go.test/2"))});
    ASSERT_EQ(sends.size(), 1) << "the next text waits for the one before";
    EXPECT_EQ(sends[0].text, QStringLiteral("Nembry purchase link: Item s1 at Shop\nhttps://go.test/1"));
    EXPECT_EQ(sends[0].handle, handle);
    EXPECT_TRUE(basket->isWorking());
    report(0, false);
    ASSERT_EQ(sends.size(), 2) << "a failure does not stop the rest";
    EXPECT_EQ(sends[1].text,
              QStringLiteral("Nembry purchase link: ") + tricky + QStringLiteral(" at Shop\nhttps://go.test/2"));
    // The last text went out, yet the message speaks for the whole batch: one failure is enough.
    report(1, true);
    EXPECT_EQ(
        message(),
        QStringLiteral(
            "KDE Connect couldn't send every link. Check that your phone is paired and reachable, then try again."));
    EXPECT_FALSE(basket->isWorking());

    // Counts of a batch that all went out.
    for (const int n : {1, 2}) {
        // Both lines have their runs by now, so the links are asked for without starting any. The
        // list is emptied so that report counts from 0 again.
        sends.clear();
        basket->sendToPhone();
        FakePipeline::settle();
        QList<CommerceBasketLink> links;
        for (int i = 0; i < n; ++i)
            links << cart({"r1"}, {}, {}, QStringLiteral("https://go.test/x"));
        answerLinks(links);
        for (int i = 0; i < n; ++i)
            report(i, true);
        EXPECT_EQ(message(), n == 1 ? QStringLiteral("Sent 1 link") + kTail : QStringLiteral("Sent 2 links") + kTail);
    }

    // No go link: the cart sentence with nothing opened, and nothing sent.
    sends.clear();
    basket->sendToPhone();
    FakePipeline::settle();
    // An address for opening does not stand in for a go link, so nothing is texted.
    answerLinks({cart({"r1"}, QStringLiteral("https://shop.test/cart"))});
    EXPECT_TRUE(sends.isEmpty());
    EXPECT_EQ(message(), QStringLiteral("Couldn't open a cart."));
}

TEST_F(BasketModel, TextingOffOrWithoutAHandleDoesNothing)
{
    readyBasket();
    // Either condition alone is enough to block texting: the setting off with a number saved, or
    // the setting on with none.
    for (const auto& [on, saved] : {std::pair{false, QStringLiteral("+1 555")}, std::pair{true, QString()}}) {
        texting = on;
        handle = saved;
        EXPECT_FALSE(basket->textingAvailable());
        basket->sendToPhone();
        EXPECT_TRUE(net->calls("POST", kRunsPath).isEmpty());
        EXPECT_FALSE(basket->isWorking());
    }
    texting = true;
    handle = QStringLiteral("+1 555");
    EXPECT_TRUE(basket->textingAvailable());
    signInAs(kOtherUser);
    EXPECT_FALSE(basket->textingAvailable()) << "the session is read at each call";
}

TEST_F(BasketModel, ABatchOutlivesTheSheetWhileALinksReplyAfterCloseChangesNothing)
{
    readyBasket({"s1"});
    basket->sendToPhone();
    answerRuns();
    FakePipeline::settle();
    // With two links, one text is still queued when the sheet lets go of the model.
    answerLinks({cart({"r1"}, {}, {}, QStringLiteral("https://go.test/1")),
                 cart({"r1"}, {}, {}, QStringLiteral("https://go.test/2"))});
    std::weak_ptr<BasketPurchaseSheetModel> weak = basket;
    basket.reset();
    ASSERT_FALSE(weak.expired()) << "the batch holds the model";
    report(0, true);
    ASSERT_EQ(sends.size(), 2);
    report(1, true);
    sends.clear(); // the fake's stored completions
    EXPECT_TRUE(weak.expired()) << "the finished batch lets it go";

    readyBasket({"s1"});
    basket->openCarts();
    answerRuns();
    FakePipeline::settle();
    // Unlike a batch of texts, a waiting links request does not carry the action through: once the
    // sheet has let go, its reply opens no store.
    weak = basket;
    basket.reset();
    answerLinks({cart({"r2"}, QStringLiteral("https://shop.test/cart"))});
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
}

TEST_F(BasketModel, RemovingLines)
{
    readyBasket();
    basket->openCarts();
    // Removed while its run starts: neither opened nor texted.
    basket->remove(*basket->lines().first());
    EXPECT_EQ(removed, QStringList{"s1"});
    EXPECT_EQ(closes, 0);
    // The removed line's run start still gets its answer, r1, but the links are asked for r2
    // alone.
    answerRuns();
    FakePipeline::settle();
    EXPECT_EQ(lastBody(kLinksPath), (QJsonObject{{"run_ids", QJsonArray{"r2"}}, {"want_go_links", false}}));
    answerLinks({cart({"r2"}, QStringLiteral("https://shop.test/cart"))});
    EXPECT_TRUE(basket->message());

    basket->remove(*basket->lines().first());
    EXPECT_EQ(removed, (QStringList{"s1", "s2"}));
    EXPECT_FALSE(basket->message()) << "cleared";
    EXPECT_EQ(closes, 1) << "the last line closes the sheet";
}

} // namespace
} // namespace orvane::testing
