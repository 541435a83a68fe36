/*
 * Checks the JSON messages between the extension and the host. Requests are decoded from literal
 * bodies to see which are accepted. Replies are built through their named constructors and checked
 * by their encoded keys, and the refusal codes are matched one by one with their enum values. The
 * last test compares the two ways of writing a reply, through a QJsonObject and directly into
 * bytes, which have to give the same output.
 */
#include "HostWire.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orvane;

namespace {

// Takes a C string, which ends at the first NUL. The table below therefore holds byte arrays,
// since one of its bodies contains a raw NUL.
json::Decoded<HostRequest> decodeRequest(const char* text)
{
    return json::decodeBytes<HostRequest>(QByteArray(text));
}

// A single member without the braces around it; whoever uses it adds the comma before and the
// closing brace after.
constexpr const char* kJob =
    R"("job":{"run_id":"6f1c2a7e-3b4d-4e5f-8a9b-0c1d2e3f4a5b","merchant_origin":"https://shop.example","quantity":1})";

} // namespace

TEST(HostWireRequest, DecodeTable)
{
    // Decoding checks the shape and not the meaning: a type of x and a run_id of x both pass. An
    // optional part may be missing or null, but one that is present must be complete and of the
    // right type, or the whole request is refused. JSON forbids raw control characters in strings,
    // so the raw NUL and line break fail while the escaped NUL is accepted.
    const struct {
        const char* name;
        QByteArray body;
        bool decodes;
    } cases[] = {
        {"minimal", QByteArray(R"({"id":"1","type":"card.get",)") + kJob + "}", true},
        {"quantity 1.5", R"({"id":"1","type":"card.get","job":{"run_id":"x","merchant_origin":"o","quantity":1.5}})",
         false},
        {"job without quantity", R"({"id":"1","type":"card.get","job":{"run_id":"x","merchant_origin":"o"}})", true},
        {"job without run_id", R"({"id":"1","type":"card.get","job":{"merchant_origin":"o"}})", false},
        {"null optional", R"({"id":"1","type":"profile.get","field":null,"observed":null,"mandate":null})", true},
        {"wrong-typed optional", R"({"id":"1","type":"profile.get","field":7})", false},
        {"unknown keys ignored", R"({"id":"1","type":"x","extra":{"deep":[1,2]},"another":null})", true},
        {"observed without lines",
         R"({"id":"1","type":"card.get","observed":{"merchant_origin":"o","recurring_terms":false}})", false},
        {"observed without recurring_terms",
         R"({"id":"1","type":"card.get","observed":{"merchant_origin":"o","lines":[]}})", false},
        {"observed line without quantity",
         R"({"id":"1","type":"card.get","observed":{"merchant_origin":"o","lines":[{"title":"t"}],"recurring_terms":false}})",
         false},
        {"observed complete",
         R"({"id":"1","type":"card.get","observed":{"merchant_origin":"o","total_minor":999,"currency":"USD","lines":[{"quantity":1,"price_minor":999}],"recurring_terms":false}})",
         true},
        {"mandate missing signature", R"({"id":"1","type":"card.get","mandate":{"signed_payload":"{}"}})", false},
        {"id missing", R"({"type":"card.get"})", false},
        {"id null", R"({"id":null,"type":"card.get"})", false},
        {"not an object", R"(["id"])", false},
        {"a raw NUL in the id", QByteArray(R"({"id":"1)") + '\0' + R"(","type":"card.get"})", false},
        {"a raw line break in the type", "{\"id\":\"1\",\"type\":\"card\n.get\"}", false},
        {"an escaped NUL in the id", R"({"id":"1\u0000","type":"card.get"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::decodeBytes<HostRequest>(c.body).has_value(), c.decodes);
    }
    const auto req = decodeRequest(R"({"id":"1","type":"profile.get","field":null})");
    ASSERT_TRUE(req.has_value());
    // A null and a missing key end up the same: neither leaves a value.
    EXPECT_FALSE(req->field.has_value());
    EXPECT_FALSE(req->observed.has_value());
}

TEST(HostWireReply, ExactKeySets)
{
    // QJsonObject returns its keys sorted, so the lists below are in alphabetical order whatever
    // order encode inserts them in. Comparing whole lists also catches a key too many, such as a
    // value in a refusal.
    const auto keys = [](const HostReply& r) { return r.encode().keys(); };
    EXPECT_EQ(keys(HostReply::refusal(QStringLiteral("a"), HostRefusal::badRequest)),
              (QStringList{QStringLiteral("error"), QStringLiteral("id"), QStringLiteral("ok")}));
    EXPECT_EQ(keys(HostReply::withValue(QStringLiteral("a"), QStringLiteral("v"))),
              (QStringList{QStringLiteral("id"), QStringLiteral("ok"), QStringLiteral("value")}));
    const HostPermit permit{QString(44, u'A'), QStringLiteral("r"), QStringLiteral("n"), 1'800'000'000};
    const HostReply withPermit = HostReply::withPermit(QStringLiteral("a"), permit);
    EXPECT_EQ(keys(withPermit), (QStringList{QStringLiteral("id"), QStringLiteral("ok"), QStringLiteral("permit")}));
    EXPECT_EQ(withPermit.encode().value(QStringLiteral("permit")).toObject().keys(),
              (QStringList{QStringLiteral("expires_at"), QStringLiteral("nonce"), QStringLiteral("run_id"),
                           QStringLiteral("token")}));
    // Round trip.
    EXPECT_EQ(HostReply::decode(withPermit.encode()).value(), withPermit);
    // An empty id is still written as a key with an empty string, so a refusal has the same three
    // keys when the request's id is unknown.
    EXPECT_EQ(
        QJsonDocument(HostReply::refusal(QString(), HostRefusal::otpNone).encode()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"error":"otp_none","id":"","ok":false})"));
}

TEST(HostWireRefusal, TwentyOneCodesInOrder)
{
    // The position in this table is the enum's numeric value: bad_request is 0 and otp_unavailable
    // is 20. A code that is added or moved in the enum has to be added or moved here as well.
    const char* expected[] = {
        "bad_request",          "unknown_type",      "caller_not_allowed",   "not_enabled",      "not_enrolled",
        "origin_mismatch",      "unknown_field",     "profile_unavailable",  "mandate_required", "mandate_unverified",
        "mandate_expired",      "purchase_mismatch", "permit_replayed",      "card_unavailable", "part_unavailable",
        "card_amount_mismatch", "card_not_filled",   "keychain_unavailable", "otp_none",         "otp_expired",
        "otp_unavailable",
    };
    // Stops the test on a length mismatch, so the loop cannot run past the end of the table.
    ASSERT_EQ(std::size(expected), size_t(kHostRefusalCount));
    for (int i = 0; i < kHostRefusalCount; ++i) {
        const auto refusal = static_cast<HostRefusal>(i);
        EXPECT_EQ(hostRefusalRawValue(refusal), QLatin1String(expected[i]));
        EXPECT_EQ(hostRefusalFromRawValue(QLatin1String(expected[i])), refusal);
    }
    // Codes are matched exactly: another case, a trailing space or an empty string gives no
    // refusal.
    EXPECT_FALSE(hostRefusalFromRawValue(QStringLiteral("Bad_request")).has_value());
    EXPECT_FALSE(hostRefusalFromRawValue(QStringLiteral("bad_request ")).has_value());
    EXPECT_FALSE(hostRefusalFromRawValue(QString()).has_value());
}

TEST(HostWireReply, CompactBytesAreTheObjectsCompactForm)
{
    // Collects what a JSON writer can get wrong: quote, backslash, slash, the short escapes, other
    // control characters, multi-byte text and a surrogate pair. At the end come a lone high and a
    // lone low surrogate; the x between them keeps them from forming a valid pair.
    const QString awkward = QStringLiteral("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f é 日本 😀 ") + QChar(0xD800) + u'x'
                            + QChar(0xDC00);
    // The large expiry is 2^53 + 1, which a double cannot hold: passing through one would turn the
    // final 3 into a 2. The -1 covers the sign, and the empty strings show that keys are written
    // even without content.
    const HostReply replies[] = {
        HostReply::refusal(QString(), HostRefusal::badRequest),
        HostReply::refusal(QStringLiteral("r1"), HostRefusal::otpUnavailable),
        HostReply::withValue(QStringLiteral("r2"), QStringLiteral("4242424242424242")),
        HostReply::withValue(awkward, awkward),
        HostReply::withValue(QStringLiteral("r3"), QString()),
        HostReply::withPermit(QStringLiteral("r4"), HostPermit{QStringLiteral("tok"), QStringLiteral("run"),
                                                               QStringLiteral("n"), 9'007'199'254'740'993}),
        HostReply::withPermit(QStringLiteral("r5"), HostPermit{awkward, QString(), QString(), -1}),
    };
    for (const HostReply& reply : replies) {
        SCOPED_TRACE(reply.id.toStdString());
        QByteArray compact;
        json::CompactWriter out(compact);
        reply.encodeCompact(out);
        // The expected bytes come from Qt's own writer, so encodeCompact has to follow its key
        // order and its escapes.
        EXPECT_EQ(compact, QJsonDocument(reply.encode()).toJson(QJsonDocument::Compact));
    }
}
