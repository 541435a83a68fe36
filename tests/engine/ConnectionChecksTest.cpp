/*
 * Checks the small functions that read engine replies and sign-in data: whether a health reply
 * counts as healthy, which data sources are connected, which claims a token carries and which
 * labels stand for the user. Each test feeds literal JSON, a built token or plain strings straight
 * into one function and compares the result, so no server or session is involved. Many inputs are
 * near misses, such as a number where text is expected, because they pin how a wrongly typed field
 * is read.
 */
#include "engine/ConnectionChecks.h"
#include "engine/SelfLabels.h"
#include "session/JwtClaims.h"

#include "JsonText.h"
#include "JwtBuilder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(HealthReplyTest, OnlyTheTextOkOrTheBooleanEngineCountsAsHealthy)
{
    // Either field is enough by itself, so a degraded status with a true engine still passes. The
    // match is exact in type and text: a trailing space, capitals, the number 1 or the text "true"
    // do not count.
    const std::pair<const char*, bool> rows[] = {
        {R"({"status":"ok"})", true},
        {R"({"engine":true})", true},
        {R"({"status":"degraded","engine":true})", true},
        {R"({"status":"ok "})", false},
        {R"({"status":"OK"})", false},
        {R"({"status":1})", false},
        {R"({"status":"starting","engine":false})", false},
        {R"({"engine":"true"})", false},
        {R"({"engine":1})", false},
        {R"({})", false},
    };
    for (const auto& [json, healthy] : rows)
        EXPECT_EQ(isHealthyReply(jsonObject(json)), healthy) << json;
}

// Lets a test look a source up by its id. Indexing the map with an id that is not there adds a
// default row instead of failing, so the test of the table order below is what proves that each
// row exists.
std::map<QString, SourceStatus> byId(const QList<SourceStatus>& list)
{
    std::map<QString, SourceStatus> out;
    for (const auto& s : list)
        out[s.id] = s;
    return out;
}

TEST(ConnectedSourcesTest, AlwaysSevenRowsInTableOrder)
{
    // The ids and their order are fixed: a source the reply leaves out still gets its row, and an
    // id outside the table gets none, whichever form the reply takes.
    const QStringList order{"imessage", "whatsapp", "gmail", "safari_history", "chrome_history", "chrome_ext", "git"};
    for (const char* json : {R"({})", R"({"sources":{"git":{"active":true},"gmail":{},"unknown":{"active":true}}})",
                             R"({"sources_connected":["git","imessage","nope"]})"}) {
        const auto list = connectedSourcesFrom(jsonObject(json));
        QStringList ids;
        for (const auto& s : list)
            ids.append(s.id);
        EXPECT_EQ(ids, order) << json;
    }
    const auto empty = connectedSourcesFrom(QJsonObject());
    EXPECT_EQ(empty.at(3).displayName, "Safari");
    EXPECT_EQ(empty.at(5).displayName, "Chrome Extension");
    for (const auto& s : empty) {
        EXPECT_FALSE(s.isConnected);
        EXPECT_FALSE(s.error.has_value());
    }
}

TEST(ConnectedSourcesTest, SourceObjectsHealthyDefaultsToActive)
{
    // With no "healthy" key the active flag alone decides.
    auto only = byId(connectedSourcesFrom(jsonObject(R"({"sources":{"gmail":{"active":true}}})")));
    EXPECT_TRUE(only["gmail"].isConnected);
    EXPECT_FALSE(only["gmail"].error.has_value());
    EXPECT_FALSE(only["imessage"].isConnected);

    // An explicit false for "healthy" outweighs an active source. An error that is not text, like
    // the 4 here, is dropped.
    auto failing = byId(
        connectedSourcesFrom(jsonObject(R"({"sources":{"gmail":{"active":true,"healthy":false,"error":"token expired"},
                              "git":{"active":"yes","healthy":true,"error":4}}})")));
    EXPECT_FALSE(failing["gmail"].isConnected);
    EXPECT_EQ(failing["gmail"].error, QStringLiteral("token expired"));
    EXPECT_FALSE(failing["git"].isConnected); // "active" not a Boolean counts as false
    EXPECT_FALSE(failing["git"].error.has_value());
}

TEST(ConnectedSourcesTest, ListFormWithAccountsAndErrors)
{
    // The part before the colon names the source, so the account after it does not hide gmail. An
    // error outweighs being listed as connected, as imessage shows.
    auto s = byId(connectedSourcesFrom(jsonObject(
        R"({"sources_connected":["imessage","gmail:me@example.com"],"sources_errored":{"imessage":"no access"}})")));
    EXPECT_TRUE(s["gmail"].isConnected);
    EXPECT_FALSE(s["imessage"].isConnected);
    EXPECT_EQ(s["imessage"].error, QStringLiteral("no access"));
    EXPECT_FALSE(s["whatsapp"].isConnected);

    // An error may also come wrapped in an object. The 5 is not text, so gmail has no error and
    // stays connected, while git gets its message without being listed at all.
    auto numeric = byId(connectedSourcesFrom(
        jsonObject(R"({"sources_connected":["gmail"],"sources_errored":{"gmail":{"error":5},"git":{"error":"x"}}})")));
    EXPECT_TRUE(numeric["gmail"].isConnected);
    EXPECT_FALSE(numeric["gmail"].error.has_value());
    EXPECT_EQ(numeric["git"].error, QStringLiteral("x"));

    // A malformed connected list falls back to the active list; a "sources" of another shape to the lists.
    auto fallback = byId(connectedSourcesFrom(
        jsonObject(R"({"sources":{"gmail":true},"sources_connected":["git",3],"sources_active":["whatsapp"]})")));
    // The single 3 discards the whole connected list, git included, and only the active list is
    // read.
    EXPECT_TRUE(fallback["whatsapp"].isConnected);
    EXPECT_FALSE(fallback["git"].isConnected);
    EXPECT_FALSE(fallback["gmail"].isConnected);

    // An entry with no non-empty part counts whole.
    auto colon = byId(connectedSourcesFrom(jsonObject(R"({"sources_connected":[":git:"]})")));
    // The empty parts around the colons are skipped, which leaves "git" as the name.
    EXPECT_TRUE(colon["git"].isConnected);
}

TEST(JwtClaimsTest, ReadsStringClaimsWithoutVerifying)
{
    const QString token = JwtBuilder().sub("user-1").email("Me@Example.com").claim("n", 5).token();
    EXPECT_EQ(jwtSubject(token), QStringLiteral("user-1"));
    EXPECT_EQ(jwtStringClaim(token, "email"), QStringLiteral("Me@Example.com"));
    EXPECT_FALSE(jwtStringClaim(token, "n").has_value());
    EXPECT_FALSE(jwtStringClaim(token, "missing").has_value());
    EXPECT_FALSE(jwtSubject(std::nullopt).has_value());
    EXPECT_FALSE(jwtSubject(QString()).has_value());

    for (auto form : {JwtBuilder::Broken::TwoParts, JwtBuilder::Broken::BadBase64, JwtBuilder::Broken::PayloadNotJson,
                      JwtBuilder::Broken::PayloadArray})
        EXPECT_FALSE(jwtSubject(JwtBuilder().sub("u").broken(form)).has_value());
    // A fourth non-empty part makes the token malformed, even though its first three are good.
    EXPECT_FALSE(jwtSubject(token + ".extra").has_value());
    // Empty parts are dropped before counting.
    EXPECT_EQ(jwtSubject(token.section('.', 0, 1) + "..sig"), QStringLiteral("user-1"));
}

// Each added letter lengthens the payload by one byte, which moves the unpadded text through the
// possible remainders. The escaped question mark keeps the literal free of a sequence that older
// C++ reads as a trigraph.
TEST(JwtClaimsTest, PaddingIsRestored)
{
    // Payloads of every length modulo four, with "-" and "_" in their base64url forms.
    for (const QString sub : {"a", "ab", "abc", "abcd", "u>?~", "?\?>>"}) {
        const QString token = JwtBuilder().sub(sub).token();
        EXPECT_EQ(jwtSubject(token), sub) << token.toStdString();
    }
    // 13 bytes: 18 characters, two short of a multiple of four.
    const QString payload = JwtBuilder::base64Url(R"({"sub":"xyz"})");
    // Guards the example itself: 12 bytes give 16 characters and the last byte gives two more, so
    // 18 leaves a remainder of 2 and two padding signs have to be put back.
    ASSERT_EQ(payload.size() % 4, 2);
    EXPECT_EQ(jwtSubject("h." + payload + ".s"), QStringLiteral("xyz"));
}

TEST(SelfLabelsTest, AddressLocalPartAndFullName)
{
    // Spaces and tabs at the ends go and case is folded. The local part counts both as written and
    // with its dot turned into a space, which here equals the full name.
    EXPECT_EQ(makeSelfLabels(QStringLiteral(" Ada.Lovelace@Example.com\t"), "ada lovelace"),
              (QSet<QString>{"ada.lovelace@example.com", "ada.lovelace", "ada lovelace"}));
    // A single word, whether local part or name, is too little to become a label.
    EXPECT_EQ(makeSelfLabels(QStringLiteral("ada@example.com"), "Ada"), (QSet<QString>{"ada@example.com"}));
    // A run of separators becomes one space, so "a_b--c" also gives "a b c".
    EXPECT_EQ(makeSelfLabels(QStringLiteral("a_b--c@x.io"), ""), (QSet<QString>{"a_b--c@x.io", "a_b--c", "a b c"}));
    // Only the ends of a name are trimmed; the double space inside it stays.
    EXPECT_EQ(makeSelfLabels(std::nullopt, "  Grace  Hopper "), (QSet<QString>{"grace  hopper"}));
    EXPECT_EQ(makeSelfLabels(QStringLiteral("  "), "Grace"), QSet<QString>{});
    EXPECT_EQ(makeSelfLabels(QStringLiteral("@@"), ""), (QSet<QString>{"@@"}));
    // Line breaks are not trimmed.
    EXPECT_EQ(makeSelfLabels(QStringLiteral("a@b\n"), ""), (QSet<QString>{"a@b\n"}));
}

} // namespace
} // namespace orvane
