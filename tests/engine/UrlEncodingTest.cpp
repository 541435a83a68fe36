// The query and path-segment encodings as a server reads them back off the wire.
#include "EndpointTest.h"

#include "foundation/text/UrlEncoding.h"

#include "QtPrinters.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

class UrlEncoding : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        server.setDefaultReply(Reply::json(200, QJsonObject{}));
    }

    RequestOutcome<QJsonObject> get(const QString& path) { return call("GET", path); }
};

TEST_F(UrlEncoding, QueryValuesReadBackExactly)
{
    for (const QString& value : {QStringLiteral("a b&c+d"), QStringLiteral("x=y#z"), QStringLiteral("100%"),
                                 QStringLiteral("é"), QString(), QStringLiteral("~-._ok")}) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_TRUE(get(withQuery(QStringLiteral("/echo"),
                                  {{QStringLiteral("v"), value}, {QStringLiteral("n"), QStringLiteral("1")}})));
        const FakeHttpServer::Request sent = server.requests().last();
        EXPECT_EQ(sent.path, "/echo");
        // Split as any server splits a query: the value stays whole and decodes to itself.
        const QList<QByteArray> items = sent.query.split('&');
        ASSERT_EQ(items.size(), 2);
        EXPECT_TRUE(items[0].startsWith("v="));
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(items[0].mid(2))), value);
        EXPECT_EQ(items[1], "n=1");
        EXPECT_EQ(QUrlQuery(QString::fromLatin1(sent.query)).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded),
                  value);
    }
    EXPECT_EQ(queryString({{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}),
              QStringLiteral("b=2&a=1"));
    EXPECT_EQ(withQuery(QStringLiteral("/p"), {}), QStringLiteral("/p"));
}

TEST_F(UrlEncoding, AnIdStaysOneSegment)
{
    for (const QString& id :
         {QStringLiteral("x/y z"), QStringLiteral("?"), QStringLiteral("a#b"), QStringLiteral("..x")}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(get(QStringLiteral("/items/") + pathSegment(id) + QStringLiteral("/detail")));
        const QList<QByteArray> segments = server.requests().last().path.split('/');
        ASSERT_EQ(segments.size(), 4);
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(segments[2])), id);
        EXPECT_EQ(segments[3], "detail");
    }
    // A dot segment is written encoded, but the network layer would still resolve it, so such a path
    // never leaves: it could only reach another route.
    EXPECT_EQ(pathSegment(QStringLiteral("..")), QStringLiteral("%2E%2E"));
    EXPECT_EQ(pathSegment(QStringLiteral(".")), QStringLiteral("%2E"));
    const int sent = server.requests().size();
    for (const QString& id : {QStringLiteral(".."), QStringLiteral(".")})
        EXPECT_EQ(apiError(get(QStringLiteral("/items/") + pathSegment(id) + QStringLiteral("/detail"))),
                  EngineAPIError::engineOffline());
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(log.contains("Invalid URL"));
}

} // namespace
} // namespace orvane
