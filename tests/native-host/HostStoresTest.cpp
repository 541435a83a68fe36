/*
 * Checks the stored records for cards, login codes and used login codes, and the stores that fetch
 * the first two. The stores reach the keychain through function objects, so the tests plug in
 * lambdas over a map and can see which accounts were touched. A card is found through the user's
 * index, read, and claimed only when exactly one fits the run and has not expired; claiming
 * removes it, so it is handed out once. Used code records go to real files in a temporary folder,
 * where names, permissions and bytes are checked. The parsing rules are tested directly through
 * fromJson.
 */
#include "LinkCard.h"
#include "LoginCode.h"
#include "UsedLoginCode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace orvane;

namespace {

constexpr const char* kRun = "6f1c2a7e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherRun = "11111111-2222-4333-8444-555555555555";
constexpr const char* kStoresUser = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
// Passed to take as the current time, so expiry does not depend on the machine's clock.
constexpr double kNow = 1'800'000'000;

// Keychain items of one service, with the reads and claims the stores make.
struct FakeItems {
    QMap<QString, QByteArray> items;
    // Accounts in the order they were asked for, including those that were missing or failed.
    QStringList reads;
    // Accounts in the order a claim was tried, whether or not there was an item to remove.
    QStringList claims;
    // Reading this account gives a keychain error. While unset it equals no account, so no read
    // fails.
    std::optional<QString> failingAccount;

    // The returned function holds a pointer to this object, so the object must outlive it and stay
    // in place.
    KeychainItemRead reader()
    {
        // Keeps three outcomes apart: an error when the keychain fails, an empty optional when
        // there is no such item, and the bytes when there is one.
        return [this](const QString& account) -> std::expected<std::optional<QByteArray>, MandateError> {
            reads.append(account);
            if (failingAccount == account)
                return std::unexpected(MandateError::keychain(-25291));
            if (!items.contains(account))
                return std::optional<QByteArray>{};
            return std::optional<QByteArray>(items.value(account));
        };
    }
    KeychainItemClaim claimer()
    {
        return [this](const QString& account) -> std::expected<bool, MandateError> {
            claims.append(account);
            // remove returns how many entries went away, so the first claim of an item gives true
            // and a second one false.
            return items.remove(account) > 0;
        };
    }
};

// A complete record that parses. The arguments are the parts that decide whether take picks the
// card: its id, its run and its expiry.
QJsonObject card(const char* spend, const char* run, double validUntil)
{
    return QJsonObject{{QStringLiteral("spend_request_id"), QString::fromLatin1(spend)},
                       {QStringLiteral("run_id"), QString::fromLatin1(run)},
                       {QStringLiteral("user_id"), QString::fromLatin1(kStoresUser)},
                       {QStringLiteral("number"), QStringLiteral("4242424242424242")},
                       {QStringLiteral("valid_until"), validUntil},
                       {QStringLiteral("amount_minor"), 1500},
                       {QStringLiteral("currency"), QStringLiteral("USD")}};
}

QByteArray bytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct CardFixture {
    // The store's functions point at this member. A copied fixture would still read and claim from
    // the first one's items, so each test builds its own in place.
    FakeItems keychain;
    LinkCardStore store;

    CardFixture()
    {
        store.service = QStringLiteral("com.orvane.agent");
        store.read = keychain.reader();
        store.claim = keychain.claimer();
    }
    // Files the card under its spend request id and lists that id in the user's index. Both are
    // needed, since the store finds cards through the index.
    void put(const QJsonObject& c)
    {
        const QString spend = c.value(QStringLiteral("spend_request_id")).toString();
        keychain.items.insert(QStringLiteral("link_card:") + spend, bytes(c));
        // Reads the index back before adding to it, so earlier cards stay listed. On the first put
        // there is no item, the empty bytes parse to an empty object, and a new index starts from
        // that. After sr_b and sr_a it holds both ids as keys.
        QJsonObject index = QJsonDocument::fromJson(
                                keychain.items.value(QStringLiteral("link_card_index:") + QLatin1String(kStoresUser)))
                                .object();
        index.insert(spend, 1);
        keychain.items.insert(QStringLiteral("link_card_index:") + QLatin1String(kStoresUser), bytes(index));
    }
    // value() throws on a keychain error, so a test that expects one calls store.take directly.
    std::optional<LinkCard> take(const QString& run = QString::fromLatin1(kRun))
    {
        return store.take(run, QString::fromLatin1(kStoresUser), kNow).value();
    }
};

} // namespace

TEST(LinkCardStoreTake, OneCandidateIsClaimed)
{
    CardFixture f;
    f.put(card("sr_b", kRun, kNow + 600));
    f.put(card("sr_a", kRun, kNow - 1)); // expired, same run
    const auto taken = f.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->spendRequestID(), QStringLiteral("sr_b"));
    // Only the card handed out is claimed. The expired one is passed over and stays in the
    // keychain, as the next check shows.
    EXPECT_EQ(f.keychain.claims, QStringList{QStringLiteral("link_card:sr_b")});
    EXPECT_TRUE(f.keychain.items.contains(QStringLiteral("link_card:sr_a")));
    // Handed out once: a second take finds nothing to claim.
    EXPECT_FALSE(f.take().has_value());
}

TEST(LinkCardStoreTake, NothingIsClaimedWithoutExactlyOneCandidate)
{
    {
        // Two cards fit the same run. The store does not choose between them: it returns nothing
        // and leaves both in place.
        CardFixture f;
        f.put(card("sr_a", kRun, kNow + 600));
        f.put(card("sr_b", kRun, kNow + 600));
        EXPECT_FALSE(f.take().has_value());
        EXPECT_TRUE(f.keychain.claims.isEmpty());
    }
    {
        CardFixture f;
        f.put(card("sr_a", kRun, kNow)); // valid_until == now is expired
        EXPECT_FALSE(f.take().has_value());
        EXPECT_TRUE(f.keychain.claims.isEmpty());
    }
    {
        CardFixture f;
        // Valid in time, but for another run than the one asked for.
        f.put(card("sr_a", kOtherRun, kNow + 600));
        EXPECT_FALSE(f.take().has_value());
    }
    {
        CardFixture f; // filed under another spend request's account
        f.put(card("sr_a", kRun, kNow + 600));
        // Overwrites the item so that the account says sr_a while the record inside says sr_z. The
        // two must agree for the card to count.
        f.keychain.items.insert(QStringLiteral("link_card:sr_a"), bytes(card("sr_z", kRun, kNow + 600)));
        EXPECT_FALSE(f.take().has_value());
    }
    {
        CardFixture f; // index key without an item is skipped
        f.put(card("sr_a", kRun, kNow + 600));
        f.put(card("sr_b", kRun, kNow + 600));
        // The index still lists both ids, but only sr_b has an item, which leaves exactly one
        // candidate.
        f.keychain.items.remove(QStringLiteral("link_card:sr_a"));
        EXPECT_TRUE(f.take().has_value());
    }
}

TEST(LinkCardStoreTake, IdsAndErrors)
{
    CardFixture f;
    f.put(card("sr_a", "6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B", kNow + 600));
    // A run id that is not a UUID gives an empty result, not an error, and the keychain is not
    // even read.
    EXPECT_FALSE(
        f.store.take(QStringLiteral("not-a-uuid"), QString::fromLatin1(kStoresUser), kNow).value().has_value());
    EXPECT_TRUE(f.keychain.reads.isEmpty());
    // Upper-case run id in the record matches a lower-case request.
    EXPECT_TRUE(f.take().has_value());

    CardFixture g;
    g.put(card("sr_a", kRun, kNow + 600));
    g.put(card("sr_b", kOtherRun, kNow + 600));
    // Only sr_a belongs to the requested run, yet the failed read of sr_b ends the whole take with
    // that error. Nothing has been claimed by then, so sr_a is not lost.
    g.keychain.failingAccount = QStringLiteral("link_card:sr_b");
    const auto result = g.store.take(QString::fromLatin1(kRun), QString::fromLatin1(kStoresUser), kNow);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), MandateError::keychain(-25291));
    EXPECT_TRUE(g.keychain.claims.isEmpty());
}

TEST(LinkCardRecord, ReadRulesAndParts)
{
    // Parses a valid card with some keys changed; an undefined value takes the key out. As the
    // unchanged card parses, a refusal below comes from the change it names.
    const auto with = [](std::initializer_list<std::pair<QString, QJsonValue>> changes) {
        QJsonObject o = card("sr", kRun, kNow + 60);
        for (const auto& [k, v] : changes) {
            if (v.isUndefined())
                o.remove(k);
            else
                o.insert(k, v);
        }
        return LinkCard::fromJson(bytes(o));
    };
    EXPECT_TRUE(with({}).has_value());
    // Spaces are not stripped from a card number; it has to be digits throughout.
    EXPECT_FALSE(with({{QStringLiteral("number"), QStringLiteral("4242 4242 4242 4242")}}).has_value());
    // Eleven digits are too few.
    EXPECT_FALSE(with({{QStringLiteral("number"), QStringLiteral("42424242424")}}).has_value());
    // An amount of zero is refused both as a number and as text.
    EXPECT_FALSE(with({{QStringLiteral("amount_minor"), 0}}).has_value());
    EXPECT_FALSE(with({{QStringLiteral("amount_minor"), QStringLiteral("0")}}).has_value());
    // Digits only: a trailing line break is not a number.
    EXPECT_FALSE(with({{QStringLiteral("amount_minor"), QStringLiteral("1500\n")}}).has_value());
    EXPECT_FALSE(with({{QStringLiteral("currency"), QStringLiteral("USDX")}}).has_value());
    // The expiry must be a JSON number, unlike the amount, which may also be a string of digits.
    EXPECT_FALSE(with({{QStringLiteral("valid_until"), QStringLiteral("1800000000")}}).has_value());
    EXPECT_FALSE(with({{QStringLiteral("user_id"), QJsonValue(QJsonValue::Undefined)}}).has_value());
    EXPECT_FALSE(LinkCard::fromJson("not json").has_value());
    EXPECT_EQ(with({{QStringLiteral("amount_minor"), QStringLiteral("1500")}})->amountMinor(), 1500);
    // A fraction is cut off, not rounded: 1500.9 becomes 1500.
    EXPECT_EQ(with({{QStringLiteral("amount_minor"), 1500.9}})->amountMinor(), 1500);

    // Parts come out in the form a payment field takes: year 27 becomes 2027, month 3 becomes 03,
    // and together they give 03/27. A numeric cvc is turned into text, and the name is taken from
    // the billing address.
    const auto c = with(
        {{QStringLiteral("exp_year"), 27},
         {QStringLiteral("exp_month"), 3},
         {QStringLiteral("cvc"), 123},
         {QStringLiteral("billing_address"), QJsonObject{{QStringLiteral("name"), QStringLiteral("F L")}}}});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->part(QStringLiteral("exp_month")), QStringLiteral("03"));
    EXPECT_EQ(c->part(QStringLiteral("exp_year")), QStringLiteral("2027"));
    EXPECT_EQ(c->part(QStringLiteral("exp")), QStringLiteral("03/27"));
    EXPECT_EQ(c->part(QStringLiteral("cvc")), QStringLiteral("123"));
    EXPECT_EQ(c->part(QStringLiteral("number")), QStringLiteral("4242424242424242"));
    EXPECT_EQ(c->part(QStringLiteral("name")), QStringLiteral("F L"));
    // The billing address has no such entry, so the part has no value although the card itself is
    // valid.
    EXPECT_FALSE(c->part(QStringLiteral("postal_code")).has_value());
    // Part names are matched with their case.
    EXPECT_FALSE(c->part(QStringLiteral("Number")).has_value());

    // A month of 13 does not stop the record from loading; it is found out when the part is asked
    // for. The combined exp needs both halves and fails with it, while the year alone is still
    // given.
    const auto m13 = with({{QStringLiteral("exp_year"), QStringLiteral("2027")}, {QStringLiteral("exp_month"), 13}});
    EXPECT_FALSE(m13->part(QStringLiteral("exp_month")).has_value());
    EXPECT_FALSE(m13->part(QStringLiteral("exp")).has_value());
    EXPECT_EQ(m13->part(QStringLiteral("exp_year")), QStringLiteral("2027"));
    // The same the other way round: the year 2100 is not accepted, so exp has no value even with a
    // valid month.
    const auto y2100 = with({{QStringLiteral("exp_year"), 2100}, {QStringLiteral("exp_month"), 1}});
    EXPECT_FALSE(y2100->part(QStringLiteral("exp_year")).has_value());
    EXPECT_FALSE(y2100->part(QStringLiteral("exp")).has_value());
    // An empty cvc counts as none.
    EXPECT_FALSE(with({{QStringLiteral("cvc"), QString()}})->part(QStringLiteral("cvc")).has_value());
}

namespace {

// The job id is in upper case so that a test can see it lowered on reading. receivedAt is a JSON
// value, not a number, so that a wrong type can be passed in.
QByteArray codeRecord(const QString& code, const QJsonValue& receivedAt = 1'800'000'000.0)
{
    return bytes(QJsonObject{{QStringLiteral("job_id"), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE")},
                             {QStringLiteral("run_id"), QString::fromLatin1(kRun)},
                             {QStringLiteral("user_id"), QString::fromLatin1(kStoresUser)},
                             {QStringLiteral("merchant_domain"), QStringLiteral("shop.example")},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("received_at"), receivedAt},
                             {QStringLiteral("offered_at"), 1'800'000'001.0},
                             {QStringLiteral("expires_at"), 1'800'000'300.0}});
}

} // namespace

TEST(LoginCodeRecord, ReadRules)
{
    const auto leading = LoginCode::fromJson(codeRecord(QStringLiteral("001234")));
    ASSERT_TRUE(leading.has_value());
    // The code stays text: as a number it would lose its leading zeros and come out as 1234.
    EXPECT_EQ(leading->code(), QStringLiteral("001234"));
    EXPECT_EQ(leading->jobID(), QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    // Three digits are too few, nine too many, and a letter is not allowed. The last one is four
    // Arabic-Indic digits, which Unicode counts as digits but the record does not.
    for (const QString& bad :
         {QStringLiteral("123"), QStringLiteral("123456789"), QStringLiteral("12a4"), QStringLiteral("١٢٣٤")})
        EXPECT_FALSE(LoginCode::fromJson(codeRecord(bad)).has_value()) << bad.toStdString();
    EXPECT_FALSE(LoginCode::fromJson(codeRecord(QStringLiteral("1234"), QStringLiteral("1800000000"))).has_value());
}

TEST(LoginCodeRecord, JobCheck)
{
    const auto c = LoginCode::fromJson(codeRecord(QStringLiteral("1234"))).value();
    const QString job = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    const QString run = QString::fromLatin1(kRun);
    const QString user = QString::fromLatin1(kStoresUser);
    EXPECT_TRUE(c.matches(job, run, user, QStringLiteral("https://shop.example")));
    // The user id is compared without regard to case.
    EXPECT_TRUE(c.matches(job, run, user.toUpper(), QStringLiteral("https://shop.example")));
    EXPECT_FALSE(c.matches(job, run, QStringLiteral("nope"), QStringLiteral("https://shop.example")));
    EXPECT_FALSE(c.matches(job, run, user, QStringLiteral("https://shop.example/")));
    EXPECT_FALSE(c.matches(job, run, user, QStringLiteral("http://shop.example")));
    EXPECT_FALSE(c.matches(job, run, user, QStringLiteral("https://www.shop.example")));
    // The job id is compared as it stands with the lowered one in the record, so a caller has to
    // pass it in lower case.
    EXPECT_FALSE(c.matches(job.toUpper(), run, user, QStringLiteral("https://shop.example")));
}

TEST(LoginCodeStoreRead, OutcomesAndAccounts)
{
    // The account is the prefix and the job id as given; J is no UUID and still goes through
    // unchanged.
    EXPECT_EQ(LoginCodeStore::codeAccount(QStringLiteral("J")), QStringLiteral("otp:J"));
    EXPECT_EQ(LoginCodeStore::decisionAccount(QStringLiteral("J")), QStringLiteral("otp_decision:J"));

    QMap<QString, QByteArray> items{{QStringLiteral("otp:good"), codeRecord(QStringLiteral("1234"))},
                                    {QStringLiteral("otp:bad"), QByteArray("{}")}};
    QStringList services;
    LoginCodeStore store;
    store.codeService = QStringLiteral("com.orvane.agent");
    // The function refers to items and services by reference. Both are declared before the store,
    // so they outlive it.
    store.read = [&](const QString& service,
                     const QString& account) -> std::expected<std::optional<QByteArray>, MandateError> {
        services.append(service);
        if (account == u"otp:broken")
            return std::unexpected(MandateError::keychain(-25293));
        if (!items.contains(account))
            return std::optional<QByteArray>{};
        return std::optional<QByteArray>(items.value(account));
    };
    // No claim succeeds here; the test only looks at reading.
    store.claim = [](const QString&, const QString&) -> std::expected<bool, MandateError> { return false; };

    // Four outcomes are kept apart: a parsed code, an item that is there but does not parse, no
    // item at all, and a keychain failure, which is the only one returned as an error.
    EXPECT_TRUE(std::holds_alternative<LoginCode>(store.code(QStringLiteral("good")).value()));
    EXPECT_TRUE(std::holds_alternative<LoginCodeStore::Unreadable>(store.code(QStringLiteral("bad")).value()));
    EXPECT_TRUE(std::holds_alternative<LoginCodeStore::NoRecord>(store.code(QStringLiteral("none")).value()));
    EXPECT_FALSE(store.code(QStringLiteral("broken")).has_value());
    // The two counts are equal only if each read went to codeService.
    EXPECT_EQ(services.count(QStringLiteral("com.orvane.agent")), services.size());
}

TEST(UsedLoginCodeRecords, WriteAndReadBack)
{
    QTemporaryDir dir;
    // None of these folders exist yet, so write has to create the whole path.
    const QString folder = dir.path() + QStringLiteral("/a/b/login-codes-used");
    const QString job = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    UsedLoginCode first{job, QStringLiteral("https://shop.example:8443"), 1'800'000'000.5};
    ASSERT_TRUE(first.write(folder).has_value());
    UsedLoginCode second = first;
    second.usedAt = 1'800'000'100;
    // The second record has the same job id and so the same file name; it replaces the first
    // instead of adding a file.
    ASSERT_TRUE(second.write(folder).has_value());

    // Hidden files are listed too, so a temporary file with a leading dot would also show up.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names, QStringList{job + QStringLiteral(".json")});
    // The word struct is needed because stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. Folder and file are open to
    // their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder + u'/' + names.front()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QFile f(folder + u'/' + names.front());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // The bytes are compared as a whole: compact, with sorted keys, and the whole-number time
    // written without a fraction or exponent.
    EXPECT_EQ(
        data,
        QByteArray(
            R"({"job_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","merchant_origin":"https://shop.example:8443","used_at":1800000100})"));
    // The file name is passed along because the record is accepted only when it fits the job id
    // inside.
    EXPECT_EQ(UsedLoginCode::fromJson(data, names.front()), second);
    // Only the host is left; the scheme and port 8443 are dropped. Text that is not a URL comes
    // back unchanged, as the next check shows.
    EXPECT_EQ(second.merchant(), QStringLiteral("shop.example"));
    EXPECT_EQ((UsedLoginCode{job, QStringLiteral("not a url"), 0}).merchant(), QStringLiteral("not a url"));
}

TEST(UsedLoginCodeRecords, ReadRules)
{
    const QString job = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // Origin and time are JSON values so that a test can pass the wrong type.
    const auto record = [&](const QString& jobID, const QJsonValue& origin, const QJsonValue& usedAt) {
        return bytes(QJsonObject{{QStringLiteral("job_id"), jobID},
                                 {QStringLiteral("merchant_origin"), origin},
                                 {QStringLiteral("used_at"), usedAt}});
    };
    const QString name = job + QStringLiteral(".json");
    // An origin of 256 characters is the longest one accepted; 257 and an empty one are refused.
    EXPECT_TRUE(UsedLoginCode::fromJson(record(job, QString(256, u'o'), 1.0), name).has_value());
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job, QString(257, u'o'), 1.0), name).has_value());
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job, QString(), 1.0), name).has_value());
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job, QStringLiteral("o"), QStringLiteral("1")), name).has_value());
    // The name differs from the job id in case only, and that is enough to refuse it.
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job, QStringLiteral("o"), 1.0), job.toUpper() + QStringLiteral(".json"))
                     .has_value());
    // Here name and job id agree, but an upper-case id is refused all the same.
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job.toUpper(), QStringLiteral("o"), 1.0),
                                         job.toUpper() + QStringLiteral(".json"))
                     .has_value());
    // The name must carry its .json ending.
    EXPECT_FALSE(UsedLoginCode::fromJson(record(job, QStringLiteral("o"), 1.0), job).has_value());
    // Agreement is not enough either: the job id has to be a UUID.
    EXPECT_FALSE(
        UsedLoginCode::fromJson(record(QStringLiteral("x"), QStringLiteral("o"), 1.0), QStringLiteral("x.json"))
            .has_value());
}

TEST(UsedLoginCodeRecords, FailedRenameLeavesNoTemp)
{
    QTemporaryDir dir;
    const QString job = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // A non-empty folder where the record should go makes the rename fail.
    ASSERT_TRUE(QDir().mkpath(dir.path() + u'/' + job + QStringLiteral(".json/inside")));
    const auto written = UsedLoginCode{job, QStringLiteral("https://shop.example"), 1}.write(dir.path());
    EXPECT_FALSE(written.has_value());
    // The filter leaves folders out, so the blocking folder is not listed and only a leftover file
    // could make this fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}
