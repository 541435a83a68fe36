/*
 * Checks the purchase sheet's sections, option pager, pickers and checkout options against models
 * fed with fixture replies. Most tests put a reply into a model with applySelection, build a
 * section over that model and read back what its widgets show. Others go the opposite way: they
 * click or type in the widgets, then look at the model, the captured events or the body sent to
 * the fake network. Some effects wait for a later turn of the event loop, so where settle() stands
 * in a test is part of what it checks. The option card tests need no model and compare plain look
 * values instead.
 */
#include "SheetFixture.h"

#include "commerce/CommercePrepareResponse.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CheckoutOptionsSection.h"
#include "sheets/CommercePurchaseSheetView.h"
#include "sheets/OptionPager.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

const QString kOptionChanged = QStringLiteral("commerce_option_changed");
// The same wording is expected for a code that is too long and for one with a comma.
const QString kCodeRefused = QStringLiteral("Enter one discount code of up to 64 characters, without commas.");

// Runs the fake pipeline's pending work first, then delivers deferred deletes by hand. Qt holds
// back the deletion asked for by deleteLater() until control returns to the right event loop, so
// without the second step replaced widgets could still be found as children.
void settle()
{
    FakePipeline::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The texts a section shows now (replaced parts are hidden until they go).
QStringList paragraphTexts(const QWidget& root)
{
    QStringList texts;
    // findChildren searches the whole tree below root. isVisibleTo(&root) tells whether a
    // paragraph would show if root were shown, so this also works for a view that was never put on
    // screen.
    for (const OVParagraph* paragraph : root.findChildren<OVParagraph*>())
        if (paragraph->isVisibleTo(&root))
            texts.append(paragraph->text());
    return texts;
}

TEST_F(SheetFixture, LastOrderedFollowsTheAppTimeZoneWithTheSheetOpen)
{
    // Start from a known zone, because the first expected date depends on it.
    setAppTimeZone(QTimeZone::utc());
    CommercePurchaseSheetView view(AppTimeZoneRevision::shared(), *sheet);
    CommercePrepareResponse reply = prepareFixture(kPersonalizedFit);
    reply.purchaseSheet.lastOrderAtMs = Q_INT64_C(1700000000000); // 2023-11-14 22:13:20 UTC
    sheet->applySelection(intentRecord(), reply, std::nullopt, false);
    settle();
    // The section is looked up once and used again after the zone change, so it must outlive the
    // change. Its paragraphs are searched for afresh each time, since they may be replaced.
    auto* evidence = view.findChild<QWidget*>(QStringLiteral("evidenceSection"));
    ASSERT_TRUE(evidence);
    EXPECT_TRUE(paragraphTexts(*evidence).contains(QStringLiteral("2023-11-14")));

    // Two hours east of UTC, 22:13:20 becomes 00:13:20 on the next day, so the same instant must
    // now read 2023-11-15. No new reply is applied: the zone change alone has to redraw the date.
    setAppTimeZone(QTimeZone(2 * 3600));
    settle();
    EXPECT_TRUE(paragraphTexts(*evidence).contains(QStringLiteral("2023-11-15")));
    EXPECT_FALSE(paragraphTexts(*evidence).contains(QStringLiteral("2023-11-14")));
    // The zone is not held by the fixture, so it would carry over into whatever runs next in this
    // process.
    setAppTimeZone(QTimeZone::utc());
}

TEST_F(SheetFixture, ChoicesShowTheQuestionPagerAndPickersByTheReply)
{
    struct Row {
        const char* name;
        QString fixture;
        std::function<void(CommercePrepareResponse&)> change;
        qsizetype options;
        ChoicesLook look;
    };
    const QString question = QStringLiteral("Which size do you want: 01 (one cup) or 02 (up to four cups)?");
    // The last column fills question, pager, productPicker and merchantPicker in that order. Two
    // or more options bring the pager; a single option brings the product picker instead, but just
    // when the reply has product candidates.
    const QList<Row> rows{
        {"one option: the product picker",
         kNeedsConfirmation,
         [](CommercePrepareResponse& r) { r.purchaseSheet.productCandidates->removeLast(); },
         1,
         {question, false, true, true}},
        {"one option without product candidates",
         kNeedsConfirmation,
         [](CommercePrepareResponse& r) { r.purchaseSheet.productCandidates.reset(); },
         1,
         {question, false, false, true}},
        {"two options: the pager",
         kNeedsConfirmation,
         [](CommercePrepareResponse&) {},
         2,
         {question, true, false, true}},
        {"an empty question is hidden",
         kNeedsConfirmation,
         [](CommercePrepareResponse& r) { r.purchaseSheet.clarificationQuestion = QString(); },
         2,
         {std::nullopt, true, false, true}},
        {"no merchant candidates",
         kShopifyCart,
         [](CommercePrepareResponse&) {},
         3,
         {std::nullopt, true, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommercePrepareResponse reply = prepareFixture(row.fixture);
        // The row edits its own copy of the decoded reply, so no change leaks into the next row.
        row.change(reply);
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
        // The option count decides between pager and picker, so a wrong count stops the test here
        // rather than giving misleading failures below.
        ASSERT_EQ(sheet->options().size(), row.options);
        ChoicesSection section(*sheet);
        // The look is checked as a value first; the lines after it check that the real widgets
        // follow it.
        EXPECT_EQ(section.look(), row.look);
        EXPECT_EQ(section.question()->isVisibleTo(&section), row.look.question.has_value());
        // With no question to show, the label must also hold no text, not just be hidden.
        EXPECT_EQ(section.question()->text(), row.look.question.value_or(QString()));
        const auto* hint = section.findChild<QWidget*>(QStringLiteral("pagerHint"));
        EXPECT_EQ(section.pager()->isVisibleTo(&section), row.look.pager);
        EXPECT_EQ(hint->isVisibleTo(&section), row.look.pager);
        EXPECT_EQ(section.productPicker()->isVisibleTo(&section), row.look.productPicker);
        EXPECT_EQ(section.merchantPicker()->isVisibleTo(&section), row.look.merchantPicker);
    }
}

TEST_F(SheetFixture, ChevronsStopAtTheEndsAndDotsAlwaysSelect)
{
    apply(kShopifyCart);
    ChoicesSection section(*sheet);
    section.show();
    OptionPager& pager = *section.pager();
    ASSERT_EQ(pager.dots().size(), 3);
    // A position inside the chevron, in the chevron's own coordinates.
    const QPoint middle(11, 22);

    EXPECT_FALSE(pager.leftChevron()->isEnabled());
    EXPECT_TRUE(pager.rightChevron()->isEnabled());
    // At index 0 the left chevron is disabled, so the click must neither move the selection nor
    // record an event.
    QTest::mouseClick(pager.leftChevron(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
    EXPECT_TRUE(events(kOptionChanged).isEmpty());

    // Two clicks walk the three options from 0 to 1 to 2. The third click, at the far end, must do
    // nothing, which is why two events are expected and not three.
    QTest::mouseClick(pager.rightChevron(), Qt::LeftButton, {}, middle);
    QTest::mouseClick(pager.rightChevron(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(sheet->currentOptionIndex(), 2);
    EXPECT_TRUE(pager.leftChevron()->isEnabled());
    EXPECT_FALSE(pager.rightChevron()->isEnabled());
    QTest::mouseClick(pager.rightChevron(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(sheet->currentOptionIndex(), 2);
    EXPECT_EQ(events(kOptionChanged).size(), 2);

    // The dots change at once: the current one in the accent colour.
    EXPECT_EQ(pager.dots()[2]->tint(), (SheetTint{SheetColor::accent, 1}));
    EXPECT_EQ(pager.dots()[0]->tint(), (SheetTint{SheetColor::secondary, 0.35}));
    // Dot 2 is already the current one, yet pressing it still records a third event: a dot selects
    // each time it is pressed, whether or not the index moves.
    QTest::mouseClick(pager.dots()[2], Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(events(kOptionChanged).size(), 3);
    QTest::mouseClick(pager.dots()[0], Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
}

TEST_F(SheetFixture, OnlyAnIndexChangeSlidesTheTrack)
{
    apply(kShopifyCart);
    ChoicesSection section(*sheet);
    section.show();
    OptionTrack& track = *section.pager()->track();
    EXPECT_FALSE(track.isAnimating());
    EXPECT_EQ(track.offset(), 0);

    // A new reply that keeps the index rebuilds the cards where they stand.
    const OptionCard* before = track.cards()[0];
    apply(kShopifyCart);
    EXPECT_EQ(sheet->currentOptionIndex(), 0);
    // A different address shows that the card was rebuilt. The old pointer is compared but not
    // dereferenced, since its card may be on its way out.
    EXPECT_NE(track.cards()[0], before);
    EXPECT_FALSE(track.isAnimating());
    EXPECT_EQ(track.offset(), 0);

    // Changing the index starts the slide at once; finishAnimation() then jumps to its end so the
    // test need not wait. Index 1 rests one page width to the left, hence the negative offset.
    sheet->selectOption(1);
    EXPECT_TRUE(track.isAnimating());
    track.finishAnimation();
    EXPECT_FALSE(track.isAnimating());
    EXPECT_EQ(track.offset(), -optionPageWidth);

    QList<OptionCard*> visible;
    for (OptionCard* card : track.cards()) {
        // Each card's rectangle is brought into the track's coordinates and cut to the track's own
        // area. A card resting on another page leaves an empty rectangle, so exactly one card
        // should remain.
        const QRect shown = QRect(card->mapTo(&track, QPoint(0, 0)), card->size()).intersected(track.rect());
        if (!shown.isEmpty())
            visible.append(card);
    }
    ASSERT_EQ(visible.size(), 1);
    // A card carries its option's id as object name, which ties the visible card back to the
    // model's option 1.
    EXPECT_EQ(visible[0]->objectName(), sheet->options()[1].id);
    EXPECT_EQ(visible[0]->currentness(), 1);
    EXPECT_EQ(track.cards()[0]->currentness(), 0);
}

// Sets no subtitle, price, merchant or reasons, so a quote or detail on the resulting card can
// come from the nudge alone.
PurchaseOption nudgeOption(std::optional<CommerceNetworkNudge> nudge)
{
    PurchaseOption option;
    option.source = PurchaseOption::Source::networkNudge;
    option.title = QStringLiteral("Chemex Classic 6-Cup");
    option.nudge = std::move(nudge);
    return option;
}

// The peer is fixed as Maya; the three arguments are what the rows vary. Absent and empty values
// are kept apart so that both can be tried.
CommerceNetworkNudge nudge(std::optional<QString> ago, std::optional<QString> reason, std::optional<QString> kind)
{
    CommerceNetworkNudge made;
    made.peerDisplayName = QStringLiteral("Maya");
    made.purchasedAgo = std::move(ago);
    made.reason = std::move(reason);
    made.evidenceKind = std::move(kind);
    return made;
}

TEST(OptionCards, NudgeLabelsAndDetails)
{
    struct Row {
        const char* name;
        PurchaseOption option;
        QString label;
        std::optional<QString> quote;
        std::optional<QString> detail;
    };
    // A reason of kind text_opinion becomes the quote; with another kind, or none, it becomes the
    // detail with its first letter in upper case. The rest is left alone, so "USB" survives, and
    // "ß" grows to "SS". An empty time drops the separator from the label, and an empty reason
    // gives neither quote nor detail.
    const QList<Row> rows{
        {"quote", nudgeOption(nudge("3 weeks ago", "makes the cleanest cup", "text_opinion")),
         "Maya bought this · 3 weeks ago", "makes the cleanest cup", std::nullopt},
        {"other kind capitalised", nudgeOption(nudge("", "iPhone-sized and USB", "purchase")), "Maya bought this",
         std::nullopt, "IPhone-sized and USB"},
        {"no kind", nudgeOption(nudge(std::nullopt, "ßig cup", std::nullopt)), "Maya bought this", std::nullopt,
         "SSig cup"},
        {"empty reason", nudgeOption(nudge(std::nullopt, "", "text_opinion")), "Maya bought this", std::nullopt,
         std::nullopt},
        {"no nudge", nudgeOption(std::nullopt), "A connection bought this", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OptionCardLook look = optionCardLook(row.option);
        EXPECT_EQ(nudgeLabelText(row.option), row.label);
        EXPECT_EQ(look.nudgeLabel, row.label);
        EXPECT_FALSE(look.badge);
        EXPECT_EQ(look.quote, row.quote);
        EXPECT_EQ(look.detail, row.detail);
    }
}

TEST(OptionCards, BadgesFactsReasonsAndConfidence)
{
    PurchaseOption best;
    best.source = PurchaseOption::Source::bestFit;
    // Five reasons go in and the first three are expected out, in their order.
    best.reasons = {"a", "b", "c", "d", "e"};
    best.confidence = 0.8;
    best.priceText = QStringLiteral("$25");
    OptionCardLook look = optionCardLook(best);
    EXPECT_EQ(look.badge, (SheetPillLook{"Your pick", SheetColor::green}));
    EXPECT_EQ(look.reasons, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(look.confidence, (ConfidenceLevel{"High", SheetColor::green}));
    // No merchant is set, so Price is the single fact: an unset value gets no row.
    EXPECT_EQ(look.facts, (QList<FactLook>{{"Price", "$25"}}));

    PurchaseOption other;
    other.source = PurchaseOption::Source::candidate;
    other.merchantText = QStringLiteral("Prima Coffee");
    // A plain candidate drops its reasons, unlike the best fit above.
    other.reasons = {"not shown"};
    look = optionCardLook(other);
    EXPECT_EQ(look.badge, (SheetPillLook{"Alternative", SheetColor::secondary}));
    EXPECT_FALSE(look.confidence);
    EXPECT_TRUE(look.reasons.isEmpty());
    EXPECT_FALSE(look.detail);
    EXPECT_EQ(look.facts, (QList<FactLook>{{"Merchant", "Prima Coffee"}}));
    // The subtitle is what fills a candidate's detail; before this line there was none.
    other.subtitle = QStringLiteral("White ceramic");
    EXPECT_EQ(optionCardLook(other).detail, QStringLiteral("White ceramic"));

    // The flag strengthens the border without changing its colour: purple goes from 0.25 to 0.5,
    // and secondary from 0.12 to 0.3.
    EXPECT_EQ(optionBorderTint(PurchaseOption::Source::networkNudge, true), (SheetTint{SheetColor::purple, 0.5}));
    EXPECT_EQ(optionBorderTint(PurchaseOption::Source::networkNudge, false), (SheetTint{SheetColor::purple, 0.25}));
    EXPECT_EQ(optionBorderTint(PurchaseOption::Source::candidate, true), (SheetTint{SheetColor::secondary, 0.3}));
    EXPECT_EQ(optionBorderTint(PurchaseOption::Source::bestFit, false), (SheetTint{SheetColor::secondary, 0.12}));
    EXPECT_EQ(pagerDotTint(nudgeOption(std::nullopt), false), (SheetTint{SheetColor::purple, 0.55}));
}

TEST_F(SheetFixture, PickersShowTheBoundChoiceAndWriteOnlyWhatTheUserPicks)
{
    CommercePrepareResponse reply = prepareFixture(kNeedsConfirmation);
    // Leaves one product candidate, and so one option, which is what makes the product picker
    // appear. The next two edits prepare a zero confidence, shown as "Unknown", and an empty
    // subtitle, which must leave no trailing " - " in the entry.
    reply.purchaseSheet.productCandidates->removeLast();
    (*reply.purchaseSheet.productCandidates)[0].confidence = 0;
    (*reply.purchaseSheet.merchantCandidates)[1].subtitle.clear();
    sheet->applySelection(intentRecord(), reply, std::nullopt, false);
    sheet->setSelectedProductCandidateID(QStringLiteral("cand-v60-01"));
    sheet->setSelectedMerchantDomain(QStringLiteral("prima-coffee.com"));
    ChoicesSection section(*sheet);
    CandidatePickerRow& product = *section.productPicker();
    CandidatePickerRow& merchant = *section.merchantPicker();

    EXPECT_EQ(product.picker()->itemText(0), QStringLiteral("Hario V60 Ceramic Dripper, Size 01 - One cup"));
    EXPECT_EQ(merchant.picker()->itemText(1), QStringLiteral("Sweet Maria's"));
    EXPECT_EQ(product.confidenceWord(), QStringLiteral("Unknown"));
    EXPECT_EQ(merchant.confidenceWord(), QStringLiteral("Medium"));
    EXPECT_EQ(merchant.picker()->currentIndex(), 0);

    // Showing another entry writes nothing; a user's choice does.
    merchant.picker()->setCurrentIndex(1);
    EXPECT_EQ(sheet->selectedMerchantDomain(), QStringLiteral("prima-coffee.com"));
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the test
    // emits it by hand to stand for the user.
    emit merchant.picker()->activated(1);
    EXPECT_EQ(sheet->selectedMerchantDomain(), QStringLiteral("sweetmarias.com"));
    EXPECT_EQ(merchant.confidenceWord(), QStringLiteral("Low"));

    // A domain that is not among the entries must clear the picker and its confidence word, rather
    // than leave the previous merchant showing.
    sheet->setSelectedMerchantDomain(QStringLiteral("elsewhere.example"));
    EXPECT_EQ(merchant.picker()->currentIndex(), -1);
    EXPECT_EQ(merchant.confidenceWord(), std::nullopt);

    // While a new selection is being fetched neither picker may be changed; both follow the
    // model's flag directly, with no settle() between.
    sheet->setIsRefreshingSelection(true);
    EXPECT_FALSE(product.picker()->isEnabled());
    EXPECT_FALSE(merchant.picker()->isEnabled());
    sheet->setIsRefreshingSelection(false);
    EXPECT_TRUE(merchant.picker()->isEnabled());
}

// Counts the requests to start the checkout over.
class CountingSheet : public CommercePurchaseSheetModel {
public:
    using CommercePurchaseSheetModel::CommercePurchaseSheetModel;
    int refreshes = 0;
    // Counts first and then hands on to the real method, so the model still behaves as it does in
    // the application.
    void refreshSelection() override
    {
        ++refreshes;
        CommercePurchaseSheetModel::refreshSelection();
    }
};

class CheckoutOptionsTest : public SheetFixture {
protected:
    std::unique_ptr<CountingSheet> counting;
    // Built over *counting, so it has to be destroyed before that model is.
    std::unique_ptr<CheckoutOptionsSection> section;

    void SetUp() override
    {
        SheetFixture::SetUp();
        counting = makeModel<CountingSheet>();
        // The fixture's recorder is not installed here, so events() sees nothing from this model.
        counting->setAnalyticsCapture({});
    }

    void TearDown() override
    {
        // The section goes before the model it refers to, and both go before the base fixture is
        // torn down.
        section.reset();
        counting.reset();
        SheetFixture::TearDown();
    }

    void open(const QString& fixture = kShopifyCart)
    {
        // The reply is applied before the section exists, and settle() clears whatever opening
        // left pending, so a test starts counting from a quiet state.
        counting->applySelection(intentRecord(), prepareFixture(fixture), std::nullopt, false);
        section = std::make_unique<CheckoutOptionsSection>(*counting);
        section->show();
        settle();
    }
};

TEST_F(CheckoutOptionsTest, TogglesOnlyForAShopifyCartLink)
{
    // The link type must match exactly: a capital S is enough to hide both toggles, as is having
    // no link type. The discount field and footnote stay in each case.
    const QList<std::pair<std::optional<QString>, bool>> rows{
        {"shopify_cart_permalink", true},
        {"Shopify_cart_permalink", false},
        {std::nullopt, false},
        {"bigcommerce_checkout_url", false},
    };
    for (const auto& [linkType, toggles] : rows) {
        SCOPED_TRACE(linkType.value_or("none").toStdString());
        CommercePrepareResponse reply = prepareFixture(kShopifyCart);
        reply.purchaseSheet.checkoutLinkType = linkType;
        counting->applySelection(intentRecord(), reply, std::nullopt, false);
        CheckoutOptionsSection options(*counting);
        EXPECT_EQ(options.savedDetails()->isVisibleTo(&options), toggles);
        EXPECT_EQ(options.shopPay()->isVisibleTo(&options), toggles);
        EXPECT_TRUE(options.discountCode()->isVisibleTo(&options));
        EXPECT_EQ(options.discountCode()->placeholderText(), QStringLiteral("Discount code (optional)"));
        EXPECT_TRUE(options.footnote()->isVisibleTo(&options));
        EXPECT_FALSE(options.error()->isVisibleTo(&options));
        counting->setCheckoutOptionError(QStringLiteral("Nope."));
        EXPECT_TRUE(options.error()->isVisibleTo(&options));
        EXPECT_EQ(options.error()->text(), QStringLiteral("Nope."));
        // The model is shared by the rows, so the error must be cleared or the next row would
        // start with it showing.
        counting->setCheckoutOptionError(std::nullopt);
    }
}

TEST_F(CheckoutOptionsTest, EachRealChangeAsksOnceALaterTurn)
{
    open();
    EXPECT_EQ(counting->refreshes, 0);

    // Five key presses are five separate changes, so five requests are due. None has run yet at
    // the first check, because they wait for settle().
    QTest::keyClicks(section->discountCode(), QStringLiteral("SAVE1"));
    EXPECT_EQ(counting->refreshes, 0);
    settle();
    EXPECT_EQ(counting->refreshes, 5);
    EXPECT_EQ(counting->discountCode(), QStringLiteral("SAVE1"));

    counting->refreshes = 0;
    // Inserting over the selection replaces SAVE1 in a single edit, so one request is expected
    // however long the new code is.
    section->discountCode()->selectAll();
    section->discountCode()->insert(QStringLiteral("WELCOME"));
    settle();
    EXPECT_EQ(counting->refreshes, 1);

    // The Shop Pay toggle can be used just while saved details are on, so they are turned on
    // first.
    counting->setUseSavedAddress(true);
    EXPECT_TRUE(section->shopPay()->isEnabled());
    section->shopPay()->click();
    EXPECT_TRUE(counting->preferShopPay());
    // Lets the requests from the two set-up changes run before the counter is zeroed, so that they
    // do not add to the next count.
    settle();
    counting->refreshes = 0;
    // Turning saved details off turns Shop Pay off in the model, which asks a second time.
    section->savedDetails()->click();
    settle();
    EXPECT_EQ(counting->refreshes, 2);
    EXPECT_FALSE(counting->preferShopPay());
    EXPECT_FALSE(section->shopPay()->isChecked());
    EXPECT_FALSE(section->shopPay()->isEnabled());
}

TEST_F(CheckoutOptionsTest, AResetOnANewReplyShowsAtOnceAndTheCaretStays)
{
    open();
    QLineEdit& field = *section->discountCode();
    QTest::keyClicks(&field, QStringLiteral("ABCD"));
    // Typing X between B and C must leave the caret at 3. If the model's change were written back
    // with setText(), the caret would jump to the end, at 5.
    field.setCursorPosition(2);
    QTest::keyClicks(&field, QStringLiteral("X"));
    settle();
    EXPECT_EQ(counting->discountCode(), QStringLiteral("ABXCD"));
    EXPECT_EQ(field.cursorPosition(), 3);

    // Another store: the model clears the settings, and the field with them.
    counting->applySelection(intentRecord(), prepareFixture(kBigcommerceCheckout), std::nullopt, false);
    // Read without settle(): the field has to be empty as soon as the reply is applied.
    EXPECT_EQ(field.text(), QString());
}

TEST_F(CheckoutOptionsTest, DiscountCodesReachTheRunBody)
{
    const QString astral = QStringLiteral("😀");
    struct Row {
        const char* name;
        QString typed;
        std::optional<QJsonArray> sent; // none: refused, nothing sent
    };
    // The limit counts Unicode scalars, not QString's UTF-16 units. The emoji takes two units, so
    // 32 of them plus 32 letters make 96 units but 64 scalars, which is allowed; one more letter
    // makes 65 and is refused. White space at the ends is trimmed, and a code of nothing else
    // sends an empty list instead of an error.
    const QList<Row> rows{
        {"64 scalars", astral.repeated(32) + QString(32, u'a'), QJsonArray{astral.repeated(32) + QString(32, u'a')}},
        {"65 scalars", astral.repeated(32) + QString(33, u'a'), std::nullopt},
        {"a comma", QStringLiteral("SAVE10,FREESHIP"), std::nullopt},
        {"white space only", QStringLiteral(" \t "), QJsonArray{}},
        {"trimmed", QStringLiteral("  SAVE10 "), QJsonArray{QStringLiteral("SAVE10")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The section refers to the old model, so it has to go before that model is replaced. A
        // fresh pair for each row keeps an earlier code or error out of the next one.
        section.reset();
        counting = makeModel<CountingSheet>();
        counting->setAnalyticsCapture({});
        open(kBigcommerceCheckout);
        section->discountCode()->insert(row.typed);
        settle();
        // The fake network keeps the calls of earlier rows, so each row compares against the count
        // taken just before its own press.
        const qsizetype before = net->calls("POST", kRunsPath).size();
        counting->startCheckout(false, false, QStringLiteral("complete"), true, false, std::nullopt, {});
        const auto calls = net->calls("POST", kRunsPath);
        if (!row.sent) {
            // A refused code must stop the checkout before a run is requested, with the reason
            // shown in the section at once.
            EXPECT_EQ(calls.size(), before);
            EXPECT_TRUE(section->error()->isVisibleTo(section.get()));
            EXPECT_EQ(section->error()->text(), kCodeRefused);
            continue;
        }
        ASSERT_EQ(calls.size(), before + 1);
        ASSERT_TRUE(calls.last().body);
        EXPECT_EQ(calls.last().body->value(QStringLiteral("discount_codes")).toArray(), *row.sent);
        EXPECT_FALSE(section->error()->isVisibleTo(section.get()));
    }
}

} // namespace
} // namespace orvane
