#include "FaultSwitches.h"
#include "Jwt.h"
#include "RouteTable.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orvane::engine;

TEST(EngineRouteTable, MatchesLiteralSegmentsAndDecodesParameters)
{
    RouteTable table;
    auto ok = [](const RouteCall&) { return jsonReply({}); };
    table.add({"GET", QStringLiteral("/status"), Access::Bearer, BodyKind::Ignored, ok});
    table.add({"POST", QStringLiteral("/api/v1/persons/{id}/merge"), Access::Bearer, BodyKind::Ignored, ok});
    table.add({"GET", QStringLiteral("/api/v1/persons/{id}/merge"), Access::Bearer, BodyKind::Ignored, ok});
    // Added after the pattern it also matches: the literal path still wins.
    table.add({"GET", QStringLiteral("/api/v1/persons/all/merge"), Access::Bearer, BodyKind::Ignored, ok});

    // `id` is compared only when a route was found, while `allowed` is compared on every row and
    // must match in order as well as content.
    struct Case {
        const char* method;
        const char* path;
        bool found;
        QString id;
        QList<QByteArray> allowed;
    };
    // A path is split into segments before it is decoded: "p%2F1%3Fx" stays one segment and gives
    // the id "p/1?x". A known path with the wrong method lists the methods it does take, in the
    // order they were added, so PUT gives POST, then GET. An empty segment never fills `{id}`, and
    // extra slashes or segments leave the path unknown, with no methods listed.
    const Case cases[] = {
        {"GET", "/status", true, {}, {}},
        {"GET", "/status/", false, {}, {}},
        {"GET", "//status", false, {}, {}},
        {"DELETE", "/status", false, {}, {"GET"}},
        {"POST", "/api/v1/persons/p%2F1%3Fx/merge", true, QStringLiteral("p/1?x"), {}},
        {"GET", "/api/v1/persons/7/merge", true, QStringLiteral("7"), {}},
        {"GET", "/api/v1/persons/all/merge", true, {}, {}},
        {"PUT", "/api/v1/persons/7/merge", false, {}, {"POST", "GET"}},
        {"POST", "/api/v1/persons//merge", false, {}, {}},
        {"POST", "/api/v1/persons/7/merge/x", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const auto m = table.match(c.method, QString::fromLatin1(c.path));
        EXPECT_EQ(m.route != nullptr, c.found);
        if (m.route) {
            EXPECT_EQ(m.params.value(QStringLiteral("id")), c.id);
        }
        EXPECT_EQ(m.allowedMethods, c.allowed);
    }
}

TEST(EngineJwt, SignedTokensVerifyAndAnyTamperingIsRefused)
{
    const QByteArray secret(32, 'k');
    const QJsonObject claims{{QStringLiteral("sub"), QStringLiteral("a")}, {QStringLiteral("exp"), 2000000000}};
    const QByteArray token = jwt::sign(claims, secret);
    // Stops the test here if the token is not in three parts, because the steps below index into
    // them.
    ASSERT_EQ(token.count('.'), 2);
    auto verified = jwt::verify(token, secret);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(*verified, claims);

    EXPECT_EQ(jwt::verify(token, QByteArray(32, 'x')).error(), jwt::VerifyError::BadSignature);

    // Same signature, other claims.
    QList<QByteArray> parts = token.split('.');
    // The forged claims use the token's own encoding, base64url without padding, so the refusal
    // comes from the signature check and not from a malformed part.
    parts[1] = QJsonDocument(
                   QJsonObject{{QStringLiteral("sub"), QStringLiteral("b")}, {QStringLiteral("exp"), 2000000000}})
                   .toJson(QJsonDocument::Compact)
                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(jwt::verify(parts.join('.'), secret).error(), jwt::VerifyError::BadSignature);

    // An unsigned token that names no algorithm is never accepted.
    const QByteArray none = QByteArray(R"({"alg":"none"})")
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(jwt::verify(none + '.' + token.split('.')[1] + ".x", secret).error(),
              jwt::VerifyError::UnsupportedAlgorithm);

    // In order: nothing at all, two parts, four parts, characters outside base64url, and a token
    // cut right after its last dot, which leaves the signature empty.
    for (const QByteArray& malformed : {QByteArray(), QByteArray("a.b"), token + ".x", QByteArray("!!.??.**"),
                                        token.left(token.lastIndexOf('.') + 1)})
        EXPECT_EQ(jwt::verify(malformed, secret).error(), jwt::VerifyError::Malformed) << malformed.constData();
}

TEST(EngineFaults, ReadsSpecsAndRefusesNonsense)
{
    // The path comes first and the options follow in any number, split by commas. The method is
    // given in lower case here to show that it is stored in upper case.
    auto f = Fault::parse(QStringLiteral("/status,method=get,delay=250,status=429,retry_after=30,count=2"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->path, QStringLiteral("/status"));
    EXPECT_EQ(f->method, QByteArray("GET"));
    EXPECT_EQ(f->delayMs, 250);
    EXPECT_EQ(f->status, 429);
    EXPECT_EQ(f->retryAfter, 30);
    EXPECT_EQ(f->remaining, 2);
    EXPECT_TRUE(Fault::parse(QStringLiteral("/health,drop"))->drop);
    EXPECT_TRUE(Fault::parse(QStringLiteral("/x,delay=10,act_first"))->actFirst);

    // A spec needs a path and at least one effect. Numbers must parse and be in range, flags take
    // no value, unknown options are refused, and a status cannot be combined with `drop` or
    // `act_first`.
    for (const char* bad : {"status=500", "/x", "/x,status=99", "/x,status=abc", "/x,drop,status=500", "/x,delay=-1",
                            "/x,count=0", "/x,drop=1", "/x,colour=red", "/x,act_first,status=500", "/x,act_first=1"})
        EXPECT_FALSE(Fault::parse(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(EngineFaults, ApplyToTheirRouteAndMethodUntilTheCountRunsOut)
{
    FaultSwitches faults;
    faults.add(*Fault::parse(QStringLiteral("/status,method=POST,status=503,count=2")));
    // These two requests miss on method and on path. They must not use up the count of 2, which
    // the two matching POSTs below still find whole before the third gets nothing.
    EXPECT_FALSE(faults.take("GET", QStringLiteral("/status")).has_value());
    EXPECT_FALSE(faults.take("POST", QStringLiteral("/health")).has_value());
    EXPECT_TRUE(faults.take("POST", QStringLiteral("/status")).has_value());
    EXPECT_TRUE(faults.take("POST", QStringLiteral("/status")).has_value());
    EXPECT_FALSE(faults.take("POST", QStringLiteral("/status")).has_value());
}

TEST(EngineFaults, AStarSegmentStandsForAnyOneSegment)
{
    FaultSwitches faults;
    faults.add(*Fault::parse(QStringLiteral("/runs/*/approve,status=500")));
    EXPECT_FALSE(faults.take("POST", QStringLiteral("/runs//approve")).has_value());
    EXPECT_FALSE(faults.take("POST", QStringLiteral("/runs/a/b/approve")).has_value());
    EXPECT_FALSE(faults.take("POST", QStringLiteral("/runs/a/approve/x")).has_value());
    // The fault was given no count, so it still applies on the second take. The star in that
    // second request is ordinary text in the path and matches like "r-1" does.
    EXPECT_TRUE(faults.take("POST", QStringLiteral("/runs/r-1/approve")).has_value());
    EXPECT_TRUE(faults.take("POST", QStringLiteral("/runs/*/approve")).has_value());
}
