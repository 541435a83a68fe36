#include "account/OwnerKey.h"

#include "JwtBuilder.h"
#include "QtPrinters.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <openssl/sha.h>

namespace orvane {
namespace {

const QString kIssuer = QStringLiteral("https://auth.nembry.example/auth/v1");
const QString kBase = QStringLiteral("https://api.nembry.example/v1");

QString tokenFor(const QString& subject, const QString& issuer = kIssuer)
{
    return JwtBuilder().iss(issuer).sub(subject).exp(2000000000).token();
}

TEST(NormalizedAPIOriginTest, Table)
{
    const struct {
        const char* text;
        std::optional<QString> origin;
    } rows[] = {
        {"HTTP://127.0.0.1:8420/", "http://127.0.0.1:8420"},
        {"https://[::1]:443/api//", "https://[::1]/api"},
        {"http://10.0.0.2/API%2Fv1/", "http://10.0.0.2/API%2Fv1"},
        {"https://Api.Nembry.EXAMPLE", "https://api.nembry.example"},
        {"https://[2001:DB8::1]:8443/x", "https://[2001:db8::1]:8443/x"},
        {"https://h.example:80/", "https://h.example:80"},
        {"http://h.example:443", "http://h.example:443"},
        {"http://h.example:80/a", "http://h.example/a"},
        {"https://h.example:0/a/", "https://h.example/a"},
        {"https://h.example:/a", "https://h.example/a"},
        {"https://h.example///", "https://h.example"},
        {"https://h.example/a?", "https://h.example/a"},
        {"https://h.example/a#", "https://h.example/a"},
        {"ftp://h.example/", std::nullopt},
        {"mailto:someone@h.example", std::nullopt},
        {"h.example/api", std::nullopt},
        {"https:/api", std::nullopt},
        {"https:///api", std::nullopt},
        {"https://:8443/api", std::nullopt},
        {"https://user@h.example", std::nullopt},
        {"https://:secret@h.example", std::nullopt},
        {"https://user:secret@h.example/api", std::nullopt},
        {"https://h.example/api?x=1", std::nullopt},
        {"https://h.example/api#top", std::nullopt},
        {"https://h.example:65536", std::nullopt},
        {"https://h.example:84a0", std::nullopt},
        {"https://[::1/api", std::nullopt},
        {"https://[::1]x/api", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(normalizedAPIOrigin(QString::fromUtf8(row.text)), row.origin);
    }
}

TEST(OwnerKeyTest, DigestOfIssuerUserAndOriginJoinedByLineFeeds)
{
    const QByteArray input = (kIssuer + "\n" + kTestUserId + "\n" + kBase).toUtf8();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()), digest);
    const QString expected = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH).toHex());

    const auto key = ownerKey(tokenFor(kTestUserId), kBase);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, expected);
    EXPECT_EQ(key->size(), 64);
}

TEST(OwnerKeyTest, SameAccountAndDeploymentGiveTheSameKey)
{
    const auto key = ownerKey(tokenFor(kTestUserId), kBase);
    ASSERT_TRUE(key);
    const struct {
        const char* name;
        QString token;
        QString base;
    } same[] = {
        {"upper-case sub", tokenFor(kTestUserId.toUpper()), kBase},
        {"issuer with a trailing slash", tokenFor(kTestUserId, kIssuer + "/"), kBase},
        {"scheme and host case, default port, trailing slashes", tokenFor(kTestUserId),
         "HTTPS://API.Nembry.example:443/v1//"},
        {"another expiry", JwtBuilder().iss(kIssuer).sub(kTestUserId).exp(1).token(), kBase},
    };
    for (const auto& row : same) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ownerKey(row.token, row.base), key);
    }

    const auto otherPath = ownerKey(tokenFor(kTestUserId), "https://api.nembry.example/v2");
    ASSERT_TRUE(otherPath);
    EXPECT_NE(otherPath, key);
    EXPECT_NE(ownerKey(tokenFor("7c9e6679-7425-40de-944b-e07fc1f90ae7"), kBase), key);
}

TEST(OwnerKeyTest, NoKeyWithoutAnIdentityOrAnOrigin)
{
    EXPECT_EQ(ownerKey(JwtBuilder().iss(kIssuer).sub(kTestUserId).broken(JwtBuilder::Broken::PayloadNotJson), kBase),
              std::nullopt);
    EXPECT_EQ(ownerKey(tokenFor(kTestUserId, "http://auth.nembry.example"), kBase), std::nullopt);
    EXPECT_EQ(ownerKey(tokenFor("user-42"), kBase), std::nullopt);
    EXPECT_EQ(ownerKey(tokenFor(kTestUserId), "ftp://api.nembry.example"), std::nullopt);
}

TEST(OwnerKeyTest, AnIssuerHoldingABarKeepsTheUserIDWhole)
{
    const auto parts = splitAccountIdentity("https://a.example/x|y|" + kTestUserId);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->issuer, "https://a.example/x|y");
    EXPECT_EQ(parts->userID, kTestUserId);
    EXPECT_FALSE(splitAccountIdentity("no bar"));
}

} // namespace
} // namespace orvane
