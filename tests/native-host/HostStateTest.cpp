/*
 * Checks three things that have to keep their exact form: the JSON record of the host's state, the
 * profile values looked up by the extension's field names, and the manifest that tells Chrome
 * where the host is. Records are decoded from literal JSON or built in code, then encoded and
 * decoded again to see that nothing is lost. The manifest is checked twice, as raw text for
 * spelling and key order and as parsed JSON for its values.
 */
#include "HostState.h"
#include "ChromeNativeHost.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orvane;

namespace {

constexpr const char* kUser = "6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B";

ShippingProfile profile(const char* first, const char* last)
{
    // address2 is left empty so that the lookup test can tell a known but blank field from an
    // unknown one.
    ShippingProfile p;
    p.email = QStringLiteral("a@b.example");
    p.first_name = QString::fromUtf8(first);
    p.last_name = QString::fromUtf8(last);
    p.address1 = QStringLiteral("1 Main St");
    p.address2 = QString();
    p.city = QStringLiteral("Springfield");
    p.province = QStringLiteral("IL");
    p.country = QStringLiteral("US");
    p.zip = QStringLiteral("62701");
    return p;
}

} // namespace

TEST(HostStateRecord, DecodeTable)
{
    // All nine keys are there with empty values: a profile needs its keys to be present, not
    // filled.
    const QByteArray fullProfile =
        R"({"email":"","first_name":"","last_name":"","address1":"","address2":"","city":"","province":"","country":"","zip":""})";
    // A missing required key or a wrong type refuses the whole record, also when it sits inside
    // the profile. A null optional counts as absent, and unknown keys are passed over.
    const struct {
        const char* name;
        QByteArray json;
        bool decodes;
    } cases[] = {
        {"minimal", R"({"user_id":"u","audience":"a","agent_keychain_service":"s"})", true},
        {"login_codes null", R"({"user_id":"u","audience":"a","agent_keychain_service":"s","login_codes":null})", true},
        {"profile with every key",
         R"({"user_id":"u","audience":"a","agent_keychain_service":"s","profile":)" + fullProfile + "}", true},
        {"profile missing a key",
         R"({"user_id":"u","audience":"a","agent_keychain_service":"s","profile":{"email":""}})", false},
        {"audience missing", R"({"user_id":"u","agent_keychain_service":"s"})", false},
        {"login_codes a string", R"({"user_id":"u","audience":"a","agent_keychain_service":"s","login_codes":"true"})",
         false},
        {"unknown keys", R"({"user_id":"u","audience":"a","agent_keychain_service":"s","x":1})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::decodeBytes<HostState>(c.json).has_value(), c.decodes);
    }

    const auto minimal = json::decodeBytes<HostState>(
        R"({"user_id":"u","audience":"a","agent_keychain_service":"s","login_codes":null})");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_FALSE(minimal->profile || minimal->enrollment || minimal->login_codes);
    // Absent optionals are left out of the encoded object, not written as null. The names are in
    // sorted order because QJsonObject keeps its keys sorted.
    EXPECT_EQ(minimal->encode().keys(), (QStringList{QStringLiteral("agent_keychain_service"),
                                                     QStringLiteral("audience"), QStringLiteral("user_id")}));
}

TEST(HostStateRecord, LoginCodesSwitchIsStoredAsPresent)
{
    const auto state = json::decodeBytes<HostState>(R"({"user_id":"u","audience":"a","agent_keychain_service":"s"})")
                           .value();
    // Switched off is not the same as never set: state has no login_codes, off holds false, so the
    // two differ. The round trip shows that encode writes the false instead of dropping it.
    const HostState off = state.withLoginCodes(false);
    EXPECT_EQ(off.login_codes, false);
    EXPECT_NE(off, state);
    EXPECT_EQ(HostState::decode(off.encode()).value(), off);

    const HostState made = HostState::make(QString::fromLatin1(kUser), QStringLiteral("https://api.example"),
                                           QStringLiteral("com.orvane.agent"), profile("F", "L"), std::nullopt, true);
    EXPECT_EQ(HostState::decode(made.encode()).value(), made);
}

TEST(ShippingProfileFields, ValueForTheExtensionsNames)
{
    const ShippingProfile p = profile("F", "L");
    // The extension's names differ from the record's: region reads province, postal_code reads zip
    // and address_line1 reads address1. The record's own names zip and province give no value, and
    // neither does Email, since case counts. For address_line2 the expected result is an empty
    // string, which is not equal to nullopt.
    const struct {
        const char* field;
        std::optional<QString> value;
    } cases[] = {
        {"email", QStringLiteral("a@b.example")},
        {"full_name", QStringLiteral("F L")},
        {"given_name", QStringLiteral("F")},
        {"family_name", QStringLiteral("L")},
        {"address_line1", QStringLiteral("1 Main St")},
        {"address_line2", QString()},
        {"city", QStringLiteral("Springfield")},
        {"region", QStringLiteral("IL")},
        {"postal_code", QStringLiteral("62701")},
        {"country", QStringLiteral("US")},
        {"zip", std::nullopt},
        {"Email", std::nullopt},
        {"phone", std::nullopt},
        {"province", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.value(QString::fromUtf8(c.field)), c.value) << c.field;

    // The space is put in only between two names: F and L give "F L", while F alone gives "F" with
    // nothing after it.
    EXPECT_EQ(profile("F", "").value(QStringLiteral("full_name")), QStringLiteral("F"));
    EXPECT_EQ(profile("", "L").value(QStringLiteral("full_name")), QStringLiteral("L"));
    // With both names blank the field is still known, so the result holds an empty string instead
    // of being nullopt.
    const auto empty = profile("", "").value(QStringLiteral("full_name"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(ChromeManifest, BytesAndPlace)
{
    // The path contains a space, which has to reach the manifest as it is, without escaping or
    // extra quotes.
    const QByteArray bytes = ChromeNativeHost::manifest(
        QStringLiteral("/Applications/Some App.app/Contents/MacOS/orvane-nm-host"));
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("\"/Applications/Some App.app/Contents/MacOS/orvane-nm-host\"")));
    // JSON also allows an escaped slash and a parser reads both forms alike, so only the raw text
    // can show which one was written.
    EXPECT_FALSE(text.contains(QStringLiteral("\\/")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"chrome-extension://")));
    const QStringList order{QStringLiteral("\"allowed_origins\""), QStringLiteral("\"description\""),
                            QStringLiteral("\"name\""), QStringLiteral("\"path\""), QStringLiteral("\"type\"")};
    // Starting at -1 lets a key at any offset count as found. A missing key gives -1 from indexOf,
    // which is never greater than last, so it fails too.
    qsizetype last = -1;
    for (const QString& key : order) {
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_TRUE(text.contains(u'\n')); // pretty-printed

    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    // Five is the number of keys looked for above, so an added key shows up here.
    EXPECT_EQ(o.size(), 5);
    EXPECT_EQ(o.value(QStringLiteral("name")).toString(), QLatin1String(ChromeNativeHost::name));
    EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("stdio"));
    EXPECT_EQ(o.value(QStringLiteral("description")).toString(), QStringLiteral("Orvane shopping agent"));
    const QStringList origins = ChromeNativeHost::allowedOrigins();
    ASSERT_EQ(origins.size(), 1);
    EXPECT_TRUE(origins.front().startsWith(QStringLiteral("chrome-extension://")));
    // Chrome expects an extension origin in a host manifest to end with a slash.
    EXPECT_TRUE(origins.front().endsWith(u'/'));
    EXPECT_EQ(o.value(QStringLiteral("allowed_origins")).toArray().at(0).toString(), origins.front());

    EXPECT_EQ(ChromeNativeHost::manifestURL(QStringLiteral("/home/someone")),
              QStringLiteral("/home/someone/.config/google-chrome/NativeMessagingHosts/com.orvane.nm_host.json"));
    // Only the common tail is compared, so the folders in front of it may differ from place to
    // place.
    for (const QString& path : ChromeNativeHost::manifestURLs())
        EXPECT_TRUE(path.endsWith(QStringLiteral("/NativeMessagingHosts/com.orvane.nm_host.json")));
}
