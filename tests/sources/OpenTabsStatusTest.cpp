/*
 * Checks how a report about reading browser tabs becomes a status and then a sentence for the
 * user. The tests follow the path of the data: heartbeatError() takes the error text out of
 * sources.tabs.error if the report is fresh, from() combines that text with the tabsAvailable flag
 * into a status, and message() words it. The current time comes in as an argument, so tables of
 * literal inputs are enough.
 */
#include "sources/OpenTabsStatus.h"

#include "JsonText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace orvane {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenTabsStatus and outside the unnamed one. A failed comparison then prints the kind's number
// and the browser names.
inline void PrintTo(const OpenTabsStatus& status, std::ostream* os)
{
    *os << int(status.kind) << " [" << status.names.join(QLatin1Char(',')).toStdString() << ']';
}

namespace {

TEST(OpenTabsStatusTest, HeartbeatErrorOnlyFromAFreshWellFormedReport)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    const QJsonObject report = jsonObject(R"({"sources": {"tabs": {"error": "automation_pending:safari"}}})");
    const QString text = QStringLiteral("automation_pending:safari");
    struct Case {
        const char* name;
        std::optional<QJsonObject> heartbeat;
        std::optional<QDateTime> modified;
        std::optional<QString> expected;
    };
    // The limit is inclusive and compared finer than in whole seconds: an age of 150,000 ms passes
    // and 150,001 ms fails, although both would truncate to 150 s. A date in the future gives a
    // negative age and counts as fresh. A wrong type or a missing key at any level gives no error,
    // and so does an empty text. A real error comes back untrimmed, since splitting it is the work
    // of from().
    const Case cases[] = {
        {"150 s old is fresh", report, now.addSecs(-150), text},
        {"151 s old is stale", report, now.addSecs(-151), std::nullopt},
        {"just over the limit", report, now.addMSecs(-150'001), std::nullopt},
        {"modified in the future", report, now.addSecs(3600), text},
        {"no heartbeat", std::nullopt, now, std::nullopt},
        {"no date", report, std::nullopt, std::nullopt},
        {"no sources", jsonObject(R"({"tabs": {"error": "x"}})"), now, std::nullopt},
        {"sources not an object", jsonObject(R"({"sources": "tabs"})"), now, std::nullopt},
        {"tabs not an object", jsonObject(R"({"sources": {"tabs": "automation_denied:safari"}})"), now, std::nullopt},
        {"no error", jsonObject(R"({"sources": {"tabs": {}}})"), now, std::nullopt},
        {"error a number", jsonObject(R"({"sources": {"tabs": {"error": 3}}})"), now, std::nullopt},
        {"error null", jsonObject(R"({"sources": {"tabs": {"error": null}}})"), now, std::nullopt},
        {"empty error", jsonObject(R"({"sources": {"tabs": {"error": ""}}})"), now, std::nullopt},
        {"error kept unchanged", jsonObject(R"({"sources": {"tabs": {"error": " timed out, "}}})"), now,
         QStringLiteral(" timed out, ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenTabsStatus::heartbeatError(c.heartbeat, c.modified, now), c.expected) << c.name;
}

TEST(OpenTabsStatusTest, StatusFromTheReport)
{
    const QString safari = QStringLiteral("safari");
    const QString chrome = QStringLiteral("chrome");
    struct Case {
        const char* name;
        std::optional<QString> error;
        bool tabsAvailable;
        OpenTabsStatus expected;
    };
    // Items are split at commas without trimming. In the row with a space, the second item is "
    // automation_denied:chrome", which matches no code, so Safari alone is reported. One denied
    // item outranks pending ones, and the pending browser is then left out of the names. The
    // tabsAvailable flag decides where no code is recognised: true gives active, false gives
    // notSynced.
    const Case cases[] = {
        {"pending", QStringLiteral("automation_pending:safari"), true, OpenTabsStatus::pending({safari})},
        {"denied wins over pending", QStringLiteral("automation_pending:chrome,automation_denied:safari"), true,
         OpenTabsStatus::denied({safari})},
        {"two denied in report order", QStringLiteral("automation_denied:safari,automation_denied:chrome"), false,
         OpenTabsStatus::denied({safari, chrome})},
        {"space after the comma", QStringLiteral("automation_denied:safari, automation_denied:chrome"), true,
         OpenTabsStatus::denied({safari})},
        {"empty items dropped", QStringLiteral(",,automation_pending:chrome,"), true,
         OpenTabsStatus::pending({chrome})},
        {"code without its colon", QStringLiteral("automation_denied"), true, OpenTabsStatus::active()},
        {"other browser as written", QStringLiteral("automation_pending:firefox"), true,
         OpenTabsStatus::pending({QStringLiteral("firefox")})},
        {"other text, synced", QStringLiteral("timed out after 30s"), true, OpenTabsStatus::active()},
        {"other text, nothing synced", QStringLiteral("timed out after 30s"), false, OpenTabsStatus::notSynced()},
        {"no report", std::nullopt, true, OpenTabsStatus::active()},
        {"no report, nothing synced", std::nullopt, false, OpenTabsStatus::notSynced()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenTabsStatus::from(c.error, c.tabsAvailable), c.expected) << c.name;
}

TEST(OpenTabsStatusTest, Messages)
{
    const QString safari = QStringLiteral("safari");
    const QString chrome = QStringLiteral("chrome");
    // The ids safari and chrome get a display name, while another id is shown as written. An
    // active status has no message at all, which is a missing value and not an empty text.
    const std::pair<OpenTabsStatus, std::optional<QString>> cases[] = {
        {OpenTabsStatus::pending({safari}), QStringLiteral("Waiting for you to allow Nembry to read Safari’s tabs")},
        {OpenTabsStatus::denied({safari, chrome}),
         QStringLiteral("The system isn’t letting Nembry read Safari’s and Chrome’s tabs")},
        {OpenTabsStatus::denied({QStringLiteral("firefox")}),
         QStringLiteral("The system isn’t letting Nembry read firefox’s tabs")},
        {OpenTabsStatus::active(), std::nullopt},
        {OpenTabsStatus::notSynced(), QStringLiteral("No tabs synced yet")},
    };
    for (const auto& [status, expected] : cases)
        EXPECT_EQ(status.message(), expected);
    // The phrase keeps the order it is given and does not sort: Chrome comes first here and second
    // in the denied row above.
    EXPECT_EQ(OpenTabsStatus::browserPhrase({}), QString());
    EXPECT_EQ(OpenTabsStatus::browserPhrase({chrome, safari}), QStringLiteral("Chrome’s and Safari’s"));
    EXPECT_EQ(OpenTabsStatus::freshnessLimit, std::chrono::seconds(150));
}

} // namespace
} // namespace orvane
