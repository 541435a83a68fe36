/*
 * Runs typed requests against a fake HTTP server and checks what the caller gets, what the server
 * was sent and what was logged. A case queues its replies, then calls through startTyped, which
 * returns a record that the callback fills, or callTyped, which also checks the delivery and hands
 * back the outcome. One case needs a decode stopped halfway: the GatedReply decoder finds the live
 * DecodeGate through a static pointer and waits in it, so the gate has to exist before the request
 * starts.
 */
#include "PipelineFixture.h"

#include "commerce/CommerceCards.h"
#include "engine/EngineClient.h"
#include "session/ReplyDecoding.h"

#include "QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvane {
namespace {

// Holds a reply's decode until the test lets it go and tells on which thread it ran. Off the GUI thread only: a
// decode held on the GUI thread would hang the test instead of failing it.
class DecodeGate {
public:
    // The decoder is a static function and cannot be handed a gate, so the gate publishes itself
    // here. Keep one alive at a time: there is a single pointer, and any gate's destructor clears
    // it.
    DecodeGate() { s_current = this; }
    ~DecodeGate()
    {
        // Opening comes before the wait. If a test leaves early on a failed ASSERT, a worker may
        // still be parked in pass(), and without this the two threads would wait for each other.
        release();
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_holding; });
        s_current = nullptr;
    }

    static DecodeGate* current() { return s_current.load(); }

    // Called by the decode.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_thread = QThread::currentThread();
        // Recorded before the thread check, so a decode that runs on the GUI thread still turns
        // entered() true, and the test then fails on its thread comparison instead of waiting for
        // its time-out.
        m_entered = true;
        if (m_thread == QCoreApplication::instance()->thread())
            return;
        m_holding = true;
        // If release() came first the predicate already holds and the decode does not stop.
        // Nothing sets m_open back to false, so a new hold needs a new gate.
        m_cv.wait(lock, [this] { return m_open; });
        m_holding = false;
        m_cv.notify_all();
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

    bool entered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

    QThread* thread() const
    {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    static inline std::atomic<DecodeGate*> s_current = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_open = false;
    bool m_holding = false;
    QThread* m_thread = nullptr;
};

struct GatedReply {
    QThread* decodedOn = nullptr;
};

} // namespace

// An explicit specialisation has to stand in a namespace that encloses the template, which is why
// the unnamed namespace closes before it and reopens after. It also has to come before the first
// request for GatedReply.
template <>
struct ReplyDecoder<GatedReply> {
    static json::Decoded<GatedReply> decode(const QByteArray&)
    {
        DecodeGate* gate = DecodeGate::current();
        if (!gate) // a call left over from a failed case
            return GatedReply{QThread::currentThread()};
        gate->pass();
        return GatedReply{gate->thread()};
    }
};

namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

const QByteArray kSecret = "SECRET-7d2f-body-only";

class TypedRequestTest : public PipelineFixture {
protected:
    // Starts a request and returns without waiting. The callback holds both shared pointers by
    // value, so the record stays alive even if the test has dropped its own pointer.
    template <class T>
    std::shared_ptr<Delivery<T>> startTyped(const QString& method, const QString& path,
                                            const std::optional<QJsonObject>& body = std::nullopt,
                                            RequestTimeout timeout = RequestTimeout::s10, bool retry = true)
    {
        auto delivery = std::make_shared<Delivery<T>>();
        // False until request() has returned. A callback run from inside that call finds it false
        // and sets beforeReturn, and the || keeps that mark through later deliveries.
        auto returned = std::make_shared<bool>(false);
        client->request<T>(method, path, body, timeout, retry, {}, [delivery, returned](RequestOutcome<T> outcome) {
            ++delivery->count;
            delivery->beforeReturn = delivery->beforeReturn || !*returned;
            delivery->onMainThread = delivery->onMainThread
                                     && QThread::currentThread() == QCoreApplication::instance()->thread();
            delivery->outcome = std::move(outcome);
        });
        *returned = true;
        return delivery;
    }

    template <class T>
    RequestOutcome<T> callTyped(const QString& method, const QString& path,
                                const std::optional<QJsonObject>& body = std::nullopt,
                                RequestTimeout timeout = RequestTimeout::s10, bool retry = true)
    {
        auto delivery = startTyped<T>(method, path, body, timeout, retry);
        expectDeliveredOnce(*delivery);
        // Without a delivery there is nothing to dereference, so the case goes on with an ordinary
        // error. The case that expects engineOffline itself uses startTyped, where this fallback
        // cannot pass for the real result.
        if (!delivery->outcome)
            return std::unexpected(RequestError(EngineAPIError::engineOffline()));
        return *delivery->outcome;
    }

    // Gives nullopt both for a success and for an error that holds another alternative of the
    // variant, so nullopt alone does not prove success.
    template <class T>
    static std::optional<EngineAPIError> errorOf(const RequestOutcome<T>& outcome)
    {
        if (outcome)
            return std::nullopt;
        if (const auto* e = std::get_if<EngineAPIError>(&outcome.error()))
            return *e;
        return std::nullopt;
    }

    QJsonObject askCardJson(const QString& text = QStringLiteral("milk")) const
    {
        return QJsonObject{{"suggestion_id", "ask-1"}, {"group_id", "g"},     {"text", text},  {"person_name", "Ana"},
                           {"from_me", false},         {"platform", "gmail"}, {"excerpt", ""}, {"asked_at_ms", 1000}};
    }
};

// Each row spoils the body in another way, and the caller must see the same redacted error for all
// of them. The path of the bad field belongs in the system line, the body text in no line.
TEST_F(TypedRequestTest, BodiesThatDoNotDecodeAreRedactedAndLoggedWithoutContent)
{
    signIn();
    QJsonObject missingKey = askCardJson(QString::fromLatin1(kSecret));
    missingKey.remove("asked_at_ms");
    const struct {
        const char* name;
        Reply reply;
        const char* fullError; // part of the full description in the system-log line
    } rows[] = {
        {"missing key", Reply::json(200, QJsonObject{{"cards", QJsonArray{missingKey}}}), "cards[0].asked_at_ms"},
        {"wrong type", Reply::json(200, QJsonObject{{"cards", QString::fromLatin1(kSecret)}}), "cards"},
        {"empty body", Reply::empty(200), "not valid JSON"},
        {"null for a plain type", Reply::text(200, "null", "application/json"), "expected object"},
        {"not JSON", Reply::text(200, "<html>" + kSecret + "</html>", "text/html"), "not valid JSON"},
    };
    for (const auto& row : rows) {
        log.clear();
        // The route is registered with the version prefix and without the query, while the call
        // leaves out the prefix and adds ?x=1. The log lines must show the path as the caller
        // wrote it.
        server.enqueue("POST", "/api/v1/commerce/asks/poll", row.reply);
        const auto outcome = callTyped<AskPollResponse>("POST", "/commerce/asks/poll?x=1", QJsonObject{});
        EXPECT_EQ(errorOf(outcome), EngineAPIError::invalidResponse("<redacted>")) << row.name;

        // Counts the bytes of the body as sent: the row with null gives bodyBytes=4 and the empty
        // body gives bodyBytes=0.
        const QString bytes = QString::number(row.reply.body.size());
        const QStringList system = log.systemLines().filter("DECODE ERROR");
        ASSERT_EQ(system.size(), 1) << row.name;
        EXPECT_TRUE(system[0].startsWith("[Orvane] DECODE ERROR for /commerce/asks/poll?x=1: "))
            << system[0].toStdString();
        EXPECT_TRUE(system[0].endsWith(" | bodyBytes=" + bytes)) << system[0].toStdString();
        EXPECT_TRUE(system[0].contains(QLatin1String(row.fullError))) << system[0].toStdString();

        const QStringList unified = log.messages().filter("Decode error for ");
        ASSERT_EQ(unified.size(), 1) << row.name;
        EXPECT_TRUE(unified[0].startsWith("Decode error for /commerce/asks/poll?x=1: The data couldn’t be read"))
            << unified[0].toStdString();
        EXPECT_TRUE(unified[0].endsWith(", bodyBytes=" + bytes));

        for (const auto& line : log.lines())
            EXPECT_FALSE(line.message.contains(QLatin1String(kSecret)))
                << row.name << ": " << line.message.toStdString();
    }
}

// An outcome of an optional type has two layers: the outcome may hold a value, and that value may
// itself be empty. The body null fills only the outer layer, an object fills both, and zero bytes
// are an error.
TEST_F(TypedRequestTest, OptionalRepliesTakeNullButNotAnEmptyBody)
{
    using OptionalMute = std::optional<RestockMuteResponse>;
    server.enqueue("GET", "/api/v1/commerce/settings/shipping", Reply::text(200, "null", "application/json"));
    server.enqueue("GET", "/api/v1/commerce/settings/shipping", Reply::empty(200));
    server.enqueue("GET", "/api/v1/commerce/settings/shipping",
                   Reply::json(200, QJsonObject{{"product_key", "k"}, {"muted", true}}));

    const auto none = callTyped<OptionalMute>("GET", "/commerce/settings/shipping");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(errorOf(callTyped<OptionalMute>("GET", "/commerce/settings/shipping")),
              EngineAPIError::invalidResponse("<redacted>"));
    EXPECT_EQ(log.systemLines().filter("bodyBytes=0").size(), 1);
    const auto some = callTyped<OptionalMute>("GET", "/commerce/settings/shipping");
    ASSERT_TRUE(some && some->has_value());
    EXPECT_TRUE((*some)->muted);

    // The untyped twin reads the same empty body as an empty object.
    server.enqueue("GET", "/api/v1/commerce/settings/shipping", Reply::empty(200));
    EXPECT_EQ(call("GET", "/commerce/settings/shipping"), QJsonObject{});
}

// One value that is not a string, such as the number 2 or a null, fails the whole map and not just
// its own key. An empty object is a valid, empty map.
TEST_F(TypedRequestTest, StringMapsTakeOnlyObjectsOfStrings)
{
    using Strings = QMap<QString, QString>;
    const struct {
        Reply reply;
        bool decodes;
    } rows[] = {
        {Reply::json(200, QJsonObject{{"device_id", "d1"}, {"status", "registered"}}), true},
        {Reply::json(200, QJsonObject{}), true},
        {Reply::json(200, QJsonObject{{"device_id", "d1"}, {"count", 2}}), false},
        {Reply::json(200, QJsonObject{{"device_id", QJsonValue::Null}}), false},
        {Reply::json(200, QJsonArray{"a"}), false},
        {Reply::text(200, "null", "application/json"), false},
    };
    for (const auto& row : rows) {
        server.enqueue("POST", "/api/v1/commerce/device-keys", row.reply);
        const auto outcome = callTyped<Strings>("POST", "/commerce/device-keys", QJsonObject{{"k", "v"}});
        EXPECT_EQ(outcome.has_value(), row.decodes) << row.reply.body.toStdString();
        if (outcome && !outcome->isEmpty()) {
            EXPECT_EQ(outcome->value("device_id"), "d1");
        }
    }
}

TEST_F(TypedRequestTest, FailuresPassThroughUndecodedAndUnlogged)
{
    server.enqueue("POST", "/api/v1/commerce/restock/mute",
                   Reply::json(404, QJsonObject{{"detail", "no such product"}}).withHeader("X-Request-ID", "rq-9"));
    EXPECT_EQ(errorOf(callTyped<RestockMuteResponse>("POST", "/commerce/restock/mute", QJsonObject{})),
              EngineAPIError::notFound("no such product", QStringLiteral("rq-9")));

    // A host name cannot contain a space, so no request can go out. The client keeps this address,
    // which is why the 404 comes first.
    client->setBaseURL(QStringLiteral("http://bad host"));
    auto offline = startTyped<RestockMuteResponse>("POST", "/commerce/restock/mute", QJsonObject{});
    expectDeliveredOnce(*offline);
    EXPECT_EQ(errorOf(*offline->outcome), EngineAPIError::engineOffline());

    EXPECT_TRUE(log.systemLines().filter("DECODE ERROR").isEmpty());
    EXPECT_TRUE(log.messages().filter("Decode error").isEmpty());
}

// The handler signs out while the request is being answered, and the reply is a good 200 that fits
// the type. The changed outcome then comes from the session test, not from a failed decode.
TEST_F(TypedRequestTest, ADecodedReplyAfterSignOutIsChanged)
{
    signIn();
    server.setHandler("POST", "/api/v1/commerce/restock/mute", [this](const FakeHttpServer::Request&) {
        signOut();
        return Reply::json(200, QJsonObject{{"product_key", "k"}, {"muted", false}});
    });
    const auto outcome = callTyped<RestockMuteResponse>("POST", "/commerce/restock/mute", QJsonObject{});
    EXPECT_TRUE(isChanged(outcome));
}

TEST_F(TypedRequestTest, RepliesAreDecodedOffTheGuiThreadAndTheSessionIsTestedAtDelivery)
{
    const struct {
        const char* name;
        std::function<void()> whileDecoding;
        bool changed;
    } rows[] = {
        {"session unchanged", [] {}, false},
        {"signed out", [this] { signOut(); }, true},
        {"signed out and in again",
         [this] {
             // Ends signed in, like the first row, yet the reply belongs to the earlier session
             // and must still count as changed.
             signOut();
             signIn();
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one session. The first finds none and signs in, the second leaves signed
        // out, so the third has to sign in again.
        if (!loadSessionSnapshot())
            signIn();
        // The padding alone is kOffThreadDecodeBytes long and the JSON around it adds a few bytes
        // more, so the body is over the limit and its decode goes to a worker.
        const QString padding(kOffThreadDecodeBytes, QLatin1Char('x'));
        server.enqueue("GET", "/status", Reply::json(200, QJsonObject{{"padding", padding}}));
        // Has to exist before the request starts, or the decoder finds no gate and runs through
        // unheld.
        DecodeGate gate;
        auto delivery = startTyped<GatedReply>("GET", "/status");
        ASSERT_TRUE(waitUntil([&] { return gate.entered(); }, std::chrono::seconds(15)));
        EXPECT_NE(gate.thread(), QCoreApplication::instance()->thread());

        // The decode is held; the GUI thread runs on and the session changes meanwhile.
        row.whileDecoding();
        gate.release();

        expectDeliveredOnce(*delivery);
        ASSERT_TRUE(delivery->outcome);
        if (row.changed) {
            EXPECT_TRUE(isChanged(*delivery->outcome));
        } else {
            ASSERT_TRUE(*delivery->outcome);
            EXPECT_EQ((*delivery->outcome)->decodedOn, gate.thread());
        }
    }
}

// A lifetime of 120 here and of 60 in the next case counts as near expiry, while 400 further down
// does not, so the limit lies between 120 and 400.
TEST_F(TypedRequestTest, NearExpiryRefreshesBeforeTheCallAndSendsTheNewBearer)
{
    signIn(120, "refresh-1");
    const QString fresh = accessToken(7200, "fresh");
    server.enqueue("POST", kTokenPath, tokenReply(fresh, "refresh-2"));
    server.enqueue("POST", "/api/v1/commerce/restock/mute",
                   Reply::json(200, QJsonObject{{"product_key", "k"}, {"muted", true}}));

    const auto outcome = callTyped<RestockMuteResponse>("POST", "/commerce/restock/mute", QJsonObject{},
                                                        RequestTimeout::s3);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->productKey, "k");

    const auto sent = server.requests();
    // The order is the point: the refresh goes first with the old refresh token, and the call has
    // to wait for it, since it carries the access token from that reply.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, kTokenPath);
    EXPECT_EQ(sent[0].jsonObject().value("refresh_token").toString(), "refresh-1");
    EXPECT_EQ(sent[1].path, "/api/v1/commerce/restock/mute");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + fresh.toUtf8());
    EXPECT_EQ(log.systemLines().filter("[Orvane] token near expiry — refreshing before next request").size(), 1);
}

TEST_F(TypedRequestTest, AFailedRefreshStillSendsWithTheOldToken)
{
    const AuthSessionSnapshot before = signIn(60);
    // An outage of the sign-in service; one that refuses the refresh token ends the session instead.
    server.enqueue("POST", kTokenPath, Reply::empty(503));
    server.enqueue("POST", "/api/v1/commerce/asks/poll", Reply::json(200, QJsonObject{{"cards", QJsonArray{}}}));

    const auto outcome = callTyped<AskPollResponse>("POST", "/commerce/asks/poll", QJsonObject{});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->cards.isEmpty());
    const auto sent = server.requests();
    // One refresh attempt and one call: the 503 is not tried again before the call goes out.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, kTokenPath);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + before.accessToken.toUtf8());
}

TEST_F(TypedRequestTest, NoRefreshWithoutSessionOrFarFromExpiry)
{
    server.setHandler("POST", "/api/v1/commerce/asks/poll", [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"cards", QJsonArray{}}});
    });
    EXPECT_TRUE(callTyped<AskPollResponse>("POST", "/commerce/asks/poll", QJsonObject{}));
    signIn(400);
    EXPECT_TRUE(callTyped<AskPollResponse>("POST", "/commerce/asks/poll", QJsonObject{}));
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    EXPECT_TRUE(log.systemLines().filter("near expiry").isEmpty());
}

TEST_F(TypedRequestTest, RepresentativeCallsKeepTheirResendFlag)
{
    setShortTimeout(RequestTimeout::s30, std::chrono::milliseconds(300));
    setShortTimeout(RequestTimeout::s60, std::chrono::milliseconds(300));

    // A card poll (30 s class) may be sent again after a time-out.
    server.enqueue("POST", "/api/v1/commerce/asks/poll", Reply::stalled());
    server.enqueue("POST", "/api/v1/commerce/asks/poll",
                   Reply::json(200, QJsonObject{{"cards", QJsonArray{askCardJson()}}}));
    const auto polled = callTyped<AskPollResponse>("POST", "/commerce/asks/poll", QJsonObject{}, RequestTimeout::s30,
                                                   true);
    ASSERT_TRUE(polled);
    ASSERT_EQ(polled->cards.size(), 1);
    // One call, two hits: the first attempt took the stalled reply and timed out, the second took
    // the card queued behind it.
    EXPECT_EQ(server.hits("POST", "/api/v1/commerce/asks/poll"), 2);

    // A pick's detail (60 s class, path already versioned) is never resent.
    server.enqueue("GET", "/api/v1/commerce/picks/p-1", Reply::stalled());
    // The path already starts with the version prefix and is counted under exactly that path, so
    // the prefix is not added twice.
    EXPECT_EQ(errorOf(callTyped<QMap<QString, QString>>("GET", "/api/v1/commerce/picks/p-1", std::nullopt,
                                                        RequestTimeout::s60, false)),
              EngineAPIError::timeout());
    EXPECT_EQ(server.hits("GET", "/api/v1/commerce/picks/p-1"), 1);
}

} // namespace
} // namespace orvane
