// The store's terms are held against what the user saw when pressing Buy before anything is signed: the product and
// its variant (else its title), the store's site, the quantity and the currency of the limit. The sentence names what
// differs; terms a mandate can't bind are said to be unreadable.

#include "DrainKeychainQueue.h"
#include "PurchaseBlockFixture.h"

#include "checkout/ShownPurchase.h"
#include "foundation/text/BoundedText.h"
#include "mandate/PurchaseMandate.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

ShownPurchase charger()
{
    ShownPurchase shown;
    shown.productID = QStringLiteral("cand-charger");
    shown.variantID = QStringLiteral("B0GRAPHITE");
    shown.variantTitle = QStringLiteral("Graphite");
    shown.title = QStringLiteral("Voltra Nano Charger");
    shown.store = QStringLiteral("amazon.com");
    shown.quantity = 1;
    shown.currency = QStringLiteral("USD");
    return shown;
}

PurchaseTerms chargerTerms()
{
    PurchaseTerms terms;
    terms.runID = QStringLiteral("01234567-89ab-4cde-8f01-23456789abcd");
    terms.merchantOrigin = QStringLiteral("https://www.amazon.com");
    terms.productID = QStringLiteral("cand-charger");
    terms.variantID = QStringLiteral("B0GRAPHITE");
    terms.title = QStringLiteral("Voltra Nano Charger");
    terms.quantity = 1;
    terms.confirmedTotal = QStringLiteral("39.99");
    terms.confirmedGrandTotal = QStringLiteral("43.19");
    terms.unitPrice = QStringLiteral("39.99");
    terms.currency = QStringLiteral("USD");
    return terms;
}

TEST(SignedAsShown, TheStoresTermsAreHeldAgainstWhatTheUserSaw)
{
    const QString nothingSent = QStringLiteral(", so nothing was sent.");
    const struct {
        const char* why;
        std::function<void(ShownPurchase&, PurchaseTerms&)> change;
        std::optional<QString> said;
    } rows[] = {
        {"the same purchase", [](ShownPurchase&, PurchaseTerms&) {}, std::nullopt},
        {"on a subdomain of the store, the store given with www.",
         [](ShownPurchase& s, PurchaseTerms& t) {
             s.store = QStringLiteral("www.amazon.com");
             t.merchantOrigin = QStringLiteral("https://smile.amazon.com");
         },
         std::nullopt},
        {"another product id",
         [](ShownPurchase&, PurchaseTerms& t) {
             t.productID = QStringLiteral("rolex-126610ln");
             t.title = QStringLiteral("Rolex Submariner");
         },
         QStringLiteral("The store's checkout is for Rolex Submariner, not the Voltra Nano Charger you chose")
             + nothingSent},
        {"the same id under the store's own title", [](ShownPurchase&, PurchaseTerms& t) { t.title = "Charger, 65W"; },
         std::nullopt},
        {"no id to compare: the title, case and blanks aside",
         [](ShownPurchase& s, PurchaseTerms& t) {
             s.productID.reset();
             t.title = QStringLiteral("  voltra  NANO charger ");
         },
         std::nullopt},
        {"no id to compare: another title",
         [](ShownPurchase&, PurchaseTerms& t) {
             t.productID.reset();
             t.title = QStringLiteral("Voltra Nano Charger Pro");
         },
         QStringLiteral("The store's checkout is for Voltra Nano Charger Pro, not the Voltra Nano Charger you chose")
             + nothingSent},
        {"another variant", [](ShownPurchase&, PurchaseTerms& t) { t.variantID = QStringLiteral("B0WHITE"); },
         QStringLiteral("The store's checkout is for another variant, not the Graphite you chose") + nothingSent},
        {"no variant where the pick names one", [](ShownPurchase&, PurchaseTerms& t) { t.variantID.reset(); },
         QStringLiteral("The store's checkout is for another variant, not the Graphite you chose") + nothingSent},
        {"a variant where the pick names none", [](ShownPurchase& s, PurchaseTerms&) { s.variantID.reset(); },
         std::nullopt},
        {"another site", [](ShownPurchase&, PurchaseTerms& t) { t.merchantOrigin = "https://www.evil.example"; },
         QStringLiteral("The store's checkout is at www.evil.example, not amazon.com where you chose to buy")
             + nothingSent},
        {"a site named like the store",
         [](ShownPurchase&, PurchaseTerms& t) { t.merchantOrigin = "https://amazon.com.evil.example"; },
         QStringLiteral("The store's checkout is at amazon.com.evil.example, not amazon.com where you chose to buy")
             + nothingSent},
        {"no store was shown", [](ShownPurchase& s, PurchaseTerms&) { s.store.clear(); },
         QStringLiteral("The store's checkout is at www.amazon.com, a store you didn't choose") + nothingSent},
        {"two where one was chosen", [](ShownPurchase&, PurchaseTerms& t) { t.quantity = 2; },
         QStringLiteral("The store's checkout is for 2 items, not the 1 you chose") + nothingSent},
        {"another currency", [](ShownPurchase&, PurchaseTerms& t) { t.currency = QStringLiteral("KWD"); },
         QStringLiteral("The store's checkout is in KWD, but your spending limit is in USD") + nothingSent},
        // The store's words are shown bounded and in the order they are held.
        {"a long title with a direction override",
         [](ShownPurchase&, PurchaseTerms& t) {
             t.productID = QStringLiteral("other");
             t.title = QStringLiteral("Invoice \u202Egpj.exe ") + QString(600, u'x');
         },
         QStringLiteral("The store's checkout is for Invoice gpj.exe ") + QString(kMaxNameUnits - 18, u'x')
             + QStringLiteral("…, not the Voltra Nano Charger you chose") + nothingSent},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ShownPurchase shown = charger();
        PurchaseTerms terms = chargerTerms();
        row.change(shown, terms);
        EXPECT_EQ(shownPurchaseDifference(shown, terms), row.said);
    }
}

TEST(SignedAsShown, OnlyTermsAMandateCanBindAreRead)
{
    const struct {
        const char* why;
        std::function<void(PurchaseTerms&)> change;
        bool valid;
    } rows[] = {
        {"as the store states them", [](PurchaseTerms&) {}, true},
        {"an origin with a direction override", [](PurchaseTerms& t) { t.merchantOrigin = "https://\u202Eshop.test"; },
         false},
        {"an origin with a path", [](PurchaseTerms& t) { t.merchantOrigin = "https://shop.test/x"; }, false},
        {"a title past 512 characters", [](PurchaseTerms& t) { t.title = QString(513, u'a'); }, false},
        {"an empty product id", [](PurchaseTerms& t) { t.productID = QString(); }, false},
        {"no quantity", [](PurchaseTerms& t) { t.quantity = 0; }, false},
        {"a unit price that is no money", [](PurchaseTerms& t) { t.unitPrice = QStringLiteral("1e3"); }, false},
        {"a lower-case currency", [](PurchaseTerms& t) { t.currency = QStringLiteral("usd"); }, false},
        {"a run id that is no UUID is the mandate's to refuse", [](PurchaseTerms& t) { t.runID = "r1"; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        PurchaseTerms terms = chargerTerms();
        row.change(terms);
        EXPECT_EQ(PurchaseMandate::purchaseFieldsValid(terms), row.valid);
    }
}

class SignedAsShownBlock : public PurchaseBlockFixture {
protected:
    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        pressedBuyOnMug();
    }

    void pending(const PurchaseTerms& terms)
    {
        CommerceRunStepResponse step = executorReadyStep(QStringLiteral("r1"));
        step.signingTerms = terms;
        model->setLastRunStep(step);
        model->setCurrentRunID(QStringLiteral("r1"));
    }

    void approve(const PurchaseTerms& terms)
    {
        model->setPurchaseSigningEnrolled(true);
        model->approveExecutorPurchase(QStringLiteral("r1"), terms);
        for (int i = 0; i < 5; ++i) {
            drainKeychainQueue();
            QCoreApplication::sendPostedEvents();
        }
    }
};

// A limit shown in dollars is never put on terms in another currency: the terms offer no limit, the card no "Up to",
// and nothing is signed.
TEST_F(SignedAsShownBlock, ALimitShownInOneCurrencyIsNeverPutOnTermsInAnother)
{
    PurchaseTerms terms = signingTerms(QStringLiteral("r1"));
    terms.currency = QStringLiteral("KWD");
    model->setExecutorCapPreset(150);
    pending(terms);
    model->applyCapPreset();

    EXPECT_FALSE(model->executorCapOverride());
    EXPECT_FALSE(model->linkCapRange());
    EXPECT_EQ(
        model->signingStop(),
        QStringLiteral("The store's checkout is in KWD, but your spending limit is in USD, so nothing was sent."));
    approve(terms);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());
    EXPECT_TRUE(signing.state->confirms.isEmpty());
    EXPECT_FALSE(model->isConfirmingOrder());
}

// What reaches the signing is held against the press itself, not only the pending terms it should come from.
TEST_F(SignedAsShownBlock, TermsHandedToTheApprovalAreHeldAgainstThePress)
{
    pending(signingTerms(QStringLiteral("r1")));
    ASSERT_FALSE(model->signingStop());
    PurchaseTerms other = signingTerms(QStringLiteral("r1"));
    other.quantity = 3;
    approve(other);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());

    approve(signingTerms(QStringLiteral("r1")));
    EXPECT_EQ(signing.state->signedTerms.size(), 1);
}

// A sheet that shows its purchase itself holds the terms against what it shows; with nothing shown at all, nothing is
// signed and the block says why.
TEST_F(SignedAsShownBlock, WithoutAPressTheSheetShownIsWhatTheTermsAreHeldAgainst)
{
    model->setShownPurchase(std::nullopt);
    pending(signingTerms(QStringLiteral("r1")));
    EXPECT_EQ(model->signingStop(), kNothingShown);

    ready(); // "Mug" at shop.test, one of them, in dollars: the fixture's terms
    EXPECT_FALSE(model->signingStop());

    PurchaseTerms bowl = signingTerms(QStringLiteral("r1"));
    bowl.title = QStringLiteral("Bowl");
    pending(bowl);
    EXPECT_EQ(model->signingStop(),
              QStringLiteral("The store's checkout is for Bowl, not the Mug you chose, so nothing was sent."));
    approve(bowl);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());
}

} // namespace
