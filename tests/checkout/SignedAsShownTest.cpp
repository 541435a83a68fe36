// The store's terms are held against what the user saw when pressing Buy before anything is signed: the product, its
// title, variant and options, the store's registrable domain, the quantity, the price and the currency of the limit.
// The sentence names what differs; terms a mandate can't bind are said to be unreadable.

#include "DrainKeychainQueue.h"
#include "PurchaseBlockFixture.h"

#include "checkout/ShownPurchase.h"
#include "foundation/text/BoundedText.h"
#include "mandate/PurchaseMandate.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// What the user saw, in agreement with chargerTerms(). The rows below start from this pair and
// change just what they are about, so a new field set on one side usually needs its match on the
// other.
ShownPurchase charger()
{
    ShownPurchase shown;
    shown.productID = QStringLiteral("cand-charger");
    shown.variantID = QStringLiteral("B0GRAPHITE");
    shown.variantTitle = QStringLiteral("Graphite");
    shown.title = QStringLiteral("Voltra Nano Charger");
    shown.store = QStringLiteral("amazon.com");
    shown.quantity = 1;
    // Whole cents here, decimal text in the terms: 3999 stands against "39.99".
    shown.unitPriceCents = 3999;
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
    // The amounts have to fit together: the subtotal is the unit price times the quantity, 39.99 ×
    // 1, and the grand total of 43.19 may be above it but not below.
    terms.confirmedTotal = QStringLiteral("39.99");
    terms.confirmedGrandTotal = QStringLiteral("43.19");
    terms.unitPrice = QStringLiteral("39.99");
    terms.currency = QStringLiteral("USD");
    return terms;
}

TEST(SignedAsShown, TheStoresTermsAreHeldAgainstWhatTheUserSaw)
{
    // The shared ending of the sentences that name a difference. Rows that expect a named constant
    // compare with that whole sentence instead.
    const QString nothingSent = QStringLiteral(", so nothing was sent.");
    // A row without a sentence means that the terms match and signing may go on; otherwise the
    // exact text is compared, since it is what the user reads.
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
             // Id and title both differ, so the sentence can tell the products apart by title.
             // With equal titles, as in two rows further down, it has to say "another product
             // named" instead.
             t.productID = QStringLiteral("rolex-126610ln");
             t.title = QStringLiteral("Rolex Submariner");
         },
         QStringLiteral("The store's checkout is for Rolex Submariner, not the Voltra Nano Charger you chose")
             + nothingSent},
        {"the same id with another title",
         [](ShownPurchase&, PurchaseTerms& t) { t.title = QStringLiteral("Rolex Submariner 126610LN"); },
         QStringLiteral("The store's checkout is for Rolex Submariner 126610LN, not the Voltra Nano Charger you chose")
             + nothingSent},
        {"the same id with a direction override in the title",
         [](ShownPurchase&, PurchaseTerms& t) { t.title = QStringLiteral("Voltra Nano Charger\u202E2 x Rolex"); },
         kTermsUnreadable},
        {"the same title under no id where the pick has one",
         [](ShownPurchase&, PurchaseTerms& t) { t.productID.reset(); },
         QStringLiteral("The store's checkout is for another product named Voltra Nano Charger, not the one you chose")
             + nothingSent},
        {"the same title under another id",
         [](ShownPurchase&, PurchaseTerms& t) { t.productID = QStringLiteral("cand-lookalike"); },
         QStringLiteral("The store's checkout is for another product named Voltra Nano Charger, not the one you chose")
             + nothingSent},
        {"no id to compare: the title, case and blanks aside",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // Without an id on the pick the titles decide. Trimmed, with runs of blanks made one
             // and case ignored, this is "voltra nano charger" on both sides. The id still on the
             // terms is no difference by itself.
             s.productID.reset();
             t.title = QStringLiteral("  voltra  NANO charger ");
         },
         std::nullopt},
        {"no id to compare: another title",
         [](ShownPurchase&, PurchaseTerms& t) {
             // Here the terms lack the id and the pick has one. That is refused even under the
             // same title, as an earlier row shows; with another title the sentence names it.
             t.productID.reset();
             t.title = QStringLiteral("Voltra Nano Charger Pro");
         },
         QStringLiteral("The store's checkout is for Voltra Nano Charger Pro, not the Voltra Nano Charger you chose")
             + nothingSent},
        {"another variant", [](ShownPurchase&, PurchaseTerms& t) { t.variantID = QStringLiteral("B0WHITE"); },
         QStringLiteral("The store's checkout is for another variant, not the Graphite you chose") + nothingSent},
        {"no variant where the pick names one", [](ShownPurchase&, PurchaseTerms& t) { t.variantID.reset(); },
         QStringLiteral("The store's checkout is for another variant, not the Graphite you chose") + nothingSent},
        {"a variant where the pick names none",
         [](ShownPurchase& s, PurchaseTerms&) {
             // The id and the title both go, so the pick names no variant at all and there is no
             // chosen name for the sentence to use.
             s.variantID.reset();
             s.variantTitle.clear();
         },
         QStringLiteral("The store's checkout is for a variant you didn't choose") + nothingSent},
        {"a named variant whose id isn't known, terms for another",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // The title "Graphite" stays. A pick that names a variant without knowing its id must
             // not let the terms' variant through unquestioned, and the sentence can still say
             // what was chosen.
             s.variantID.reset();
             t.variantID = QStringLiteral("B0VOLTRA65W");
         },
         QStringLiteral("The store's checkout is for another variant, not the Graphite you chose") + nothingSent},
        {"options never shown",
         [](ShownPurchase&, PurchaseTerms& t) { t.options = QStringLiteral("Gold, engraved \"Happy birthday Dev\""); },
         QStringLiteral("The store's checkout adds Gold, engraved \"Happy birthday Dev\", which you didn't choose")
             + nothingSent},
        {"the options shown, case and blanks aside",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // Options are compared like titles, with case and extra blanks ignored, so "Size: L"
             // and " size:  l" are equal.
             s.options = QStringLiteral("Size: L");
             t.options = QStringLiteral(" size:  l");
         },
         std::nullopt},
        {"a unit price and subtotal above those shown",
         [](ShownPurchase&, PurchaseTerms& t) {
             // The subtotal of 999.00 is also above the grand total of 43.19, yet the expected
             // sentence is about the price: that difference is told before the totals are found
             // not to add up. Whole dollars are written without cents, so 999.00 becomes $999.
             t.unitPrice = QStringLiteral("999.00");
             t.confirmedTotal = QStringLiteral("999.00");
         },
         QStringLiteral("The store's price is $999, not the $39.99 you saw") + nothingSent},
        {"a lower price adds up", [](ShownPurchase&, PurchaseTerms& t) { t.unitPrice = t.confirmedTotal = "35.00"; },
         std::nullopt},
        {"a subtotal that isn't the price times the quantity",
         [](ShownPurchase&, PurchaseTerms& t) { t.confirmedTotal = QStringLiteral("19.99"); }, kTotalsDontAddUp},
        {"a subtotal above the grand total",
         [](ShownPurchase&, PurchaseTerms& t) { t.confirmedGrandTotal = QStringLiteral("39.98"); }, kTotalsDontAddUp},
        {"another site", [](ShownPurchase&, PurchaseTerms& t) { t.merchantOrigin = "https://www.evil.example"; },
         QStringLiteral("The store's checkout is at www.evil.example, not amazon.com where you chose to buy")
             + nothingSent},
        {"a site named like the store",
         [](ShownPurchase&, PurchaseTerms& t) { t.merchantOrigin = "https://amazon.com.evil.example"; },
         QStringLiteral("The store's checkout is at amazon.com.evil.example, not amazon.com where you chose to buy")
             + nothingSent},
        {"a Cyrillic look-alike of the store, named in ACE form",
         [](ShownPurchase&, PurchaseTerms& t) { t.merchantOrigin = "https://www.xn--mazon-3ve.com"; },
         QStringLiteral("The store's checkout is at www.xn--mazon-3ve.com, not amazon.com where you chose to buy")
             + nothingSent},
        {"the pick's domain is the suffix com",
         [](ShownPurchase& s, PurchaseTerms& t) {
             s.store = QStringLiteral("com");
             t.merchantOrigin = "https://www.evil.com";
         },
         kNoStoreShown},
        {"the pick's domain is the suffix co.uk",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // The same with a suffix of two labels, which taking the last two labels of a host
             // would mistake for a store's own domain.
             s.store = QStringLiteral("co.uk");
             t.merchantOrigin = "https://shop.evil.co.uk";
         },
         kNoStoreShown},
        {"the pick's domain is the shared platform myshopify.com",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // Shops of different owners live under this domain, so it is treated as a suffix too
             // and can't stand for one store.
             s.store = QStringLiteral("myshopify.com");
             t.merchantOrigin = "https://evil.myshopify.com";
         },
         kNoStoreShown},
        {"another shop on the shared platform",
         [](ShownPurchase& s, PurchaseTerms& t) {
             // Because the platform's domain is a suffix, each shop name below it is a registrable
             // domain of its own, and these two differ.
             s.store = QStringLiteral("shop.myshopify.com");
             t.merchantOrigin = "https://evil.myshopify.com";
         },
         QStringLiteral("The store's checkout is at evil.myshopify.com, not shop.myshopify.com where you chose to buy")
             + nothingSent},
        {"an IDN store shown in Unicode, its checkout in ACE form",
         [](ShownPurchase& s, PurchaseTerms& t) {
             s.store = QStringLiteral("www.bücher.de");
             t.merchantOrigin = "https://shop.xn--bcher-kva.de";
         },
         std::nullopt},
        {"no store was shown", [](ShownPurchase& s, PurchaseTerms&) { s.store.clear(); },
         QStringLiteral("The store's checkout is at www.amazon.com, a store you didn't choose") + nothingSent},
        {"two where one was chosen", [](ShownPurchase&, PurchaseTerms& t) { t.quantity = 2; },
         QStringLiteral("The store's checkout is for 2 items, not the 1 you chose") + nothingSent},
        {"another currency", [](ShownPurchase&, PurchaseTerms& t) { t.currency = QStringLiteral("KWD"); },
         QStringLiteral("The store's checkout is in KWD, but your spending limit is in USD") + nothingSent},
        // The store's words are shown bounded.
        {"a long title",
         [](ShownPurchase&, PurchaseTerms& t) {
             // The other id makes the sentence name the title, which has 16 + 600 = 616 units.
             // What is shown is the 16 units of "Invoice gpj.exe ", then kMaxNameUnits - 17 times
             // x, then the ellipsis, together exactly kMaxNameUnits. The row needs that limit to
             // stay below 616.
             t.productID = QStringLiteral("other");
             t.title = QStringLiteral("Invoice gpj.exe ") + QString(600, u'x');
         },
         QStringLiteral("The store's checkout is for Invoice gpj.exe ") + QString(kMaxNameUnits - 17, u'x')
             + QStringLiteral("…, not the Voltra Nano Charger you chose") + nothingSent},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Both sides are built anew for each row, so a change made by one can't reach the next.
        ShownPurchase shown = charger();
        PurchaseTerms terms = chargerTerms();
        row.change(shown, terms);
        EXPECT_EQ(shownPurchaseDifference(shown, terms), row.said);
    }
}

TEST(SignedAsShown, OnlyTermsAMandateCanBindAreRead)
{
    // These rows test the terms alone, with no pick to compare. Characters that reorder or break
    // the text are refused because the title and options shown could then read differently from
    // what is signed. 513 characters is one past the limit, and "1e3" is refused although a number
    // parser would take it as 1000. The run id is left to another check, so a bad one still passes
    // here.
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
        {"a title with a direction override", [](PurchaseTerms& t) { t.title = "Charger\u202E2 x Rolex"; }, false},
        {"a title with a line break", [](PurchaseTerms& t) { t.title = QStringLiteral("Charger\n2 x Rolex"); }, false},
        {"options with an isolate", [](PurchaseTerms& t) { t.options = QStringLiteral("Gold \u2067x\u2069"); }, false},
        {"options with a C1 control", [](PurchaseTerms& t) { t.options = QStringLiteral("Gold\u0085"); }, false},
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

// Starts every test with a press on Buy for the mug already held by the model. The tests then vary
// the pending terms, the terms handed to the approval, the run or the account, and look at the
// reason to stop and at what was signed.
class SignedAsShownBlock : public PurchaseBlockFixture {
protected:
    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        pressedBuyOnMug();
    }

    // Makes the terms the ones waiting to be signed. It also sets the current run to "r1",
    // whatever run the terms name, so a test with a run of its own has to set that run again
    // afterwards.
    void pending(const PurchaseTerms& terms)
    {
        CommerceRunStepResponse step = executorReadyStep(QStringLiteral("r1"));
        step.signingTerms = terms;
        model->setLastRunStep(step);
        model->setCurrentRunID(QStringLiteral("r1"));
    }

    void approve(const PurchaseTerms& terms)
    {
        // Enrolled first, so that a missing enrolment can't be the reason why nothing is signed.
        model->setPurchaseSigningEnrolled(true);
        model->approveExecutorPurchase(QStringLiteral("r1"), terms);
        // Signing passes between the keychain queue and the event loop, and one may give the other
        // more work, so both are emptied several times. Without this, a test that expects no
        // signature would pass merely because nothing had run yet.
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
    // The preset is chosen before the terms arrive and applied after them. Carried over as a bare
    // number, 150 dollars would turn into a limit of 150 KWD.
    model->setExecutorCapPreset(150);
    pending(terms);
    model->applyCapPreset();

    // Both stay empty: no limit is set on the terms, and there is no range to choose one from.
    EXPECT_FALSE(model->executorCapOverride());
    EXPECT_FALSE(model->linkCapRange());
    EXPECT_EQ(
        model->signingStop(),
        QStringLiteral("The store's checkout is in KWD, but your spending limit is in USD, so nothing was sent."));
    // The approval is called directly, although the model already gives a reason to stop, to show
    // that it refuses by itself and doesn't rely on the card hiding its button.
    approve(terms);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());
    EXPECT_TRUE(signing.state->confirms.isEmpty());
    // A refused approval must not leave the order marked as being confirmed.
    EXPECT_FALSE(model->isConfirmingOrder());
}

// What reaches the signing is held against the press itself, not only the pending terms it should come from.
TEST_F(SignedAsShownBlock, TermsHandedToTheApprovalAreHeldAgainstThePress)
{
    pending(signingTerms(QStringLiteral("r1")));
    ASSERT_FALSE(model->signingStop());
    PurchaseTerms other = signingTerms(QStringLiteral("r1"));
    // The pending terms still match the press; only the ones handed over ask for 3. A check of the
    // pending terms alone would let these through.
    other.quantity = 3;
    approve(other);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());

    // The same path with matching terms does sign, which shows that the quantity was what stopped
    // the first approval.
    approve(signingTerms(QStringLiteral("r1")));
    EXPECT_EQ(signing.state->signedTerms.size(), 1);
}

// A sheet's press keeps what the sheet drew, and the run it starts keeps the press: a prepare reply that lands before
// the signing moves nothing. A run that started by itself (as the reorder window's does) holds nothing until a press.
TEST_F(SignedAsShownBlock, TheSheetShownIsTakenAtThePressAndKeptWithItsRun)
{
    CommercePrepareResponse mugReply = preparedReply(); // "Mug" at shop.test, one of them: the fixture's terms
    // The sheet's price becomes the price the user saw. It must not be below the unit price in the
    // fixture's terms, or the mug would later be stopped for costing more than shown.
    mugReply.purchaseSheet.currentPrice = 118.40;
    model->applySelection(intentRecord(), mugReply, std::nullopt, false);
    // Drops the press made in SetUp() while the sheet stays prepared: a sheet on screen is not yet
    // a press, so there is nothing to hold the terms against.
    model->setShownPurchase(std::nullopt);
    pending(signingTerms(QStringLiteral("r1")));
    EXPECT_EQ(model->signingStop(), kNothingShown);

    startLinkCheckout();
    QString run = answerRun();
    answerStep(run, executorReadyStep(run));
    EXPECT_EQ(model->signingStop(), kNothingShown) << "a run started without a press holds nothing";
    // The run's own pending terms are handed over unchanged, so nothing but the missing press can
    // stop them.
    approve(*model->pendingSigningTerms());
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());

    // The press is set before the checkout starts, because the run keeps what is held at that
    // moment.
    model->setShownPurchase(ShownPurchase::onSheet(*model->prepared()));
    startLinkCheckout();
    run = answerRun();
    // A reply for another product arrives after the run has started. If the terms were compared
    // with the sheet now prepared, the mug would be refused and the bowl accepted.
    CommercePrepareResponse bowl = mugReply;
    bowl.purchaseSheet.productName = QStringLiteral("Bowl");
    model->applySelection(intentRecord(), bowl, std::nullopt, false);

    PurchaseTerms mug = signingTerms(run);
    pending(mug);
    // pending() has just made "r1" the current run, so the real one is put back before the reason
    // to stop is read.
    model->setCurrentRunID(run);
    EXPECT_FALSE(model->signingStop());
    // Only the title changes. The sheet now says Bowl as well, yet these terms must be refused,
    // since the press was on the mug.
    PurchaseTerms bowlTerms = mug;
    bowlTerms.title = QStringLiteral("Bowl");
    pending(bowlTerms);
    model->setCurrentRunID(run);
    EXPECT_EQ(model->signingStop(),
              QStringLiteral("The store's checkout is for Bowl, not the Mug you chose, so nothing was sent."));
    approve(bowlTerms);
    EXPECT_TRUE(signing.state->signedTerms.isEmpty());
}

// The press goes with its run: dropped with it, and gone once the account changed.
TEST_F(SignedAsShownBlock, NothingIsHeldAgainstAPressOnceItsRunOrAccountIsGone)
{
    signInAs(kUser);
    ready();
    startLinkCheckout();
    const QString run = answerRun();
    ASSERT_TRUE(model->shownPurchase());
    // The account changes while the run's step is still unanswered, so the reply below arrives for
    // a run of the former user and must not bring the press back.
    signInAs(kOtherUser);
    answerStep(run, executorReadyStep(run));
    EXPECT_FALSE(model->shownPurchase());
    // These terms are for the same run, but with the press gone they stop because nothing was
    // shown.
    pending(signingTerms(run));
    EXPECT_EQ(model->signingStop(), kNothingShown);

    signInAs(kUser);
    // Signing in again as the first user doesn't restore the earlier press, so the second half
    // makes a new one before it starts a checkout.
    pressedBuyOnMug();
    startLinkCheckout();
    const QString second = answerRun();
    answerStep(second, runStep(second));
    ASSERT_TRUE(model->shownPurchase());
    // Refreshing the selection drops the run, and the press has to go in the same move; left
    // behind, it could be held against the terms of a later run.
    model->refreshSelection();
    EXPECT_FALSE(model->currentRunID());
    EXPECT_FALSE(model->shownPurchase());
}

} // namespace
