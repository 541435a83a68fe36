/*
 * Feeds line-by-line JSON to the output reader and checks what it makes of it. Pages come back
 * from the feed calls, while the latest result and failure stay in the reader until asked for.
 * Small builders make the event lines, and feedAll runs a list of chunks through a fresh reader
 * and gathers everything into one value that can be compared whole. The remaining tests cover the
 * limit on unfinished lines, the choice of acceptable page URLs and the error texts shown to the
 * user.
 */
#include "checkout/LinkSpendRequestRunner.h"

#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kHost = QStringLiteral("link.com");

QByteArray line(const QJsonObject& object)
{
    // Compact JSON holds no raw line feed, since one inside a string is escaped, so the appended
    // byte is the only one and each object makes exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The fields are taken as QJsonValue, here and in the builders below, so that tests can also pass
// values of the wrong type.
QJsonObject page(const char* event, const QJsonValue& url)
{
    return {{"event", QLatin1String(event)}, {"url", url}};
}

QJsonObject result(const QJsonValue& state, const QJsonValue& settled, const QJsonValue& blockers)
{
    return {{"event", "link_spend_request_result"}, {"state", state}, {"settled", settled}, {"blockers", blockers}};
}

QJsonObject failed(const QJsonValue& failure)
{
    return {{"event", "link_spend_request_failed"}, {"failure", failure}};
}

// A failure event of exactly `size` bytes, without its line feed (JSON allows the padding spaces).
QByteArray failedOfSize(const QString& code, qsizetype size)
{
    QByteArray bytes = QJsonDocument(failed(code)).toJson(QJsonDocument::Compact);
    // The spaces go in just before the closing brace, which keeps the object valid. If the compact
    // text has 60 bytes and size is 100, 40 spaces are added. The size must not be smaller than
    // the compact text, or the length will not match.
    bytes.insert(bytes.size() - 1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// All that one run of the reader yields. The defaulted comparison covers the order of the pages as
// well as their content.
struct Read {
    QList<LinkSpendPage> pages;
    std::optional<LinkSpendResult> result;
    std::optional<QString> failure;
    bool operator==(const Read&) const = default;
};

Read feedAll(const QList<QByteArray>& chunks)
{
    LinkSpendOutputReader reader(kHost);
    Read read;
    // Pages must be collected after each feed, because a call hands over only those completed by
    // its chunk. The result and failure can wait until the end, as the reader keeps the latest of
    // each.
    for (const QByteArray& chunk : chunks)
        read.pages += reader.feed(chunk);
    read.result = reader.result();
    read.failure = reader.failure();
    return read;
}

TEST(LinkSpendOutputReader, ReadsTheSameEventsHoweverTheStreamIsCut)
{
    const QUrl approval(QStringLiteral("https://app.link.com/spend/run-1"));
    const QUrl action(QStringLiteral("https://link.com/setup?x=1"));
    const QByteArray stream = line(page("link_spend_request_approval", approval.toString())) + "not json\n"
                              + line(result("pending", false, QJsonArray{"payment_approval_pending"}))
                              + line(page("link_spend_request_action", action.toString()))
                              + line(failed("spend_request_denied")) + "[1,2]\n"
                              + line(result("order_placed", true, QJsonArray{}))
                              + "\n"
                              // An unfinished last line is never taken.
                              + R"({"event":"link_spend_request_failed","failure":"cut"})";
    // The flag beside each URL is false for an approval page and true for an action page. The
    // second result replaces the pending one along with its blockers, and the failure read before
    // it still stands.
    const Read expected{{{approval, false}, {action, true}},
                        LinkSpendResult{QStringLiteral("order_placed"), true, {}},
                        QStringLiteral("spend_request_denied")};

    EXPECT_EQ(feedAll({stream}), expected);
    // The cut runs from 0 up to and including the size, so the first and last rounds feed an empty
    // chunk. Between them it falls at every byte, including inside a key and right before a line
    // feed.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        EXPECT_EQ(feedAll({stream.first(cut), stream.sliced(cut)}), expected) << "cut at " << cut;
    QList<QByteArray> bytes;
    for (const char byte : stream)
        bytes.append(QByteArray(1, byte));
    EXPECT_EQ(feedAll(bytes), expected);
}

TEST(LinkSpendOutputReader, IgnoresLinesThatAreNoEventItReads)
{
    // These are valid JSON that is no object, broken JSON, events with a missing or non-string
    // name, names in the wrong case, an unknown name with otherwise usable fields, pages without a
    // usable URL, and an object followed by extra text.
    const QByteArray lines[] = {
        "",
        "null",
        "[]",
        "\"link_spend_request_result\"",
        "{not json",
        "{}",
        line({{"event", 5}, {"state", "order_placed"}}),
        line({{"event", QJsonValue::Null}, {"failure", "x"}}),
        line({{"Event", "link_spend_request_failed"}, {"failure", "x"}}),
        line({{"event", "LINK_SPEND_REQUEST_RESULT"}, {"state", "x"}}),
        line({{"event", "link_spend_request_other"}, {"state", "x"}, {"url", "https://link.com/"}}),
        line({{"event", "link_spend_request_approval"}}),
        line(page("link_spend_request_approval", 5)),
        line(page("link_spend_request_action", "not a url")),
        "{\"event\":\"link_spend_request_failed\",\"failure\":\"x\"} trailing",
    };
    for (const QByteArray& text : lines) {
        // The builders already end their lines and the raw texts do not. Without a line feed the
        // text would only be pending, and the check would pass without the line ever being read.
        const QByteArray withFeed = text.endsWith('\n') ? text : text + '\n';
        EXPECT_EQ(feedAll({withFeed}), Read{}) << text.toStdString();
    }
}

TEST(LinkSpendOutputReader, FieldsOfTheWrongTypeReadAsTheirDefaults)
{
    // A result event still counts when its fields are wrong: each bad field falls back to its
    // default and good ones beside it are kept. One non-string entry empties the whole blockers
    // list, so "a" followed by 1 leaves nothing, not "a". A failure without a string code gives no
    // failure at all.
    const struct {
        QJsonObject event;
        std::optional<LinkSpendResult> result;
        std::optional<QString> failure;
    } cases[] = {
        {{{"event", "link_spend_request_result"}}, LinkSpendResult{}, {}},
        {result("order_placed", true, QJsonArray{"a", "b"}), LinkSpendResult{"order_placed", true, {"a", "b"}}, {}},
        {result(5, "true", QJsonArray{"a", 1}), LinkSpendResult{}, {}},
        {result(QJsonValue::Null, 1, "a"), LinkSpendResult{}, {}},
        {result(QJsonArray{"running"}, false, QJsonObject{{"a", "b"}}), LinkSpendResult{}, {}},
        {result("running", QJsonValue::Null, QJsonArray{}), LinkSpendResult{"running", false, {}}, {}},
        {failed("spend_request_denied"), {}, QStringLiteral("spend_request_denied")},
        {failed(7), {}, {}},
        {{{"event", "link_spend_request_failed"}}, {}, {}},
    };
    for (const auto& c : cases) {
        // Both values are checked for each event, so a result that also set a failure, or the
        // reverse, would show up.
        const Read read = feedAll({line(c.event)});
        EXPECT_EQ(read.result, c.result) << line(c.event).toStdString();
        EXPECT_EQ(read.failure, c.failure) << line(c.event).toStdString();
    }
}

TEST(LinkSpendOutputReader, TheLastResultAndTheLastFailureWinEachOnItsOwn)
{
    // The failure arrives before the last result and in another chunk, yet that result does not
    // clear it.
    const Read read = feedAll({line(result("pending", false, QJsonArray{"x"})) + line(failed("first")),
                               line(result("order_placed", true, QJsonArray{}))});
    EXPECT_EQ(read.result, (LinkSpendResult{QStringLiteral("order_placed"), true, {}}));
    EXPECT_EQ(read.failure, QStringLiteral("first"));

    // A later failure event without a code leaves none.
    EXPECT_EQ(feedAll({line(failed("first")), line(failed(QJsonValue::Null))}).failure, std::nullopt);
}

TEST(LinkSpendOutputReader, AnUnfinishedLineIsKeptUpToTheLimitAndItsRestSkippedAfterADrop)
{
    const qsizetype limit = LinkSpendOutputReader::kMaxPendingBytes;
    const QByteArray next = line(failed("next"));
    // The limit counts the bytes before the line feed, which is why the feed comes in a chunk of
    // its own in the first two cases: the line has to wait as pending first. After a drop the
    // reader must go on skipping until the next line feed. In the "tail" case that feed is the one
    // ending the event, so the event belongs to the dropped line. Only what follows the feed is
    // read again.
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        std::optional<QString> failure;
    } cases[] = {
        {"at the limit: kept", {failedOfSize("kept", limit), "\n"}, QStringLiteral("kept")},
        {"one byte over: dropped", {failedOfSize("dropped", limit + 1), "\n"}, {}},
        {"the line after a drop counts", {failedOfSize("dropped", limit + 1), "\n" + next}, QStringLiteral("next")},
        // The tail of a dropped line is itself a complete event: it must not count.
        {"a tail that is an event is skipped", {QByteArray(limit + 1, 'x'), line(failed("tail"))}, {}},
        {"and so is one cut over chunks",
         {QByteArray(limit + 1, 'x'), "{\"event\":\"link_spend_request_fa", "iled\",\"failure\":\"tail\"}\n", next},
         QStringLiteral("next")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feedAll(c.chunks).failure, c.failure) << c.name;
}

TEST(LinkSpendOutputReader, FiftyMegabytesWithoutALineFeedStayWithinTheLimit)
{
    LinkSpendOutputReader reader(kHost);
    // One chunk is fed over and over, so the test itself never holds the 50 MB.
    const QByteArray chunk(LinkSpendRequestRunner::kReadChunkBytes, 'x');
    qsizetype most = 0;
    for (qsizetype fed = 0; fed < 50 * 1024 * 1024; fed += chunk.size()) {
        EXPECT_TRUE(reader.feed(chunk).isEmpty());
        most = std::max(most, reader.pendingBytes());
    }
    // The bound leaves room for one chunk above the limit.
    EXPECT_LE(most, LinkSpendOutputReader::kMaxPendingBytes + qsizetype(LinkSpendRequestRunner::kReadChunkBytes));
    // The leading line feed ends the overlong line. Without it the event would be skipped as part
    // of that line.
    reader.feed("\n" + line(failed("after")));
    EXPECT_EQ(reader.failure(), QStringLiteral("after"));
    EXPECT_EQ(reader.pendingBytes(), 0);
}

TEST(LinkSpendOutputReader, AcceptsOnlyHttpsPagesOnTheLinkHostOrALinkStandInHere)
{
    // The host must equal the given one or end in a dot followed by it, so a name that merely ends
    // in the same letters is refused, as is one that has it only at the front or before an @ sign.
    // Case is ignored in the host but not in the scheme. QUrl lower-cases schemes when parsing, so
    // the upper-case rows depend on a look at the raw text. An empty given host accepts nothing.
    const struct {
        const char* text;
        const char* host;
        bool accepted;
    } cases[] = {
        {"https://link.com/spend/1", "link.com", true},
        {"https://app.link.com/spend/1", "link.com", true},
        {"https://APP.LINK.COM/spend/1", "link.com", true},
        {"https://app.link.com/spend/1", "LINK.com", true},
        {"http://link.com/spend/1", "link.com", false},
        {"HTTPS://link.com/spend/1", "link.com", false},
        {"https://link.com.evil.example/spend", "link.com", false},
        {"https://evillink.com/spend", "link.com", false},
        {"https://link.com@evil.example/spend", "link.com", false},
        {"https:link.com/spend", "link.com", false},
        {" https://link.com/spend", "link.com", false},
        {"https://", "link.com", false},
        {"not a url", "link.com", false},
        {"", "link.com", false},
        {"https://link.com/spend/1", "", false},
        // A Link stand-in on this computer: plain http on exactly that loopback host.
        {"http://127.0.0.1:4242/spend/q", "127.0.0.1", true},
        {"HTTP://127.0.0.1:4242/spend/q", "127.0.0.1", false},
        {"http://127.0.0.2:4242/spend/q", "127.0.0.1", false},
        {"http://127.0.0.1:4242/spend/q", "link.com", false},
    };
    for (const auto& c : cases) {
        const auto accepted = LinkSpendOutputReader::acceptedPage(QLatin1String(c.text), QLatin1String(c.host));
        EXPECT_EQ(accepted.has_value(), c.accepted) << c.text << " on " << c.host;
        // An accepted page is the parsed form of the same text, with nothing rewritten.
        if (accepted) {
            EXPECT_EQ(*accepted, QUrl(QLatin1String(c.text))) << c.text;
        }
    }
}

TEST(LinkSpendRunError, DescriptionsReadAsTheUserSeesThem)
{
    using RunError = LinkSpendRequestRunner::RunError;
    // Used when there is no code, an empty one or an unknown one. It does not say whether an order
    // was placed, unlike the texts for the two known codes, and an unknown code is not shown to
    // the user.
    const QString fallback = QStringLiteral("Couldn't confirm the Link purchase. Check Link before trying again.");
    const struct {
        RunError error;
        QString text;
    } cases[] = {
        {RunError::agentFailed(), fallback},
        {RunError::agentFailed(QStringLiteral("spend_request_denied")),
         QStringLiteral("You declined this payment in Link. No order was placed.")},
        {RunError::agentFailed(QStringLiteral("spend_request_expired")),
         QStringLiteral("Nobody answered this payment in Link in time, so it expired. No order was placed.")},
        {RunError::agentFailed(QStringLiteral("no_such_code")), fallback},
        {RunError::agentFailed(QString()), fallback},
        {RunError::alreadyRunning(), QStringLiteral("A Link purchase is already waiting for approval.")},
        {RunError::signingOut(), QStringLiteral("Finish signing out or disconnecting Link first.")},
        {RunError::agentMissing(), QStringLiteral("Update Nembry to finish this Link purchase.")},
        {RunError::launchFailed(), QStringLiteral("Couldn't start the Link purchase on this computer.")},
    };
    // The texts are compared word for word, so a change of wording has to be made here as well.
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
}

} // namespace
} // namespace orvane
