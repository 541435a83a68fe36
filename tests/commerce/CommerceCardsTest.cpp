/*
 * Checks restock, rack and ask cards from JSON decoding through to the texts, suggestions and list
 * positions derived from them. Three complete JSON objects are the shared starting point: decoding
 * tests damage a copy, while later tests decode one and overwrite the fields under study. Replies
 * are tested as wrappers that fail whole when one card is bad. Displayed prices and dates are
 * tested in a fixture, because they depend on the process-wide locale and application time zone,
 * which must be set before formatting and reset afterwards.
 */
#include "commerce/CommerceCards.h"

#include "foundation/time/AppTimeZone.h"

#include "support/QtPrinters.h"
#include "support/SuggestionIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Price is the one optional key here. The creation time needs more than 32 bits, so a round trip
// would show a narrowed integer.
QJsonObject restockJson()
{
    return QJsonObject{
        {"suggestion_id", "rs-1"},
        {"group_id", "g-1"},
        {"text", "Time to reorder coffee"},
        {"product_key", "coffee-1kg"},
        {"product_name", "Coffee"},
        {"brand", "Roast"},
        {"merchant_domain", "shop.test"},
        {"price", 12.5},
        {"currency", "USD"},
        {"price_source", "receipt"},
        {"url", "https://shop.test/c"},
        {"due_score", 0.75},
        {"days_overdue", 3.5},
        {"expected_interval_days", 30},
        {"created_at_ms", 1733011200000LL},
    };
}

// Has 17 keys, five of them optional. The brand, merchant_domain and url keys are required
// although their values are empty: empty text counts as present.
QJsonObject rackJson()
{
    return QJsonObject{
        {"suggestion_id", "rk-1"},
        {"group_id", "g-2"},
        {"text", "Buy batteries"},
        {"product_query", "AA batteries"},
        {"quantity", 3},
        {"deadline_ms", 1741089600000LL},
        {"price_cap", 25},
        {"recipient", "Sam"},
        {"last_price", 12.99},
        {"currency", "USD"},
        {"last_purchased_at_ms", 1741089600000LL},
        {"purchase_count", 2},
        {"brand", ""},
        {"merchant_domain", ""},
        {"url", ""},
        {"source", "overlay"},
        {"created_at_ms", 1733011200000LL},
    };
}

QJsonObject askJson()
{
    return QJsonObject{
        {"suggestion_id", "ask-1"},
        {"group_id", "g-3"},
        {"text", "Get milk"},
        {"person_name", "Ana"},
        {"from_me", false},
        {"platform", "gmail"},
        {"excerpt", "could you get milk?"},
        {"asked_at_ms", 1733011200000LL},
    };
}

using Decode = std::function<bool(const QJsonObject&)>;

// Hides the card type behind a function so one loop can test all kinds. Keys not named in the
// optional list are taken as required, so a new optional key in the JSON above must be added here
// too.
struct Kind {
    const char* name;
    std::function<QJsonObject()> valid;
    Decode decodes;
    QStringList optional;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for callers.
const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all{
        {"restock", restockJson, [](const QJsonObject& o) { return RestockCard::decode(o).has_value(); }, {"price"}},
        {"rack",
         rackJson,
         [](const QJsonObject& o) { return RackCard::decode(o).has_value(); },
         {"deadline_ms", "price_cap", "recipient", "last_price", "last_purchased_at_ms"}},
        {"ask", askJson, [](const QJsonObject& o) { return AskCard::decode(o).has_value(); }, {}},
    };
    return all;
}

// A value of a JSON type that no field of the cards has together with its own.
QJsonValue wrongTypeFor(const QJsonValue& v)
{
    // Text becomes the number 7; numbers and booleans become the text "7". The replacement
    // therefore never matches the original type.
    return v.isString() ? QJsonValue(7) : QJsonValue(QStringLiteral("7"));
}

TEST(CommerceCardDecode, EveryRequiredKeyMustBePresentNonNullAndOfItsType)
{
    for (const Kind& kind : kinds()) {
        const QJsonObject valid = kind.valid();
        // The untouched object has to decode first; otherwise the rejections below could come from
        // an already broken base and prove nothing.
        ASSERT_TRUE(kind.decodes(valid)) << kind.name;

        QJsonObject extra = valid;
        extra.insert("unknown_key", QJsonArray{1, 2});
        EXPECT_TRUE(kind.decodes(extra)) << kind.name << ": keys not listed are ignored";

        // Each key is removed, nulled and mistyped in separate copies. For the restock price the
        // first two still decode and the third fails, because being optional excuses absence but
        // not a wrong type.
        for (const QString& key : valid.keys()) {
            const bool required = !kind.optional.contains(key);
            QJsonObject missing = valid;
            missing.remove(key);
            EXPECT_EQ(kind.decodes(missing), !required) << kind.name << " without " << key.toStdString();

            QJsonObject null = valid;
            null.insert(key, QJsonValue::Null);
            EXPECT_EQ(kind.decodes(null), !required) << kind.name << " with null " << key.toStdString();

            QJsonObject wrong = valid;
            wrong.insert(key, wrongTypeFor(valid.value(key)));
            EXPECT_FALSE(kind.decodes(wrong)) << kind.name << " with a wrong type for " << key.toStdString();
        }
    }
}

TEST(CommerceCardDecode, IntegersMustBeWholeAndBooleansMustBeBooleans)
{
    struct Case {
        // Serves two purposes: it builds the object, and its address is compared below to choose
        // the matching decoder. A further base function would fall through to the ask decoder
        // unless that choice is extended.
        QJsonObject (*base)();
        const char* key;
        QJsonValue value;
        bool decodes;
    };
    // Integer fields accept 2.0 but not 1.5, while expected_interval_days accepts 30.25 because it
    // is not an integer field. The half added to 1.5e12 is exactly representable in a double, so
    // the fraction really reaches the decoder.
    const Case cases[] = {
        {rackJson, "quantity", 1.5, false},
        {rackJson, "quantity", 2.0, true},
        {rackJson, "price_cap", 24, true}, // a whole number is still a number
        {restockJson, "created_at_ms", 1.5e12 + 0.5, false},
        {restockJson, "expected_interval_days", 30.25, true},
        {askJson, "from_me", 1, false},
        {askJson, "from_me", true, true},
    };
    for (const Case& c : cases) {
        QJsonObject o = c.base();
        o.insert(c.key, c.value);
        const bool decoded = c.base == rackJson      ? RackCard::decode(o).has_value()
                             : c.base == restockJson ? RestockCard::decode(o).has_value()
                                                     : AskCard::decode(o).has_value();
        // The value is wrapped in an array because a JSON document holds an array or an object,
        // not a bare value.
        EXPECT_EQ(decoded, c.decodes) << c.key << " = " << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    }
}

TEST(CommerceCardDecode, AbsentOptionalsDecodeEmptyAndAreLeftOutWhenEncoded)
{
    QJsonObject o = rackJson();
    // Three optional keys are removed and the other two set to null, so both forms of absence are
    // covered in one card.
    for (const char* key : {"deadline_ms", "recipient", "last_purchased_at_ms"})
        o.remove(key);
    o.insert("price_cap", QJsonValue::Null);
    o.insert("last_price", QJsonValue::Null);
    const auto card = RackCard::decode(o);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->deadlineMs);
    EXPECT_FALSE(card->priceCap);
    EXPECT_FALSE(card->recipient);
    EXPECT_EQ(card->quantity, 3);

    const QJsonObject encoded = card->encode();
    for (const char* key : {"deadline_ms", "price_cap", "recipient", "last_price", "last_purchased_at_ms"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    // The 17 keys of the full object less the five optional ones leave 12, so required keys with
    // empty text are still written.
    EXPECT_EQ(encoded.size(), 12);

    // A full card survives encoding whole, 64-bit times included.
    for (const Kind& kind : kinds()) {
        const QJsonObject valid = kind.valid();
        // Comparing with a std::string compares the characters; two plain char pointers would be
        // compared by address.
        if (kind.name == std::string("rack"))
            EXPECT_EQ(RackCard::decode(valid)->encode(), valid);
        else if (kind.name == std::string("restock"))
            EXPECT_EQ(RestockCard::decode(valid)->encode(), valid);
        else
            EXPECT_EQ(AskCard::decode(valid)->encode(), valid);
    }
}

TEST(CommerceCardReplies, OneBadCardOrMissingKeyFailsTheWholeReply)
{
    QJsonObject badAsk = askJson();
    badAsk.remove("asked_at_ms");

    EXPECT_TRUE(AskPollResponse::decode(QJsonObject{{"cards", QJsonArray{askJson(), askJson()}}}));
    EXPECT_FALSE(AskPollResponse::decode(QJsonObject{{"cards", QJsonArray{askJson(), badAsk}}}));
    // The object given here is a valid card, so only the missing list around it can cause the
    // failure.
    EXPECT_FALSE(AskPollResponse::decode(QJsonObject{{"cards", askJson()}})) << "cards must be a list";
    EXPECT_FALSE(AskPollResponse::decode(QJsonObject{}));
    EXPECT_TRUE(RackPollResponse::decode(QJsonObject{{"cards", QJsonArray{rackJson()}}}));
    EXPECT_FALSE(RackPollResponse::decode(QJsonObject{{"cards", QJsonValue::Null}}));

    // The count is unused, yet a restock poll without it is malformed.
    EXPECT_FALSE(RestockPollResponse::decode(QJsonObject{{"cards", QJsonArray{restockJson()}}}));
    const auto restock = RestockPollResponse::decode(QJsonObject{{"cards", QJsonArray{restockJson()}}, {"created", 4}});
    ASSERT_TRUE(restock);
    EXPECT_EQ(restock->created, 4);
    ASSERT_EQ(restock->cards.size(), 1);
    EXPECT_EQ(restock->cards[0].productKey, QStringLiteral("coffee-1kg"));

    // The muted flag is required and must be a boolean; the text "yes" is not converted.
    EXPECT_TRUE(RestockMuteResponse::decode(QJsonObject{{"product_key", "k"}, {"muted", true}}));
    EXPECT_FALSE(RestockMuteResponse::decode(QJsonObject{{"product_key", "k"}}));
    EXPECT_FALSE(RestockMuteResponse::decode(QJsonObject{{"product_key", "k"}, {"muted", "yes"}}));
}

TEST(CommerceCardReplies, AJotYieldsItsListWhenNotEmptyElseItsSingleCard)
{
    // The ids differ from the rk-1 of the single card, so the resulting ids reveal which source
    // was used and in what order.
    QJsonObject second = rackJson();
    second.insert("suggestion_id", "rk-2");
    QJsonObject third = rackJson();
    third.insert("suggestion_id", "rk-3");

    struct Case {
        const char* name;
        QJsonValue cards;
        QStringList ids;
    };
    const Case cases[] = {
        {"absent", QJsonValue::Undefined, {"rk-1"}},
        {"null", QJsonValue::Null, {"rk-1"}},
        {"empty", QJsonArray{}, {"rk-1"}},
        {"two", QJsonArray{second, third}, {"rk-2", "rk-3"}},
    };
    for (const Case& c : cases) {
        QJsonObject o{{"card", rackJson()}, {"duplicate", true}};
        // Undefined stands for a reply without the key, so nothing is inserted and the single card
        // is expected back.
        if (!c.cards.isUndefined())
            o.insert("cards", c.cards);
        const auto reply = RackJotResponse::decode(o);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_TRUE(reply->duplicate);
        QStringList ids;
        for (const RackCard& card : reply->jottedCards())
            ids.append(card.suggestionId);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // The duplicate flag is required even with a valid card. The list may be absent or null, but
    // an object in its place fails the reply instead of falling back to the single card.
    EXPECT_FALSE(RackJotResponse::decode(QJsonObject{{"card", rackJson()}}));
    EXPECT_FALSE(
        RackJotResponse::decode(QJsonObject{{"card", rackJson()}, {"duplicate", false}, {"cards", rackJson()}}));
}

// Pins US English and UTC, so expected texts such as "by Mar 4" do not depend on the machine
// running the tests.
class CommerceCardTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setAppTimeZone(QTimeZone(QByteArray("UTC")));
        clearDateFormatterCache();
    }
    void TearDown() override
    {
        // Runs even when an assertion ended the test early, so a zone or locale set by one test
        // does not leak into the next.
        setAppTimeZone(std::nullopt);
        QLocale::setDefault(QLocale::c());
        clearDateFormatterCache();
    }

    // Returns a new card by value, which each test may change freely. It relies on the rack JSON
    // decoding, as the optional is dereferenced unchecked.
    static RackCard rack() { return *RackCard::decode(rackJson()); }
};

// 2025-03-04T12:00:00Z
constexpr qint64 kMarch4 = 1741089600000LL;

// Parts come in the order quantity, deadline, cap, and one without a value is left out. Quantities
// 1 and 0 add nothing; 2 gives "×2".
TEST_F(CommerceCardTexts, RackDetailParts)
{
    struct Case {
        qint64 quantity;
        std::optional<qint64> deadline;
        std::optional<double> cap;
        QString currency;
        QStringList parts;
    };
    // A whole cap drops its decimals, so 25.0 gives "$25". Wholeness is judged before rounding:
    // 24.999 is not whole and gives "$25.00". USD gets the dollar sign, EUR is written as a code
    // before the number, and an empty currency leaves the number alone.
    const Case cases[] = {
        {3, kMarch4, 25.0, "USD", {"×3", "by Mar 4", "under $25"}},
        {1, std::nullopt, std::nullopt, "USD", {}},
        {2, std::nullopt, 24.5, "USD", {"×2", "under $24.50"}},
        {0, std::nullopt, 24.999, "USD", {"under $25.00"}},
        {1, std::nullopt, 25.0, "EUR", {"under EUR 25"}},
        {1, std::nullopt, 7.0, "", {"under 7"}},
        {1, kMarch4, std::nullopt, "USD", {"by Mar 4"}},
    };
    for (const Case& c : cases) {
        RackCard card = rack();
        card.quantity = c.quantity;
        card.deadlineMs = c.deadline;
        card.priceCap = c.cap;
        card.currency = c.currency;
        EXPECT_EQ(card.detailParts(), c.parts) << c.quantity << " " << c.currency.toStdString();
    }
}

TEST_F(CommerceCardTexts, DatesFollowTheApplicationTimeZone)
{
    RackCard card = rack();
    card.quantity = 1;
    card.priceCap.reset();
    // One millisecond before midnight UTC. Tokyo is nine hours ahead, so the same instant is
    // 08:59:59.999 on March 5 there.
    card.deadlineMs = 1741132800000LL - 1; // 2025-03-04T23:59:59.999Z
    EXPECT_EQ(card.detailParts(), QStringList{"by Mar 4"});
    // The formatter cache is not cleared by the test here, so the new zone has to take effect on
    // the next call without that step.
    setAppTimeZone(QTimeZone(QByteArray("Asia/Tokyo")));
    EXPECT_EQ(card.detailParts(), QStringList{"by Mar 5"});
}

TEST_F(CommerceCardTexts, LastPurchaseNeedsBothPriceAndDate)
{
    RackCard card = rack();
    EXPECT_EQ(card.lastPurchaseText(), QStringLiteral("last: $12.99 · Mar"));
    // The currency is compared with case: "usd" gets no dollar sign and is printed as it stands
    // before the amount.
    card.currency = "usd";
    EXPECT_EQ(card.lastPurchaseText(), QStringLiteral("last: usd 12.99 · Mar"));
    card.lastPurchasedAtMs.reset();
    EXPECT_FALSE(card.lastPurchaseText());
    // Starts again from a full card to bring the date back, so the missing price alone explains
    // the empty result.
    card = rack();
    card.lastPrice.reset();
    EXPECT_FALSE(card.lastPurchaseText());
}

// Unlike the price cap, this price keeps two decimals even when whole: 12.0 gives "12.00". Half a
// cent rounds up to "$0.01", and no price gives no text at all.
TEST_F(CommerceCardTexts, RestockPriceText)
{
    struct Case {
        std::optional<double> price;
        QString currency;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {12.5, "USD", "$12.50"},    {12.5, "EUR", "EUR 12.50"},          {12.5, "", "12.50"},
        {12.0, "usd", "usd 12.00"}, {std::nullopt, "USD", std::nullopt}, {0.005, "USD", "$0.01"},
    };
    RestockCard card = *RestockCard::decode(restockJson());
    // The card is reused between cases, which works because each one overwrites both fields the
    // text is made from.
    for (const Case& c : cases) {
        card.price = c.price;
        card.currency = c.currency;
        EXPECT_EQ(card.priceText(), c.text) << c.currency.toStdString();
    }
}

// The restock score is the card's due_score, 0.75, while the other two kinds use 1.0. Restock and
// rack contexts are a tag followed by the product name or query; the ask context is the excerpt
// itself. Only the ask suggestion writes person_name and platform.
TEST(CommerceCardSuggestions, EachKindBecomesAPurchaseSuggestion)
{
    const Suggestion restock = RestockCard::decode(restockJson())->asSuggestion();
    const Suggestion rack = RackCard::decode(rackJson())->asSuggestion();
    const Suggestion ask = AskCard::decode(askJson())->asSuggestion();

    EXPECT_EQ(restock.encode(), (QJsonObject{{"id", "rs-1"},
                                             {"group_id", "g-1"},
                                             {"action_type", "purchase_product"},
                                             {"target_app", "email"},
                                             {"text", "Time to reorder coffee"},
                                             {"score", 0.75},
                                             {"context", "[RESTOCK] Coffee"},
                                             {"type", "suggestion"}}));
    EXPECT_EQ(rack.encode(), (QJsonObject{{"id", "rk-1"},
                                          {"group_id", "g-2"},
                                          {"action_type", "purchase_product"},
                                          {"target_app", "email"},
                                          {"text", "Buy batteries"},
                                          {"score", 1.0},
                                          {"context", "[RACK] AA batteries"},
                                          {"type", "suggestion"}}));
    EXPECT_EQ(ask.encode(), (QJsonObject{{"id", "ask-1"},
                                         {"group_id", "g-3"},
                                         {"action_type", "purchase_product"},
                                         {"target_app", "email"},
                                         {"text", "Get milk"},
                                         {"score", 1.0},
                                         {"context", "could you get milk?"},
                                         {"type", "suggestion"},
                                         {"person_name", "Ana"},
                                         {"platform", "gmail"}}));
}

// Only the exact platform "gmail" targets email; "Gmail" and an empty platform go to chat. An
// empty excerpt falls back to the card's text, and an empty person or platform becomes an absent
// value, not empty text.
TEST(CommerceCardSuggestions, AskCardPlatformExcerptAndEmptyTexts)
{
    struct Case {
        QString platform;
        QString excerpt;
        QString person;
        QString targetApp;
        QString context;
    };
    const Case cases[] = {
        {"gmail", "", "Ana", "email", "Get milk"},
        {"Gmail", "hey", "", "chat", "hey"},
        {"", "", "", "chat", "Get milk"},
        {"imessage", "x", "Bo", "chat", "x"},
    };
    for (const Case& c : cases) {
        AskCard card = *AskCard::decode(askJson());
        card.platform = c.platform;
        card.excerpt = c.excerpt;
        card.personName = c.person;
        const Suggestion s = card.asSuggestion();
        EXPECT_EQ(s.targetApp, c.targetApp) << c.platform.toStdString();
        EXPECT_EQ(s.context, c.context);
        EXPECT_EQ(s.personName, c.person.isEmpty() ? std::nullopt : std::optional<QString>(c.person));
        EXPECT_EQ(s.platform, c.platform.isEmpty() ? std::nullopt : std::optional<QString>(c.platform));
    }
}

// Cards made here differ only in id and time, the two values that decide their place in a list.
AskCard ask(const char* id, qint64 at)
{
    AskCard c = *AskCard::decode(askJson());
    c.suggestionId = QString::fromUtf8(id);
    c.askedAtMs = at;
    return c;
}

TEST(CommerceAskCardInsertion, PutsTheCardBackNewestFirstThenByIdOrLeavesAListedIdAlone)
{
    const QList<AskCard> list{ask("b", 300), ask("a", 200), ask("c", 200), ask("d", 100)};
    // 250 falls between 300 and 200, so x goes second. In the next case b2 ties with a and c at
    // 200, and the id decides: a, b2, c.
    EXPECT_EQ(idsOf(ask("x", 250).inserted(list)), (QStringList{"b", "x", "a", "c", "d"}));
    EXPECT_EQ(idsOf(ask("b2", 200).inserted(list)), (QStringList{"b", "a", "b2", "c", "d"}));
    EXPECT_EQ(idsOf(ask("z", 50).inserted(list)), (QStringList{"b", "a", "c", "d", "z"}));
    // The listed card wins: its new time of 999 would put it first, yet the order stays as it was.
    EXPECT_EQ(idsOf(ask("a", 999).inserted(list)), idsOf(list)) << "already listed: unchanged";
    EXPECT_EQ(idsOf(ask("a", 1).inserted({})), QStringList{"a"});

    // An unsorted list is sorted once the card goes in.
    EXPECT_EQ(idsOf(ask("m", 150).inserted({ask("d", 100), ask("b", 300)})), (QStringList{"b", "m", "d"}));

    // Ids compare by Unicode scalars in composed form: "é" composed and decomposed are one id.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    AskCard listed = ask("", 10);
    listed.suggestionId = composed;
    // The time equals the listed card's, leaving the spelling of the id as the only difference. A
    // list size of one shows the two spellings were taken as the same card.
    AskCard back = ask("", 10);
    back.suggestionId = decomposed;
    EXPECT_EQ(back.inserted({listed}).size(), 1);
    // U+FF21 sorts before U+1F600 although its UTF-16 unit is larger than the surrogate.
    AskCard wide = ask("", 10);
    wide.suggestionId = QStringLiteral("\uFF21");
    AskCard emoji = ask("", 10);
    // In UTF-16 this character starts with the unit D83D, which is below FF21, so comparing unit
    // by unit would put it first. Equal times make the id decide the order.
    emoji.suggestionId = QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(idsOf(emoji.inserted({wide})), (QStringList{wide.suggestionId, emoji.suggestionId}));
}

// The notification key is "product:" plus the product key, so cards for one product share it. With
// an empty product key it falls back to the suggestion id, without a prefix.
TEST(CommerceRestockKeys, NotificationKeyAndProductMatch)
{
    RestockCard card = *RestockCard::decode(restockJson());
    card.productKey = "abc";
    EXPECT_EQ(card.notificationKey(), QStringLiteral("product:abc"));
    card.productKey.clear();
    EXPECT_EQ(card.notificationKey(), QStringLiteral("rs-1"));

    card.productKey = "abc";
    RestockCard other = card;
    // Two suggestions for the same product both match, since the suggestion id plays no part in
    // the comparison.
    other.suggestionId = "rs-2";
    EXPECT_TRUE(card.matchesProductKey("abc"));
    EXPECT_TRUE(other.matchesProductKey("abc"));
    // The whole key must match: case counts, a trailing space is not trimmed, and neither a
    // shorter nor a longer key will do.
    for (const char* key : {"ABC", "abc ", "ab", "abcd", ""})
        EXPECT_FALSE(card.matchesProductKey(QString::fromUtf8(key))) << key;
    card.productKey = QStringLiteral("cafe\u0301");
    EXPECT_TRUE(card.matchesProductKey(QStringLiteral("caf\u00e9"))) << "canonically equivalent keys match";
}

} // namespace
