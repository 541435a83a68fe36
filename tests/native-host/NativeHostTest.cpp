/*
 * Exercises NativeHost as a caller sees it: a JSON request goes in, and the reply's id, value,
 * permit or error code is checked. A Fixture owns the state, keychain, clock, ledger directory and
 * signing key, and hands them to the host as callbacks, so a test can change a fixture field
 * between two requests and see the next answer change. Most tests call reply() directly through
 * ask(); the last two send framed bytes through runHostLoop. Hosts built from one Fixture share
 * its keychain but keep their own memory, which is how a restarted or competing process is
 * imitated. A Fixture must outlive its hosts, because the callbacks point back into it.
 */
#include "MandateTestSupport.h"

#include "HostLoop.h"
#include "NativeHost.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::testing_support;

namespace {

const QString kOrigin = QStringLiteral(ORVANE_TEST_EXTENSION_ORIGIN);
const QString kHostUser = QStringLiteral("11111111-2222-4333-8444-555555555555");
// Contains hex letters, so toUpper() gives a different spelling of the same id;
// CommonChecksInOrder depends on that.
const QString kHostRun = QStringLiteral("01234567-89ab-4cde-8f01-23456789abcd");
const QString kHostJob = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kService = QStringLiteral("com.orvane.agent");

// Keychain items by service and account, as the stores see them.
struct FakeKeychain {
    QMap<QPair<QString, QString>, QByteArray> items;
    // Counts failed reads and reads that find nothing as well, since it goes up before either is
    // decided. Claims are not counted.
    int reads = 0;
    // While set, both read and claim return an error and leave the items untouched. Tests can
    // still insert items directly.
    bool failing = false;

    // Has three outcomes that the host must keep apart: an error when the keychain fails, an empty
    // optional when the item is absent, and the bytes when it is there. Reading does not remove
    // the item.
    std::expected<std::optional<QByteArray>, MandateError> read(const QString& service, const QString& account)
    {
        ++reads;
        if (failing)
            return std::unexpected(MandateError::keychain(-25308));
        const auto key = qMakePair(service, account);
        if (!items.contains(key))
            return std::optional<QByteArray>{};
        return std::optional<QByteArray>(items.value(key));
    }
    // Removes the item and tells whether this call was the one that removed it. The second claim
    // of the same key gets false, which is what lets one host win a card or code and the others
    // lose it.
    std::expected<bool, MandateError> claim(const QString& service, const QString& account)
    {
        if (failing)
            return std::unexpected(MandateError::keychain(-25308));
        return items.remove(qMakePair(service, account)) > 0;
    }
};

// QJsonObject keeps its keys sorted, so the same object gives the same bytes whatever the order of
// insertion.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The host's loop over fixed input bytes, answering with `host`.
int runLoop(NativeHost& host, const QByteArray& input, const std::function<bool(const QByteArray&)>& write)
{
    // Position of the next unread input byte. It lives outside the reader so that it carries over
    // from one read to the next.
    qsizetype at = 0;
    return runHostLoop(
        [&](qsizetype n) {
            // May return fewer than n bytes, and returns none once the input is used up; that is
            // the loop's sign that the input has ended. Advancing by the chunk's real size keeps
            // the position from passing the end.
            const QByteArray chunk = input.mid(at, n);
            at += chunk.size();
            return chunk;
        },
        [&](const QByteArray& request) { return host.reply(request); }, write);
}

// A complete, consistent world in which a default request passes the common checks; each test then
// breaks one part of it. The callbacks from deps() capture this object's address, so it must stay
// in place while a host made from it is in use.
struct Fixture {
    TestSigner signer;
    QTemporaryDir ledgerDir;
    FakeKeychain keychain;
    std::optional<HostState> state;
    // Makes the state callback return an error, which is a different case from a state that is
    // simply absent.
    bool stateFails = false;
    // Seconds, with a fraction on purpose of the type: code times are stored relative to this
    // value, while the card's end is fixed at exampleNow + 300 and so lies 299.75 s ahead at the
    // start.
    double now = exampleNow + 0.25;
    // Records passed to codeUsed, in order. A test reads it to see whether a code was reported as
    // handed out.
    QList<UsedLoginCode> used;

    Fixture()
    {
        // No phone number is set, so a request for that known field has nothing to return; the
        // profile test relies on this.
        ShippingProfile profile;
        profile.email = QStringLiteral("me@example.com");
        profile.first_name = QStringLiteral("Ada");
        profile.last_name = QStringLiteral("Lovelace");
        state = HostState::make(kHostUser, QStringLiteral("https://api.example"), kService, profile, enrollment(),
                                true);
    }

    // User and audience repeat those of the state, because a difference in either makes the host
    // answer not_enrolled. The public key belongs to this fixture's signer, so mandates signed by
    // another TestSigner do not verify.
    PurchaseKeyEnrollment enrollment() const
    {
        return {QUuid::fromString(kHostUser), QStringLiteral("https://api.example"),
                QUuid::fromString(u"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"), signer.publicKey()};
    }

    // Wires the host to this fixture. The callbacks read the fixture's fields when they are called
    // rather than when the host is built, so changing now, state or keychain.failing later affects
    // a host that already exists.
    NativeHost::Dependencies deps()
    {
        NativeHost::Dependencies d;
        // An error here ends as keychain_unavailable, an empty optional as not_enabled.
        d.state = [this]() -> std::expected<std::optional<HostState>, MandateError> {
            if (stateFails)
                return std::unexpected(MandateError::invalidPayload());
            return state;
        };
        d.cards = [this](const HostState& s) {
            LinkCardStore store;
            store.service = s.agent_keychain_service;
            // The service name is copied into the lambda because s is a reference that need not
            // live as long as the returned store.
            store.read = [this, service = s.agent_keychain_service](const QString& a) {
                return keychain.read(service, a);
            };
            store.claim = [this, service = s.agent_keychain_service](const QString& a) {
                return keychain.claim(service, a);
            };
            return store;
        };
        // Each call makes a new ledger object over the same temporary directory, so gates of one
        // fixture share whatever is kept there.
        d.gate = [this](const HostState& s) { return s.purchaseGate(PressPermitLedger(ledgerDir.path())); };
        // Unlike the card store, this one passes the service with each read and claim, so nothing
        // from s has to be captured in the inner lambdas.
        d.codes = [this](const HostState& s) {
            LoginCodeStore store;
            store.codeService = s.agent_keychain_service;
            store.read = [this](const QString& sv, const QString& a) { return keychain.read(sv, a); };
            store.claim = [this](const QString& sv, const QString& a) { return keychain.claim(sv, a); };
            return store;
        };
        d.codeUsed = [this](const UsedLoginCode& r) { used.append(r); };
        d.now = [this] { return now; };
        return d;
    }

    NativeHost host(const QString& origin = kOrigin) { return NativeHost(origin, deps()); }

    // Stores a card for the fixture's run and user. The default of 2750 USD agrees with the total
    // in observed(), so passing another amount or currency sets up a mismatch.
    void putCard(qint64 amount = 2750, const QString& currency = QStringLiteral("USD"), bool withCvc = true)
    {
        // The expiry is held as the numbers 3 and 27, which the host must return as "03/27".
        // valid_until counts from exampleNow and not from now, so moving the clock to exampleNow +
        // 300 lands exactly on it.
        QJsonObject card{{QStringLiteral("spend_request_id"), QStringLiteral("sr_1")},
                         {QStringLiteral("run_id"), kHostRun},
                         {QStringLiteral("user_id"), kHostUser},
                         {QStringLiteral("number"), QStringLiteral("4242424242424242")},
                         {QStringLiteral("valid_until"), double(exampleNow + 300)},
                         {QStringLiteral("amount_minor"), amount},
                         {QStringLiteral("currency"), currency},
                         {QStringLiteral("exp_month"), 3},
                         {QStringLiteral("exp_year"), 27}};
        // Leaves the key out altogether rather than storing an empty value, so that the card
        // really lacks this part.
        if (withCvc)
            card.insert(QStringLiteral("cvc"), QStringLiteral("123"));
        keychain.items.insert({kService, QStringLiteral("link_card:sr_1")}, compact(card));
        // Requests never carry the id sr_1. This second item, filed under the user's id, names the
        // cards the user has, so both items are needed for a card to be found.
        keychain.items.insert({kService, QStringLiteral("link_card_index:") + kHostUser},
                              compact(QJsonObject{{QStringLiteral("sr_1"), 1}}));
    }

    // Takes ages in seconds before now; a negative age puts the time in the future, so -6 is
    // stored as now + 6.
    void putCode(double receivedAgo, double offeredAgo, const QString& domain = QStringLiteral("shop.example"))
    {
        // The code is a string, so its leading zeros survive. expires_at stays 600 s ahead, so
        // when a test sees otp_expired the cause is one of the two ages and not this field.
        keychain.items.insert({kService, QStringLiteral("otp:") + kHostJob},
                              compact(QJsonObject{{QStringLiteral("job_id"), kHostJob},
                                                  {QStringLiteral("run_id"), kHostRun},
                                                  {QStringLiteral("user_id"), kHostUser},
                                                  {QStringLiteral("merchant_domain"), domain},
                                                  {QStringLiteral("code"), QStringLiteral("004711")},
                                                  {QStringLiteral("received_at"), now - receivedAgo},
                                                  {QStringLiteral("offered_at"), now - offeredAgo},
                                                  {QStringLiteral("expires_at"), now + 600}}));
    }

    QJsonObject mandateJson(const PurchaseMandate& m) const { return signer.signedMandate(m).encode(); }

    // The default basket is 2 × 1200 = 2400 in lines against a total of 2750, so the total is not
    // the mere sum of the lines. Passing {} gives an empty basket, not the default one.
    static QJsonObject observed(QJsonArray lines = {line()}, std::optional<qint64> total = 2750)
    {
        QJsonObject o{{QStringLiteral("merchant_origin"), QStringLiteral("https://shop.example")},
                      {QStringLiteral("currency"), QStringLiteral("USD")},
                      {QStringLiteral("lines"), lines},
                      {QStringLiteral("recurring_terms"), false}};
        // With nullopt the key is missing, which is a different input from a total of 0; the
        // permit test sends both.
        if (total)
            o.insert(QStringLiteral("total_minor"), *total);
        return o;
    }
    // Must describe the same goods as job(), field for field. The quotes in the title also make it
    // pass through JSON escaping on the way to the host.
    static QJsonObject line()
    {
        return {{QStringLiteral("product_id"), QStringLiteral("sku-1")},
                {QStringLiteral("title"), QStringLiteral("Mug \"Blue\"")},
                {QStringLiteral("options"), QStringLiteral("Size: L")},
                {QStringLiteral("quantity"), 2},
                {QStringLiteral("price_minor"), 1200}};
    }
    // Gives the price as the decimal text "12.00", where line() has 1200 minor units; the host has
    // to see the two as equal.
    static QJsonObject job(const QString& run = kHostRun)
    {
        return {{QStringLiteral("run_id"), run},
                {QStringLiteral("merchant_origin"), QStringLiteral("https://shop.example")},
                {QStringLiteral("product_id"), QStringLiteral("sku-1")},
                {QStringLiteral("title"), QStringLiteral("Mug \"Blue\"")},
                {QStringLiteral("options"), QStringLiteral("Size: L")},
                {QStringLiteral("quantity"), 2},
                {QStringLiteral("unit_price"), QStringLiteral("12.00")}};
    }

    // A request of `type` with everything a valid one carries; `changes` adjusts it.
    QJsonObject request(const QString& type, std::initializer_list<std::pair<QString, QJsonValue>> changes = {}) const
    {
        QJsonObject r{{QStringLiteral("id"), QStringLiteral("req-1")},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("job"), job()},
                      {QStringLiteral("frame_origin"), QStringLiteral("https://shop.example")},
                      {QStringLiteral("mandate"), mandateJson(exampleMandate())},
                      {QStringLiteral("observed"), observed()}};
        // These fields are added by exact type name, so an altered type such as "card.GET" given
        // through changes does not affect which of them are present.
        if (type == u"profile.get")
            r.insert(QStringLiteral("field"), QStringLiteral("email"));
        if (type == u"card.get")
            r.insert(QStringLiteral("part"), QStringLiteral("number"));
        if (type == u"otp.get")
            r.insert(QStringLiteral("job_id"), kHostJob);
        // Applied last, so a change can replace or remove any default set above. Undefined means
        // that the key is absent from the request, which JSON null would not express.
        for (const auto& [k, v] : changes) {
            if (v.isUndefined())
                r.remove(k);
            else
                r.insert(k, v);
        }
        return r;
    }
};

// Calls reply() without the framing and loop. A reply that is not a JSON object turns into an
// empty object here, so the helpers below then return empty strings.
QJsonObject ask(NativeHost& host, const QJsonObject& request)
{
    return QJsonDocument::fromJson(host.reply(compact(request))).object();
}

// Empty when the reply has no error, so comparing it with an expected code also fails if the
// request unexpectedly succeeded.
QString error(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("error")).toString();
}

// Empty when the reply is a refusal, so comparing it with an expected value also proves success.
QString value(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("value")).toString();
}

// Passed as a changed value to request(), it takes the key out.
const QJsonValue kRemove(QJsonValue::Undefined);

} // namespace

TEST(NativeHostDispatch, IdRules)
{
    Fixture f;
    NativeHost host = f.host();
    // Four UTF-16 units each, so 64 flags make a QString of size 256 and must still be accepted,
    // while 65 plain letters must not. This pins the limit to visible characters rather than to
    // units or code points.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // two code points, one character
    const struct {
        QString id;
        QString echoed;
    } cases[] = {
        {QString(64, u'a'), QString(64, u'a')}, {QString(65, u'a'), QString()}, {QString(), QString()},
        {flag.repeated(64), flag.repeated(64)}, {flag.repeated(65), QString()},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = ask(host, f.request(QStringLiteral("profile.get"), {{QStringLiteral("id"), c.id}}));
        EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), c.echoed) << c.id.size();
        // An id that is empty or too long is not echoed, and the request is refused whatever else
        // it holds.
        if (c.echoed.isEmpty()) {
            EXPECT_EQ(error(reply), QStringLiteral("bad_request"));
        }
    }
    // The id check comes before the caller check.
    NativeHost stranger = f.host(QStringLiteral("chrome-extension://someoneelse/"));
    EXPECT_EQ(error(ask(stranger, f.request(QStringLiteral("card.get"), {{QStringLiteral("id"), QString(65, u'x')}}))),
              QStringLiteral("bad_request"));
    // Undecodable requests and empty bodies answer with an empty id.
    QJsonObject fractional = f.request(QStringLiteral("card.get"));
    // A quantity of 1.5 makes the whole request fail to decode. The reply therefore has an empty
    // id, although "req-1" itself is a valid id.
    QJsonObject badJob = Fixture::job();
    badJob.insert(QStringLiteral("quantity"), 1.5);
    fractional.insert(QStringLiteral("job"), badJob);
    // Parsing and printing again compares the content only; the checks after this one compare the
    // host's raw reply bytes.
    EXPECT_EQ(QJsonDocument::fromJson(host.reply(compact(fractional))).toJson(QJsonDocument::Compact),
              QByteArray(R"({"error":"bad_request","id":"","ok":false})"));
    EXPECT_EQ(host.reply(QByteArray()), QByteArray(R"({"error":"bad_request","id":"","ok":false})"));
    // A raw control character in a string is no JSON: the id holding it is refused, never echoed.
    EXPECT_EQ(host.reply(QByteArray(R"({"id":"a)") + '\0' + R"(b","type":"profile.get"})"),
              QByteArray(R"({"error":"bad_request","id":"","ok":false})"));
}

// Text that is no Unicode is no JSON, raw or escaped: such a request is refused with an empty id, never echoed.
TEST(NativeHostDispatch, RequestsThatAreNoUnicodeAreBadRequests)
{
    Fixture f;
    NativeHost host = f.host();
    // Compared byte for byte, so spacing and the alphabetical order of the keys count too.
    const QByteArray refused = R"({"error":"bad_request","id":"","ok":false})";
    // In the raw rows, ff and fe never occur in UTF-8, and ed a0 80 would encode the surrogate
    // d800, which UTF-8 forbids. The escaped rows are plain ASCII, so checking the bytes as UTF-8
    // would not catch them: a high surrogate (d800 to dbff) must be followed at once by an escaped
    // low one (dc00 to dfff). The last two rows show that the rule covers the whole body, keys
    // included.
    const struct {
        const char* name;
        QByteArray body;
    } rows[] = {
        {"raw invalid UTF-8", QByteArray(R"({"id":"r)") + "\xff\xfe" + R"(","type":"profile.get"})"},
        {"a raw encoded surrogate", QByteArray(R"({"id":"r)") + "\xed\xa0\x80" + R"(","type":"profile.get"})"},
        {"an escaped lone high surrogate", R"({"id":"r\ud800","type":"profile.get"})"},
        {"an escaped lone low surrogate", R"({"id":"r\uDC00","type":"profile.get"})"},
        {"low before high", R"({"id":"r\udc00\ud800","type":"profile.get"})"},
        {"two highs", R"({"id":"r\ud83d\ud83d","type":"profile.get"})"},
        {"a high, then a letter", R"({"id":"r\ud800x","type":"profile.get"})"},
        {"a high, then another escape", R"({"id":"r\ud800\n","type":"profile.get"})"},
        {"in a field the host never reads", R"({"id":"r","type":"profile.get","note":"\ud800"})"},
        {"in a key", R"({"id":"r","type":"profile.get","\udfff":1})"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(host.reply(row.body), refused) << row.name;

    // A pair, an escaped backslash before "u" and other escapes still read.
    const struct {
        QByteArray wire;
        QString id;
    } readable[] = {
        {R"(r\ud83d\ude00)", QStringLiteral("r\U0001F600")},
        {R"(r\\ud800)", QStringLiteral("r\\ud800")},
        {R"(r\u00e9\"\u0041)", QStringLiteral("ré\"A")},
    };
    for (const auto& row : readable) {
        const QJsonObject reply =
            QJsonDocument::fromJson(host.reply(R"({"id":")" + row.wire + R"(","type":"profile.get"})")).object();
        // These requests lack a job and a mandate, so only the echoed id is checked. A non-empty
        // id shows that the body was decoded.
        EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), row.id) << row.wire.constData();
    }
}

TEST(NativeHostDispatch, CommonChecksInOrder)
{
    // One broken request each: setUp alters a fresh fixture, request is then built from it, and
    // caller is the origin the host is told. Rows with two faults fix the order of the checks,
    // since the expected code belongs to the earlier one.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setUp;
        std::function<QJsonObject(const Fixture&)> request;
        QString caller;
        const char* expected;
    };
    const auto base = [](const char* type) {
        return [type](const Fixture& f) { return f.request(QString::fromLatin1(type)); };
    };
    // Copies its arguments into the returned lambda, because that lambda runs later, in the loop
    // below. The two pointers stay valid since they are string literals.
    const auto with = [](const char* type, const char* key, QJsonValue v) {
        return [=](const Fixture& f) { return f.request(QString::fromLatin1(type), {{QString::fromLatin1(key), v}}); };
    };
    const auto none = [](Fixture&) {};
    // The first row shows the caller being checked before the type, the third the type before the
    // state. An unreadable state and an absent one must give different codes. Frame origins are
    // refused for a missing value, the http scheme, another port and a path, each on the right
    // host name, so the name alone is not enough.
    const Case cases[] = {
        {"wrong caller, unknown type", none, with("card.get", "type", QStringLiteral("x.get")),
         QStringLiteral("chrome-extension://x/"), "caller_not_allowed"},
        {"no caller", none, base("card.get"), QString(), "caller_not_allowed"},
        {"unknown type without state", [](Fixture& f) { f.state.reset(); },
         with("card.get", "type", QStringLiteral("card.GET")), kOrigin, "unknown_type"},
        {"state unreadable", [](Fixture& f) { f.stateFails = true; }, base("card.get"), kOrigin,
         "keychain_unavailable"},
        {"no state", [](Fixture& f) { f.state.reset(); }, base("card.get"), kOrigin, "not_enabled"},
        {"state user not a UUID", [](Fixture& f) { f.state->user_id = QStringLiteral("me"); }, base("card.get"),
         kOrigin, "not_enabled"},
        {"no job", none, with("card.get", "job", kRemove), kOrigin, "bad_request"},
        {"run id not a UUID", none,
         [](const Fixture& f) {
             return f.request(QStringLiteral("card.get"),
                              {{QStringLiteral("job"), Fixture::job(QStringLiteral("run-1"))}});
         },
         kOrigin, "bad_request"},
        {"no frame origin", none, with("card.get", "frame_origin", kRemove), kOrigin, "origin_mismatch"},
        {"http frame", none, with("card.get", "frame_origin", QStringLiteral("http://shop.example")), kOrigin,
         "origin_mismatch"},
        {"other port", none, with("card.get", "frame_origin", QStringLiteral("https://shop.example:8443")), kOrigin,
         "origin_mismatch"},
        {"path", none, with("card.get", "frame_origin", QStringLiteral("https://shop.example/cart")), kOrigin,
         "origin_mismatch"},
        {"enrollment of another user",
         [](Fixture& f) { f.state->enrollment->userID = QUuid::fromString(u"99999999-2222-4333-8444-555555555555"); },
         base("card.get"), kOrigin, "not_enrolled"},
        {"enrollment of another audience",
         [](Fixture& f) { f.state->audience = QStringLiteral("https://other.example"); }, base("profile.get"), kOrigin,
         "not_enrolled"},
        {"no enrollment", [](Fixture& f) { f.state->enrollment.reset(); }, base("otp.get"), kOrigin, "not_enrolled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so that one row's damage does not reach the next. No card or
        // code is stored, and a check that let its row through would end in a different reply.
        Fixture f;
        c.setUp(f);
        NativeHost host = f.host(c.caller);
        EXPECT_EQ(error(ask(host, c.request(f))), QLatin1String(c.expected));
    }

    // An upper-case run id and a subdomain frame pass the common checks.
    Fixture f;
    NativeHost host = f.host();
    // Also drops observed, which profile.get accepts; card.get without it is a bad_request.
    QJsonObject upper = f.request(QStringLiteral("profile.get"),
                                  {{QStringLiteral("job"), Fixture::job(kHostRun.toUpper())},
                                   {QStringLiteral("frame_origin"), QStringLiteral("https://checkout.shop.example")},
                                   {QStringLiteral("observed"), kRemove}});
    EXPECT_EQ(value(ask(host, upper)), QStringLiteral("me@example.com"));
}

TEST(NativeHostProfile, FieldsAndMandate)
{
    Fixture f;
    NativeHost host = f.host();
    const auto profile = [&](std::initializer_list<std::pair<QString, QJsonValue>> changes) {
        return ask(host, f.request(QStringLiteral("profile.get"), changes));
    };
    // Field and mandate are both missing, and the field's error wins: the field is checked first.
    EXPECT_EQ(error(profile({{QStringLiteral("field"), kRemove}, {QStringLiteral("mandate"), kRemove}})),
              QStringLiteral("unknown_field"));
    EXPECT_EQ(error(profile({{QStringLiteral("field"), QStringLiteral("zip")}})), QStringLiteral("unknown_field"));
    EXPECT_EQ(error(profile({{QStringLiteral("mandate"), kRemove}})), QStringLiteral("mandate_required"));
    // The phone field is known but the profile holds none, so the code differs from that for
    // "zip", which is no field at all.
    EXPECT_EQ(error(profile({{QStringLiteral("field"), QStringLiteral("phone")}})),
              QStringLiteral("profile_unavailable"));
    // The same line twice is not the mandated purchase, although each line by itself matches.
    EXPECT_EQ(error(profile({{QStringLiteral("observed"), Fixture::observed({Fixture::line(), Fixture::line()})}})),
              QStringLiteral("purchase_mismatch"));
    // An empty basket passes for profile fields, unlike one with wrong lines. The full name is put
    // together from the first and last name.
    EXPECT_EQ(value(profile({{QStringLiteral("observed"), Fixture::observed({})},
                             {QStringLiteral("field"), QStringLiteral("full_name")}})),
              QStringLiteral("Ada Lovelace"));
    // Asked twice, because reading a profile field must not use up the mandate.
    EXPECT_EQ(value(profile({})), QStringLiteral("me@example.com"));
    EXPECT_EQ(value(profile({})), QStringLiteral("me@example.com"));

    PurchaseMandate otherRun = exampleMandate();
    // This mandate is correctly signed, so it passes verification and fails only when its run is
    // compared with the job's.
    otherRun.runID = QStringLiteral("11111111-89ab-4cde-8f01-23456789abcd");
    EXPECT_EQ(error(profile({{QStringLiteral("mandate"), f.mandateJson(otherRun)}})),
              QStringLiteral("purchase_mismatch"));
    QJsonObject forged = f.mandateJson(exampleMandate());
    // A genuine signature by the enrolled key, but over other text, so it is the payload that
    // fails to match.
    forged.insert(QStringLiteral("signature"), f.signer.sign("something else"));
    EXPECT_EQ(error(profile({{QStringLiteral("mandate"), forged}})), QStringLiteral("mandate_unverified"));
    // Exactly the expiry time, which already counts as expired.
    f.now = exampleExpiry;
    EXPECT_EQ(error(profile({})), QStringLiteral("mandate_expired"));

    Fixture noProfile;
    noProfile.state->profile.reset();
    NativeHost bare = noProfile.host();
    EXPECT_EQ(error(ask(bare, noProfile.request(QStringLiteral("profile.get")))),
              QStringLiteral("profile_unavailable"));
}

TEST(NativeHostProfile, ALoopbackAudienceOnlyUnderAStateThatNamesTheLocalServer)
{
    const QString local = QStringLiteral("http://127.0.0.1:8420");
    PurchaseMandate toLocal = exampleMandate();
    toLocal.audience = local;
    // The application run against the engine on this computer writes that engine's origin as the audience.
    Fixture localMode;
    // State and enrollment have to change together; if their audiences differed, the host would
    // answer not_enrolled before reaching the mandate.
    localMode.state->audience = local;
    localMode.state->enrollment->audience = local;
    NativeHost host = localMode.host();
    EXPECT_EQ(value(ask(host, localMode.request(QStringLiteral("profile.get"),
                                                {{QStringLiteral("mandate"), localMode.mandateJson(toLocal)}}))),
              QStringLiteral("me@example.com"));

    // Under any other state the same mandate does not pass as one: it is refused before it is compared.
    Fixture elsewhere;
    NativeHost other = elsewhere.host();
    // The code is mandate_unverified and not purchase_mismatch, which is how the test tells a
    // refusal at verification from one at comparison.
    EXPECT_EQ(error(ask(other, elsewhere.request(QStringLiteral("profile.get"),
                                                 {{QStringLiteral("mandate"), elsewhere.mandateJson(toLocal)}}))),
              QStringLiteral("mandate_unverified"));
}

TEST(NativeHostCard, TakenOnceThenServedFromMemory)
{
    Fixture f;
    f.putCard();
    NativeHost host = f.host();
    const auto part = [&](const char* name) {
        return ask(host, f.request(QStringLiteral("card.get"), {{QStringLiteral("part"), QString::fromLatin1(name)}}));
    };
    // Asking for the expiry alone is enough to take the whole card out of the keychain, as the
    // next check shows.
    EXPECT_EQ(value(part("exp")), QStringLiteral("03/27"));
    EXPECT_FALSE(f.keychain.items.contains({kService, QStringLiteral("link_card:sr_1")}));
    // Noted after the card was taken; the three successful requests that follow must leave it
    // unchanged, which proves that they are answered from the host's memory.
    const int reads = f.keychain.reads;
    EXPECT_EQ(value(part("number")), QStringLiteral("4242424242424242"));
    EXPECT_EQ(value(part("number")), QStringLiteral("4242424242424242"));
    EXPECT_EQ(value(part("cvc")), QStringLiteral("123"));
    EXPECT_EQ(f.keychain.reads, reads);
    // "name" is a known part that this card does not have, while "pin" is not a part at all, so
    // the two codes differ.
    EXPECT_EQ(error(part("name")), QStringLiteral("part_unavailable"));
    EXPECT_EQ(error(part("pin")), QStringLiteral("unknown_field"));
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("card.get"), {{QStringLiteral("observed"), kRemove}}))),
              QStringLiteral("bad_request"));

    // A new host process finds no card in the keychain.
    NativeHost fresh = f.host();
    // The first host claimed the card and holds it only in its own memory, so a restart loses it.
    EXPECT_EQ(error(ask(fresh, f.request(QStringLiteral("card.get")))), QStringLiteral("card_unavailable"));

    // Once the held card's time has passed, every part is refused.
    f.now = exampleNow + 300;
    // The clock now equals valid_until exactly, so the card ends at that moment and not after it.
    // Being held in memory does not extend its life.
    EXPECT_EQ(error(part("number")), QStringLiteral("card_unavailable"));
}

TEST(NativeHostCard, AmountCurrencyAndKeychainFailures)
{
    // The purchase is 2750 USD, so 2700 is a mismatch, and the currency must agree letter for
    // letter: "usd" is not "USD".
    const struct {
        const char* name;
        qint64 amount;
        const char* currency;
        bool failing;
        const char* expected;
    } cases[] = {
        {"amount differs", 2700, "USD", false, "card_amount_mismatch"},
        {"currency differs in case", 2750, "usd", false, "card_amount_mismatch"},
        {"keychain fails", 2750, "USD", true, "keychain_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.putCard(c.amount, QString::fromLatin1(c.currency));
        f.keychain.failing = c.failing;
        NativeHost host = f.host();
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("card.get")))), QLatin1String(c.expected));
        // The failure must not be kept as "no card": once the keychain works again, the same host
        // still finds the card.
        if (c.failing) {
            // Nothing was remembered: the keychain is asked again.
            f.keychain.failing = false;
            EXPECT_EQ(value(ask(host, f.request(QStringLiteral("card.get")))), QStringLiteral("4242424242424242"));
        }
    }
    // A part the card lacks does not mark the run for a permit.
    Fixture f;
    // A card without a cvc, but otherwise matching the purchase, so the missing part is the only
    // reason for the refusal.
    f.putCard(2750, QStringLiteral("USD"), false);
    NativeHost host = f.host();
    EXPECT_EQ(
        error(ask(host, f.request(QStringLiteral("card.get"), {{QStringLiteral("part"), QStringLiteral("cvc")}}))),
        QStringLiteral("part_unavailable"));
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit")))), QStringLiteral("card_not_filled"));
}

// The steps build on each other in one host: refusals before the card is taken, the card number,
// refusals that must not spend the mandate, the permit, then the replay.
TEST(NativeHostPermit, OncePerMandateAfterTheNumber)
{
    Fixture f;
    f.putCard();
    NativeHost host = f.host();
    // Without total_minor the request is refused before the mandate is looked at.
    QJsonObject noTotal = f.request(
        QStringLiteral("press.permit"),
        {{QStringLiteral("observed"), Fixture::observed({Fixture::line()}, std::nullopt)},
         {QStringLiteral("mandate"), QJsonObject{{QStringLiteral("signed_payload"), QStringLiteral("{}")},
                                                 {QStringLiteral("signature"), QStringLiteral("x")}}}});
    EXPECT_EQ(error(ask(host, noTotal)), QStringLiteral("purchase_mismatch"));
    // The card is in the keychain but nothing of it has been handed out yet, so there is nothing
    // to press for.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit")))), QStringLiteral("card_not_filled"));
    // The card is still not filled here either, so this reply shows that a missing mandate is
    // reported first.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit"), {{QStringLiteral("mandate"), kRemove}}))),
              QStringLiteral("mandate_required"));

    // An assertion that stops the test, since the permit checks below make sense only after the
    // number was handed out.
    ASSERT_EQ(value(ask(host, f.request(QStringLiteral("card.get")))), QStringLiteral("4242424242424242"));
    // A total of 0 is present but wrong, and must not pass as if it were unset.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit"),
                                        {{QStringLiteral("observed"), Fixture::observed({Fixture::line()}, 0)}}))),
              QStringLiteral("purchase_mismatch"));
    // One minor unit above 2750 is refused: there is no tolerance for rounding.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit"),
                                        {{QStringLiteral("observed"), Fixture::observed({Fixture::line()}, 2751)}}))),
              QStringLiteral("purchase_mismatch"));
    // Another valid mandate of the run whose grand total is not the held card's amount; the refusal
    // leaves its nonce unspent.
    PurchaseMandate otherTotal = exampleMandate();
    // 30.00 is 3000 in minor units against the card's 2750. The copy keeps the nonce of
    // exampleMandate(), so the permit granted next proves that this refusal did not spend it.
    otherTotal.confirmedGrandTotal = QStringLiteral("30.00");
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit"),
                                        {{QStringLiteral("mandate"), f.mandateJson(otherTotal)}}))),
              QStringLiteral("card_amount_mismatch"));

    const QJsonObject granted = ask(host, f.request(QStringLiteral("press.permit")));
    ASSERT_TRUE(granted.value(QStringLiteral("ok")).toBool()) << error(granted).toStdString();
    const QJsonObject permit = granted.value(QStringLiteral("permit")).toObject();
    EXPECT_EQ(permit.value(QStringLiteral("token")).toString().size(), 44);
    EXPECT_EQ(permit.value(QStringLiteral("run_id")).toString(), kHostRun);
    EXPECT_EQ(permit.value(QStringLiteral("nonce")).toString(), QStringLiteral("fedcba98-7654-4321-8fed-cba987654321"));
    // The permit lasts until the mandate's own expiry, not until the card's valid_until.
    EXPECT_EQ(permit.value(QStringLiteral("expires_at")).toInteger(), exampleExpiry);

    // The same request as the granted one; its nonce is now spent, so no second permit is given.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit")))), QStringLiteral("permit_replayed"));

    // The held card expired: not filled any more.
    f.now = exampleNow + 300;
    // The nonce is spent as well at this point, so the reply shows that the held card is checked
    // before the replay.
    EXPECT_EQ(error(ask(host, f.request(QStringLiteral("press.permit")))), QStringLiteral("card_not_filled"));
}

TEST(NativeHostLoginCode, WindowClaimAndRecord)
{
    // Both ages must be below 180 s, and either one alone is enough to refuse: 179 passes, 180
    // does not. A received time may lie up to 5 s ahead of the clock, and 6 s is too much.
    const struct {
        const char* name;
        double receivedAgo;
        double offeredAgo;
        const char* expected; // value "004711" when null
    } cases[] = {
        {"179 s old", 179, 179, nullptr},
        {"received 180 s ago", 180, 10, "otp_expired"},
        {"offered 180 s ago", 10, 180, "otp_expired"},
        {"received 6 s in the future", -6, 0, "otp_expired"},
        {"received 5 s in the future", -5, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.putCode(c.receivedAgo, c.offeredAgo);
        NativeHost host = f.host();
        const QJsonObject reply = ask(host, f.request(QStringLiteral("otp.get")));
        if (c.expected) {
            EXPECT_EQ(error(reply), QLatin1String(c.expected));
            // A stale code is removed from the keychain but must not be reported as used.
            EXPECT_TRUE(f.used.isEmpty());
        } else {
            EXPECT_EQ(value(reply), QStringLiteral("004711"));
            ASSERT_EQ(f.used.size(), 1);
            EXPECT_EQ(f.used.front().jobID, kHostJob);
            EXPECT_EQ(f.used.front().merchantOrigin, QStringLiteral("https://shop.example"));
        }
        // Handed out or discarded, the code is gone.
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get")))), QStringLiteral("otp_none"));
    }
}

TEST(NativeHostLoginCode, RefusalsLeaveTheCode)
{
    // The key under which putCode() files the code, used to check that a refusal left the item in
    // place.
    const auto codeKey = qMakePair(kService, QStringLiteral("otp:") + kHostJob);
    {
        // The switch is read only once the mandate verified: with it off, a missing, forged or
        // expired mandate still gets the mandate's refusal.
        Fixture f;
        f.putCode(1, 1);
        // Signs the right mandate with a key that is not the enrolled one, so the content is
        // correct and only the signature fails.
        TestSigner otherKey;
        const QJsonObject forged = otherKey.signedMandate(exampleMandate()).encode();
        PurchaseMandate expired = exampleMandate();
        // Signed by the enrolled key but ended one second before exampleNow, which leaves expiry
        // as the only fault.
        expired.expiresAt = exampleNow - 1;
        const struct {
            const char* name;
            // Has three states, and an absent setting must act like false and not like true.
            std::optional<bool> loginCodes;
            QJsonValue mandate;
            const char* expected;
        } rows[] = {
            {"off, no mandate", false, kRemove, "mandate_required"},
            {"off, forged mandate", false, forged, "mandate_unverified"},
            {"off, expired mandate", false, f.mandateJson(expired), "mandate_expired"},
            {"off, valid mandate", false, f.mandateJson(exampleMandate()), "otp_unavailable"},
            {"absent, forged mandate", std::nullopt, forged, "mandate_unverified"},
            {"absent, valid mandate", std::nullopt, f.mandateJson(exampleMandate()), "otp_unavailable"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            // Set before the host is built for this row; the stored code stays the same for all
            // rows, which works because no refusal here claims it.
            f.state->login_codes = row.loginCodes;
            NativeHost host = f.host();
            EXPECT_EQ(
                error(ask(host, f.request(QStringLiteral("otp.get"), {{QStringLiteral("mandate"), row.mandate}}))),
                QLatin1String(row.expected));
            EXPECT_TRUE(f.keychain.items.contains(codeKey));
        }
    }
    {
        Fixture f;
        // The code is fresh and the switch is on, so the other merchant's domain is the reason for
        // the refusal. The code stays for the purchase it belongs to.
        f.putCode(1, 1, QStringLiteral("other.example"));
        NativeHost host = f.host();
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get")))), QStringLiteral("otp_unavailable"));
        EXPECT_TRUE(f.keychain.items.contains(codeKey));
    }
    {
        Fixture f;
        // Valid JSON with a code but no job, run, user, domain or times. Such an item is refused
        // without being claimed, unlike a complete one that is too old.
        f.keychain.items.insert(codeKey, QByteArray("{\"code\":\"1234\"}"));
        NativeHost host = f.host();
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get")))), QStringLiteral("otp_unavailable"));
        EXPECT_TRUE(f.keychain.items.contains(codeKey));
    }
    {
        Fixture f;
        NativeHost host = f.host();
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get"),
                                            {{QStringLiteral("job_id"), QStringLiteral("job-1")}}))),
                  QStringLiteral("bad_request"));
        // The reply for a working keychain without a code; the next request shows that a failing
        // keychain must not be reported the same way.
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get")))), QStringLiteral("otp_none"));
        f.keychain.failing = true;
        EXPECT_EQ(error(ask(host, f.request(QStringLiteral("otp.get")))), QStringLiteral("keychain_unavailable"));
    }
}

TEST(NativeHostRace, OneOfSeveralHostsGetsTheCardOrTheCode)
{
    Fixture f;
    f.putCard();
    f.putCode(1, 1);
    // Host processes share only the keychain; each has its own memory.
    NativeHost first = f.host();
    NativeHost second = f.host();
    NativeHost third = f.host();
    QStringList cards;
    QStringList codes;
    // The hosts take turns rather than run at once. What decides is that a claim removes the item,
    // so the first host gets both and the later ones find neither.
    for (NativeHost* h : {&first, &second, &third}) {
        const QJsonObject card = ask(*h, f.request(QStringLiteral("card.get")));
        // Keeps either a marker for success or the error code, so one list comparison checks who
        // won and how the others were refused.
        cards.append(card.value(QStringLiteral("ok")).toBool() ? QStringLiteral("card") : error(card));
        const QJsonObject code = ask(*h, f.request(QStringLiteral("otp.get")));
        codes.append(code.value(QStringLiteral("ok")).toBool() ? QStringLiteral("code") : error(code));
    }
    EXPECT_EQ(cards, (QStringList{QStringLiteral("card"), QStringLiteral("card_unavailable"),
                                  QStringLiteral("card_unavailable")}));
    EXPECT_EQ(codes, (QStringList{QStringLiteral("code"), QStringLiteral("otp_none"), QStringLiteral("otp_none")}));
    // Three hosts asked for the code but it was handed out once, so there is one record.
    EXPECT_EQ(f.used.size(), 1);
}

TEST(NativeHostLoop, OversizedReplyEndsWithOneAndWritesNothingOfIt)
{
    Fixture f;
    // Native messaging limits a message from the host to 1 MB; 1,100,000 letters put the e-mail
    // reply beyond that while replies for other fields stay small.
    f.state->profile->email = QString(1'100'000, u'e');
    NativeHost host = f.host();
    // Three requests in a row: the first has a small answer, the second asks for the huge e-mail,
    // and the third is there to show that the loop stops instead of skipping ahead.
    QByteArray input = NativeMessaging::frame(
                           compact(f.request(QStringLiteral("profile.get"),
                                             {{QStringLiteral("field"), QStringLiteral("given_name")}})))
                           .value();
    input += NativeMessaging::frame(compact(f.request(QStringLiteral("profile.get")))).value();
    input += NativeMessaging::frame(
                 compact(f.request(QStringLiteral("profile.get"), {{QStringLiteral("field"), QStringLiteral("city")}})))
                 .value();
    QList<QByteArray> written;
    const int code = runLoop(host, input, [&](const QByteArray& bytes) {
        written.append(bytes);
        return true;
    });
    EXPECT_EQ(code, 1);
    // One write for the first reply and none for the second, not even its length prefix. A prefix
    // without its body would leave the reader waiting for bytes that never come.
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written.front().contains("\"Ada\""));
}

TEST(NativeHostLoop, FailedWriteEndsWithZero)
{
    Fixture f;
    NativeHost host = f.host();
    // Three identical requests wait in the input, so a loop that carried on after a failed write
    // would write more than once.
    const QByteArray input =
        NativeMessaging::frame(compact(f.request(QStringLiteral("profile.get")))).value().repeated(3);
    int writes = 0;
    const int code = runLoop(host, input, [&](const QByteArray&) {
        ++writes;
        return false;
    });
    // A writer that fails means that the other side has gone, which ends the loop with 0, unlike
    // the 1 for an oversized reply.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(writes, 1);
}
