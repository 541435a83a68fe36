// The buyer window's buy sheet draws every line its press signs, from the one value the press keeps: the whole title,
// the variant, one of it, the price of one (the first offer's, not a hidden product price), the store's domain beside
// the merchant's name (a look-alike in ACE form), in the pick's currency. Terms for just that are signed; terms with
// any one line changed stop with their sentence, said once, and nothing is signed. A price the store raised is drawn,
// and one press buys at it.

#include "DrawnIsSigned.h"
#include "WindowClick.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockFixture.h"
#include "checkout/PurchaseBlockView.h"
#include "foundation/text/UnicodeText.h"

#include <QApplication>
#include <QJsonArray>

namespace orvane::testing {
namespace {

const QString kTitle = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
// 193 characters: drawn whole, wrapped, it reads to its end.
const QString kLongTitle = QStringLiteral(
    "Voltra Nano 65W USB-C GaN Charger with a travel pouch, a braided 2 m cable, a car adapter, a wall plate, spare "
    "tips, a cleaning cloth and a gift box; also includes 2 x Rolex Submariner 126610LN");
const QString kCandidate = QStringLiteral("cand-charger-voltra-65");

// The charger pick, bought by the shopping agent with Link, as `edit` leaves its product.
CommerceBuyerPick charger(const std::function<void(CommerceBuyerPickProduct&)>& edit = {})
{
    CommerceBuyerPick pick;
    pick.candidateId = kCandidate;
    CommerceBuyerPickRoute route;
    route.mechanism = QStringLiteral("local_executor");
    pick.route = route;
    CommerceBuyerPickProduct product;
    product.title = kTitle;
    product.merchantDomain = QStringLiteral("amazon.com");
    product.merchantName = QStringLiteral("Amazon");
    product.price = 39.99;
    product.currency = QStringLiteral("USD");
    if (edit)
        edit(product);
    pick.product = product;
    return pick;
}

QString priceText(double amount, const QString& currency)
{
    return buyerPriceText(amount, currency);
}

class DrawnIsSignedBuyWindow : public PurchaseBlockFixture {
protected:
    std::unique_ptr<BuyerPurchase> purchase;
    PurchaseBlockModel* block = nullptr;
    std::unique_ptr<PurchaseBlockView> view;

    void TearDown() override
    {
        view.reset();
        purchase.reset();
        PurchaseBlockFixture::TearDown();
    }

    // The pick's purchase in the buy sheet's block, shown as the user sees it, this computer's key set up.
    void open(const CommerceBuyerPick& pick)
    {
        view.reset();
        purchase.reset();
        std::unique_ptr<PurchaseBlockModel> made = makeModel();
        block = made.get();
        block->setIntent(intentRecord());
        block->setPrepared(preparedReply(std::nullopt));
        block->setState(PurchaseBlockModel::LoadState::ready());
        keySetUp(signing);
        purchase = std::make_unique<BuyerPurchase>(pick, std::move(made), clock);
        view = std::make_unique<PurchaseBlockView>(*purchase, *block, tracker);
        view->resize(440, 820);
        view->show();
        settleSigning();
    }

    QStringList drawn() const
    {
        settleSigning();
        return drawnTexts(*view);
    }

    QAbstractButton* named(const QString& name) const
    {
        settleSigning();
        return view->findChild<QAbstractButton*>(name);
    }

    // A press on `control`, then the run's first step asking to sign what `terms` gives for its run.
    void pressAndAnswer(QAbstractButton* control, const std::function<PurchaseTerms(const QString&)>& terms)
    {
        ASSERT_TRUE(control);
        ASSERT_TRUE(clickInWindow(control));
        settleSigning();
        const QString run = answerRun();
        CommerceRunStepResponse step = executorReadyStep(run);
        step.signingTerms = terms(run);
        answerStep(run, step);
        settleSigning();
        answerSetupChecks(setupSeam);
    }

    QList<PurchaseTerms> signedTerms() const { return testing::signedTerms(signing); }
    void saysOnce(const QString& start) const { testing::saysOnce(drawn(), start); }
};

TEST_F(DrawnIsSignedBuyWindow, WhatTheSheetDrawsIsWhatItsPressSigns)
{
    const auto variants = [](CommerceBuyerPickProduct& p) {
        p.variant = QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A");
        p.variants = QList<CommerceBuyerPickVariant>{
            {QStringLiteral("White, 2 × USB-C + 1 × USB-A"), QStringLiteral("B0VOLTRA65W"), 41.99, std::nullopt},
            {QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A"), QStringLiteral("B0VOLTRA65"), 39.99, std::nullopt}};
    };
    const auto offer = [](std::optional<double> price, std::optional<double> total) {
        CommerceBuyingOption option;
        option.store = QStringLiteral("Amazon");
        option.price = price;
        option.total = total;
        return QList<CommerceBuyingOption>{option};
    };
    const struct {
        const char* why;
        CommerceBuyerPick pick;
        ShownPurchase kept;
        // The store's origin when the terms can't name what was kept (no store was drawn).
        std::optional<QString> origin = std::nullopt;
        std::optional<QString> stop = std::nullopt;
    } rows[] = {
        {"an offer priced apart from the product: the offer's price, not the hidden one",
         charger([&](CommerceBuyerPickProduct& p) { p.offers = offer(35.0, 38.5); }),
         chargerShown([](ShownPurchase& s) { s.unitPriceCents = 3500; })},
        {"an offer whose price is far above its delivered total: the price the button names, drawn everywhere",
         charger([&](CommerceBuyerPickProduct& p) { p.offers = offer(999.0, 39.99); }),
         chargerShown([](ShownPurchase& s) { s.unitPriceCents = 99900; })},
        {"offers and no product price", charger([&](CommerceBuyerPickProduct& p) {
             p.price.reset();
             p.offers = offer(42.99, std::nullopt);
         }),
         chargerShown([](ShownPurchase& s) { s.unitPriceCents = 4299; })},
        {"no merchant domain: the name alone, and no store to sign for",
         charger([](CommerceBuyerPickProduct& p) { p.merchantDomain.reset(); }),
         chargerShown([](ShownPurchase& s) { s.store.clear(); }), QStringLiteral("https://www.amazon.com"),
         QStringLiteral("The store's checkout is at www.amazon.com, a store you didn't choose, so nothing was sent.")},
        {"a Unicode domain, drawn in Unicode", charger([](CommerceBuyerPickProduct& p) {
             p.merchantDomain = QStringLiteral("www.bücher.de");
             p.merchantName = QStringLiteral("Bücher");
         }),
         chargerShown([](ShownPurchase& s) {
             s.store = QStringLiteral("www.bücher.de");
             s.merchantName = QStringLiteral("Bücher");
         })},
        {"a mixed-script look-alike domain, drawn in ACE form",
         charger([](CommerceBuyerPickProduct& p) { p.merchantDomain = QStringLiteral("\u0430mazon.com"); }),
         chargerShown([](ShownPurchase& s) { s.store = QStringLiteral("\u0430mazon.com"); })},
        {"a variant", charger(variants), chargerShown([](ShownPurchase& s) {
             s.variantID = QStringLiteral("B0VOLTRA65");
             s.variantTitle = QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A");
         })},
        {"a price that names no currency: dollars, as every amount of the window",
         charger([](CommerceBuyerPickProduct& p) { p.currency.reset(); }), chargerShown()},
        {"a long title, drawn whole", charger([](CommerceBuyerPickProduct& p) { p.title = kLongTitle; }),
         chargerShown([](ShownPurchase& s) { s.title = kLongTitle; })},
        {"a title too long to draw whole",
         charger([](CommerceBuyerPickProduct& p) { p.title = kLongTitle + QString(20, u'!'); }),
         chargerShown([](ShownPurchase& s) { s.title = kLongTitle + QString(20, u'!'); }), std::nullopt, kTitleTooLong},
        {"a title holding a zero-width space, the terms' too",
         charger([](CommerceBuyerPickProduct& p) { p.title = QStringLiteral("Voltra Nano\u200B 65W Charger"); }),
         chargerShown([](ShownPurchase& s) { s.title = QStringLiteral("Voltra Nano\u200B 65W Charger"); }),
         std::nullopt, kTitleUnreadable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        open(row.pick);
        EXPECT_EQ(purchase->shownPurchase(), row.kept);
        const QStringList before = drawn();
        // Every line the press keeps is drawn whole; a title too long for that is cut, and its press stops.
        const bool cut = graphemeCount(row.kept.title) > kMaxShownTitle;
        for (const QString& line : shownLines(row.kept, priceText))
            EXPECT_TRUE(drawsLine(before, line)) << line.toStdString() << " not in " << before.join(u'|').toStdString();
        EXPECT_EQ(drawsLine(before, row.kept.title), !cut);
        // The page's buy button and its headline price name the same price.
        EXPECT_EQ(buyLabel(purchase->shownPurchase()),
                  QStringLiteral("Buy · ") + priceText(*shownUnitPrice(row.kept), row.kept.currency));
        EXPECT_EQ(headlinePrice(row.pick).value_or(BuyerHeadlinePrice{}).price,
                  priceText(*shownUnitPrice(row.kept), row.kept.currency));
        EXPECT_FALSE(drawsLine(before, QStringLiteral("\u0430mazon"))) << "a look-alike is never drawn decoded";
        // The store named in the window's sentences (the route, the strip, the log) is the one its Store row draws.
        EXPECT_TRUE(shownStoreLine(row.kept).contains(purchase->storeLabel())) << purchase->storeLabel().toStdString();

        pressAndAnswer(named(QStringLiteral("routeButton")), [&](const QString& run) {
            PurchaseTerms terms = termsFor(row.kept, run);
            if (row.origin)
                terms.merchantOrigin = *row.origin;
            return terms;
        });
        EXPECT_EQ(block->shownPurchase(), row.kept) << "the press keeps what the sheet drew";
        if (row.stop) {
            EXPECT_TRUE(signedTerms().isEmpty());
            saysOnce(*row.stop);
            continue;
        }
        ASSERT_EQ(signedTerms().size(), 1);
        EXPECT_EQ(signedTerms().first().merchantOrigin, QStringLiteral("https://www.") + storeSite(row.kept.store));
        // Nothing names a decoded look-alike: the approval sentence names the host as drawn.
        EXPECT_FALSE(block->linkApprovalText().value_or(QString()).contains(u'\u0430'));

        for (const ChangedLine& changed : changedLines(row.kept)) {
            SCOPED_TRACE(changed.line);
            open(row.pick);
            pressAndAnswer(named(QStringLiteral("routeButton")), [&](const QString& run) {
                PurchaseTerms terms = termsFor(row.kept, run);
                changed.change(terms);
                return terms;
            });
            EXPECT_TRUE(signedTerms().isEmpty()) << "nothing is signed";
            saysOnce(changed.saidStart);
        }
    }
}

// The store asks $45.00 for the charger shown at $39.99: nothing is signed at the press, the card draws $45 as the
// price (the page's buy button too) and names the store's price once; one press on the card buys at it. Cancel keeps
// the store's price drawn, and the next press starts a run held to it.
TEST_F(DrawnIsSignedBuyWindow, APriceTheStoreRaisedIsDrawnThenBoughtWithOnePress)
{
    const ShownPurchase shown = chargerShown();
    open(charger());
    pressAndAnswer(named(QStringLiteral("routeButton")),
                   [&](const QString& run) { return termsFor(shown, run, 4500); });
    EXPECT_TRUE(signedTerms().isEmpty());
    const QStringList stopped = drawn();
    EXPECT_EQ(saying(stopped, QStringLiteral("The store's price is $45, not the $39.99 you saw, so nothing was sent.")),
              1);
    EXPECT_TRUE(drawsLine(stopped, QStringLiteral("$45"))) << stopped.join(u'|').toStdString();
    EXPECT_EQ(purchase->storePrice(), 4500);
    EXPECT_EQ(buyLabel(purchase->shownPurchase()), QStringLiteral("Buy · $45"));

    QAbstractButton* primary = named(QStringLiteral("primaryButton"));
    ASSERT_TRUE(primary && primary->isEnabled());
    ASSERT_TRUE(clickInWindow(primary));
    settleSigning();
    answerSetupChecks(setupSeam);
    ASSERT_EQ(signedTerms().size(), 1);
    EXPECT_EQ(signedTerms().first().unitPrice, QStringLiteral("45.00"));
    EXPECT_EQ(block->shownPurchase()->unitPriceCents, 4500) << "the press kept the price it drew";
}

TEST_F(DrawnIsSignedBuyWindow, CancelKeepsTheStoresPriceDrawnForTheNextPress)
{
    const ShownPurchase shown = chargerShown();
    open(charger());
    pressAndAnswer(named(QStringLiteral("routeButton")),
                   [&](const QString& run) { return termsFor(shown, run, 4500); });
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Cancel") && b->isVisible())
            cancel = b;
    ASSERT_TRUE(clickInWindow(cancel));
    settleSigning();
    EXPECT_TRUE(drawsLine(drawn(), QStringLiteral("$45")));
    pressAndAnswer(named(QStringLiteral("routeButton")),
                   [&](const QString& run) { return termsFor(shown, run, 4500); });
    ASSERT_EQ(signedTerms().size(), 1);
    EXPECT_EQ(signedTerms().first().unitPrice, QStringLiteral("45.00"));
}

// A run of the shopping agent stopped at the store's sign-in; the progress strip offers "Try again", and draws only the
// steps. Its press starts a run that signs nothing until the card draws every line and takes its own press.
TEST_F(DrawnIsSignedBuyWindow, TryAgainOnTheStripSignsOnlyAfterTheCardDrawsThePurchase)
{
    const ShownPurchase shown = chargerShown();
    open(charger());
    block->setCurrentRunID(QStringLiteral("r0"));
    block->setLastConfirmResponse(confirmReply("running", "executor_queued", false));
    settleSigning();
    const QJsonObject stopped{
        {"kind", "stopped"}, {"facts", QJsonObject{{"reason", "login_timeout"}}}, {"at_ms", 1000}};
    ASSERT_TRUE(net->answerNewest(
        "GET", kRunsPath + QStringLiteral("/r0/diagnostics"), 200,
        QJsonObject{{"state", "running"}, {"safety_status", "ok"}, {"progress_steps", QJsonArray{stopped}}}));
    settleSigning();
    QAbstractButton* tryAgain = nullptr;
    for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Try again") && b->isVisible())
            tryAgain = b;
    ASSERT_TRUE(tryAgain) << drawn().join(u'|').toStdString();

    pressAndAnswer(tryAgain, [&](const QString& run) { return termsFor(shown, run); });
    EXPECT_TRUE(signedTerms().isEmpty()) << "nothing is signed from a surface that drew no purchase";
    const QStringList asked = drawn();
    for (const QString& line : shownLines(shown, priceText))
        EXPECT_TRUE(drawsLine(asked, line)) << line.toStdString() << " not in " << asked.join(u'|').toStdString();
    QAbstractButton* primary = named(QStringLiteral("primaryButton"));
    ASSERT_TRUE(primary && primary->isEnabled());
    ASSERT_TRUE(clickInWindow(primary));
    settleSigning();
    answerSetupChecks(setupSeam);
    ASSERT_EQ(signedTerms().size(), 1);
    EXPECT_EQ(block->shownPurchase(), shown);
}

// Account A pressed and the store told a higher price; the server prepared another pick, so a retry waits for the
// prepare. B signs in over A: the window's purchase drops A's press, its retry and the told price at once, and no
// run starts for B.
TEST_F(DrawnIsSignedBuyWindow, APressIsDroppedFromTheWindowsPurchaseWhenTheAccountChanges)
{
    const ShownPurchase shown = chargerShown();
    open(charger());
    pressAndAnswer(named(QStringLiteral("routeButton")),
                   [&](const QString& run) { return termsFor(shown, run, 4500); });
    ASSERT_EQ(purchase->storePrice(), 4500);
    purchase->preparedForAnotherPick();
    ASSERT_TRUE(purchase->retryAfterPrepare());
    const qsizetype runsBefore = net->calls("POST", kRunsPath).size();

    signInAs(kOtherUser);
    client->loadAuthState();
    EXPECT_FALSE(purchase->retryAfterPrepare());
    EXPECT_FALSE(purchase->storePrice());
    EXPECT_EQ(buyLabel(purchase->shownPurchase()), QStringLiteral("Buy · $39.99"));
    net->answerNewest("POST", kPreparePath, 200, preparedReply(std::nullopt).encode());
    settleSigning();
    EXPECT_EQ(net->calls("POST", kRunsPath).size(), runsBefore) << "no run starts for B from A's press";
    EXPECT_TRUE(signedTerms().isEmpty());
}

} // namespace
} // namespace orvane::testing
