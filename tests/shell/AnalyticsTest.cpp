/*
 * Checks what analytics data reaches the client and in what form. AnalyticsSetup reads a key and
 * host from the configuration, hands them to the client together with a before-send hook, and from
 * then on passes on captures, identities and resets. Calls made before that, or without a usable
 * key, are dropped and not queued. Two filters are tested apart: capture() drops properties by
 * name, type and content before the client sees them, while the hook rewrites the exception event
 * alone. A fake client records what arrives.
 */
#include "config/Analytics.h"

#include "config/Configuration.h"
#include "platform/ErrorReporting.h"

#include "CapturingLog.h"
#include "FakeAnalyticsClient.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

using namespace orvane;

namespace {

// The scrubbing test has this path inside its error text and its properties, so those literals
// must change along with it.
const QString kHome = QStringLiteral("/home/ada");

// The environment holds nothing but HOME, so variables of the machine that runs the tests cannot
// supply a key or a host.
AppConfiguration configurationWith(QVariantMap info)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), kHome);
    return AppConfiguration(std::move(info), env, kHome);
}

// The key is a QVariant so that tests can pass a number or a list where a text belongs. Without a
// host the entry is left out altogether, which is different from an empty one.
QVariantMap keyed(const QVariant& key, std::optional<QString> host = std::nullopt)
{
    QVariantMap info{{QString::fromLatin1(kAnalyticsKeyInfoKey), key}};
    if (host)
        info.insert(QString::fromLatin1(kAnalyticsHostInfoKey), *host);
    return info;
}

// Keeps the lines with the analytics prefix, so that other system messages written while
// configuring do not break the exact comparisons.
QStringList analyticsLines(const CapturingLog& log)
{
    QStringList out;
    for (const QString& line : log.systemLines()) {
        if (line.startsWith(QLatin1String("[Analytics] ")))
            out << line;
    }
    return out;
}

class AnalyticsSetupTest : public ::testing::Test {
protected:
    // Must stay above the setup, whose initializer uses it: members are initialized in the order
    // of their declaration.
    std::shared_ptr<FakeAnalyticsClient> client = std::make_shared<FakeAnalyticsClient>();
    AnalyticsSetup setup{client, kHome};
};

} // namespace

TEST_F(AnalyticsSetupTest, ConfiguresTheClientOnceWithKeyHostAndExceptionHook)
{
    CapturingLog log;
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"), QStringLiteral("https://eu.events.example/"))));
    // The second call has another key and no host, and must change nothing. The checks below still
    // find phc_key and the first host, a single hook and a single log line.
    setup.configure(configurationWith(keyed(QStringLiteral("phc_other"))));

    ASSERT_TRUE(setup.isConfigured());
    const auto configuration = client->configuration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->projectKey, QStringLiteral("phc_key"));
    EXPECT_EQ(configuration->host, QStringLiteral("https://eu.events.example/"));
    EXPECT_TRUE(configuration->captureApplicationLifecycleEvents);
    EXPECT_EQ(configuration->personProfiles, AnalyticsPersonProfiles::identifiedOnly);
    EXPECT_TRUE(configuration->captureExceptions);
    EXPECT_EQ(configuration->beforeSend.size(), 1);
    EXPECT_EQ(
        analyticsLines(log),
        QStringList{QStringLiteral("[Analytics] fake analytics client configured (host=https://eu.events.example/)")});
}

TEST_F(AnalyticsSetupTest, MissingHostFallsBackToTheDefaultHost)
{
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));
    ASSERT_TRUE(client->configuration());
    EXPECT_EQ(client->configuration()->host, QString::fromLatin1(kDefaultAnalyticsHost));
}

TEST_F(AnalyticsSetupTest, WithoutAUsableKeyNothingIsCapturedOrIdentified)
{
    // Key missing, empty, a number, and a list that holds a valid text. QVariant would readily
    // turn 42 into "42", so the type of the value has to be checked, not just whether its text is
    // empty.
    const QVariantMap infos[] = {
        {},
        keyed(QString()),
        keyed(42),
        keyed(QVariantList{QStringLiteral("phc_key")}),
    };
    for (const QVariantMap& info : infos) {
        auto fake = std::make_shared<FakeAnalyticsClient>();
        // A new setup and client for each value, so that neither state nor recorded events carry
        // over from one to the next.
        AnalyticsSetup off(fake, kHome);
        CapturingLog log;
        off.capture(QStringLiteral("purchase_search_opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
        off.identify(QStringLiteral("user-1"));
        off.configure(configurationWith(info));
        off.capture(QStringLiteral("purchase_search_opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
        off.identify(QStringLiteral("user-1"));

        EXPECT_FALSE(off.isConfigured());
        EXPECT_FALSE(fake->configuration());
        EXPECT_TRUE(fake->events().isEmpty());
        EXPECT_TRUE(fake->identifies().isEmpty());
        const QStringList lines = analyticsLines(log);
        // One line for five calls: configure() reports that analytics is off, and the dropped
        // captures and identifies stay silent, so a build without a key does not fill the log.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QLatin1String("disabled")));
    }
}

TEST_F(AnalyticsSetupTest, CapturesAndIdentifiesBeforeConfigurationAreDropped)
{
    setup.capture(QStringLiteral("purchase_search_opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
    setup.identify(QStringLiteral("user-1"));
    // A key that arrives later must not bring the earlier calls back; they are lost for good.
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));

    EXPECT_TRUE(client->events().isEmpty());
    EXPECT_TRUE(client->identifies().isEmpty());
}

TEST_F(AnalyticsSetupTest, IdentifiesWithTheUserIDAsDistinctIDAndPersonProperty)
{
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));
    // An empty id is ignored, so of these two calls one arrives. Passing it on would identify a
    // person without an id.
    setup.identify(QString());
    setup.identify(QStringLiteral("3f1c-user"));

    const auto identifies = client->identifies();
    ASSERT_EQ(identifies.size(), 1);
    EXPECT_EQ(identifies.first().distinctId, QStringLiteral("3f1c-user"));
    EXPECT_EQ(identifies.first().personProperties,
              (AnalyticsProperties{{QStringLiteral("supabase_uid"), QStringLiteral("3f1c-user")}}));
}

TEST_F(AnalyticsSetupTest, TheIdentityIsResetOnlyOnceConfigured)
{
    // A reset before the configuration does not reach the client and is not made up for
    // afterwards: the count is still 0 once configured, and 1 after the next reset.
    setup.resetIdentity();
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));
    EXPECT_EQ(client->resets(), 0);
    setup.resetIdentity();
    EXPECT_EQ(client->resets(), 1);
}

TEST_F(AnalyticsSetupTest, OnlyTheExceptionEventIsScrubbed)
{
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));
    ASSERT_TRUE(client->configuration());
    // The hooks are taken from what the client was given, so this tests the wiring as well as the
    // scrubbing: a hook that was never registered would leave the event as it is.
    const QList<AnalyticsBeforeSend> hooks = client->configuration()->beforeSend;

    // The home path stands both in the error text and in an extra property, next to a property
    // with private text, so the scrub has more than one place to act on.
    const AnalyticsProperties raw = exceptionEventProperties(
        AnalyticsError{QStringLiteral("FileError"), QStringLiteral("Orvane"),
                       QStringLiteral("cannot open /home/ada/Documents/letter to Bob.txt")},
        {{QStringLiteral("path"), QStringLiteral("/home/ada/.orvane/token.json")},
         {QStringLiteral("message_body"), QStringLiteral("Dear Bob")}});

    const AnalyticsEvent scrubbed = applyBeforeSend(hooks, AnalyticsEvent{QStringLiteral("$exception"), raw});
    EXPECT_EQ(scrubbed.name, QStringLiteral("$exception"));
    EXPECT_EQ(scrubbed.properties, ErrorReporting::scrubExceptionEvent(raw, kHome));
    // The comparison above would also hold if scrubbing did nothing at all; this line makes sure
    // that something was changed.
    EXPECT_NE(scrubbed.properties, raw);

    // Names close to the real one: longer, in another case, without the dollar sign, and an
    // ordinary event. All carry the same raw properties and pass unchanged, so the name has to
    // match exactly.
    for (const char* name : {"$exception_list", "$Exception", "exception", "commerce_sheet_opened"}) {
        const AnalyticsEvent passed = applyBeforeSend(hooks, AnalyticsEvent{QString::fromLatin1(name), raw});
        EXPECT_EQ(passed.name, QString::fromLatin1(name));
        EXPECT_EQ(passed.properties, raw) << name;
    }
}

TEST(AnalyticsSharedSetupTest, TheBuildWithoutAKeyLeavesAnalyticsOff)
{
    // The default build stamps an empty key: launch goes on with analytics off.
    FakeAnalyticsClient::Installed installed;
    // Uses the free functions instead of a setup of its own, and so covers the path that callers
    // elsewhere in the program take.
    configureAnalytics();
    captureAnalyticsEvent(QStringLiteral("purchase_search_opened"),
                          {{QStringLiteral("source"), QStringLiteral("menu")}});
    identifyAnalyticsUser(QStringLiteral("user-1"));

    EXPECT_FALSE(analyticsConfigured());
    EXPECT_TRUE(installed.fake->events().isEmpty());
    EXPECT_TRUE(installed.fake->identifies().isEmpty());
}

namespace {

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. An empty `sent` means that the event goes out without properties, not that it is
// held back.
struct CaptureCase {
    const char* label;
    const char* event;
    AnalyticsProperties properties;
    AnalyticsProperties sent;
};

class AnalyticsCaptureTest : public ::testing::TestWithParam<CaptureCase> {};

// Builds ids right at the length limit, where 128 characters are kept and 129 are dropped.
QString repeated(char c, int n)
{
    return QString(n, QChar::fromLatin1(c));
}

} // namespace

TEST_P(AnalyticsCaptureTest, SendsOnlyThePropertiesTheRulesAllow)
{
    const CaptureCase& c = GetParam();
    auto client = std::make_shared<FakeAnalyticsClient>();
    AnalyticsSetup setup(client, kHome);
    setup.configure(configurationWith(keyed(QStringLiteral("phc_key"))));

    setup.capture(QString::fromLatin1(c.event), c.properties);

    const auto events = client->events();
    // The event is sent even when every property was dropped, as with the empty card id. A value
    // that breaks a rule costs that property, not the event.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().name, QString::fromLatin1(c.event));
    EXPECT_EQ(events.first().properties, c.sent);
}

// The commerce event is the stricter one: an unlisted name such as "note" is dropped, ids may not
// hold spaces or non-ASCII letters, and the position 2.5 goes while 2 stays. The general event
// keeps a fraction such as 0.5. Lists and maps are dropped in both. Sensitive words count anywhere
// in a name and in any case, whatever the value: message_count goes although it is just the number
// 4, and of the five properties in that case attempt alone is left.
INSTANTIATE_TEST_SUITE_P(
    AnalyticsCapture, AnalyticsCaptureTest,
    ::testing::Values(CaptureCase{"commerce_token_id_position_note",
                                  "commerce_sheet_opened",
                                  {{"card_id", "card_9:Ab-x_1"}, {"position", 2}, {"note", "for mum"}},
                                  {{"card_id", "card_9:Ab-x_1"}, {"position", 2}}},
                      CaptureCase{"commerce_id_of_128_kept",
                                  "commerce_sheet_opened",
                                  {{"card_id", repeated('a', 128)}},
                                  {{"card_id", repeated('a', 128)}}},
                      CaptureCase{"commerce_id_of_129_dropped",
                                  "commerce_sheet_opened",
                                  {{"card_id", repeated('a', 129)}, {"position", 2}},
                                  {{"position", 2}}},
                      CaptureCase{"commerce_id_with_space_dropped",
                                  "commerce_sheet_opened",
                                  {{"card_id", "card 9"}, {"is_nudge", true}},
                                  {{"is_nudge", true}}},
                      CaptureCase{"commerce_id_with_non_ascii_letter_dropped",
                                  "commerce_sheet_opened",
                                  {{"card_id", QStringLiteral("caf\u00e9")}, {"kind", "ask"}},
                                  {{"kind", "ask"}}},
                      CaptureCase{"commerce_empty_id_dropped", "commerce_sheet_opened", {{"card_id", ""}}, {}},
                      CaptureCase{"commerce_float_dropped",
                                  "commerce_sheet_opened",
                                  {{"position", 2.5}, {"option_count", 3}},
                                  {{"option_count", 3}}},
                      CaptureCase{"commerce_list_and_map_dropped",
                                  "commerce_sheet_opened",
                                  {{"source", QVariantList{"a"}}, {"kind", QVariantMap{{"a", 1}}}},
                                  {}},
                      CaptureCase{"search_source_kept_query_dropped",
                                  "purchase_search_opened",
                                  {{"source", "spotlight"}, {"query", "running shoes"}},
                                  {{"source", "spotlight"}}},
                      CaptureCase{"sensitive_words_in_any_case_dropped",
                                  "purchase_search_opened",
                                  {{"EmailDomain", "example.com"},
                                   {"message_count", 4},
                                   {"userEmail", "a@b.c"},
                                   {"SubjectLine", "x"},
                                   {"attempt", 2}},
                                  {{"attempt", 2}}},
                      CaptureCase{"general_scalars_kept_containers_dropped",
                                  "sheet_closed",
                                  {{"tags", QVariantList{"a", "b"}},
                                   {"extra", QVariantMap{{"k", "v"}}},
                                   {"ratio", 0.5},
                                   {"ok", false},
                                   {"source", "menu"}},
                                  {{"ratio", 0.5}, {"ok", false}, {"source", "menu"}}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.label); });
