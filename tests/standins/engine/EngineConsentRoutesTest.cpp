#include "EngineTestKit.h"
#include "SeededEngine.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using engine::test::kDemoEmail;

const QString kConsent = QStringLiteral("/api/v1/user/discovery_consent");

class EngineConsentRoutesTest : public engine::test::SeededEngine {
protected:
    QString demoUserId() { return m_service->store().userByEmail(kDemoEmail)->value().id; }
};

// The first request records the consent with its time; later ones are only counted. A caller without a
// session records nothing.
TEST_F(EngineConsentRoutesTest, TheConsentIsRecordedForTheSignedInAccount)
{
    EXPECT_EQ(send("POST", kConsent, QByteArray(), false).status, 401);
    EXPECT_EQ(m_service->store().discoveryConsent(demoUserId()).value(), std::nullopt);

    const qint64 first = m_clock->now().toSecsSinceEpoch();
    for (int request = 1; request <= 2; ++request) {
        const EngineReply reply = send("POST", kConsent, QByteArray());
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json().value("consented_at").toInteger(), first);
        const auto recorded = m_service->store().discoveryConsent(demoUserId()).value();
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->consentedAt, first);
        EXPECT_EQ(recorded->requests, request);
        m_clock->advance(std::chrono::seconds(60));
    }
}

// Accepting discovery in the setup turns the account discoverable, as the contact card (and so
// Settings › People) then reads; a consent sent again after the user turned it off leaves it off.
TEST_F(EngineConsentRoutesTest, TheFirstConsentTurnsDiscoveryOn)
{
    const auto discoverable = [this] {
        const EngineReply card = send("GET", QStringLiteral("/api/v1/user/contact_card"), QByteArray());
        EXPECT_EQ(card.status, 200) << card.body.toStdString();
        return card.json().value("discoverability_enabled").toBool();
    };
    ASSERT_TRUE(m_service->store().setDiscoverable(demoUserId(), false));
    ASSERT_FALSE(discoverable());

    EXPECT_EQ(send("POST", kConsent, QByteArray()).status, 200);
    EXPECT_TRUE(discoverable());

    ASSERT_TRUE(m_service->store().setDiscoverable(demoUserId(), false));
    EXPECT_EQ(send("POST", kConsent, QByteArray()).status, 200);
    EXPECT_FALSE(discoverable());
}

// A database of the schema before the consent table opens, gains it and keeps its sessions.
TEST_F(EngineConsentRoutesTest, AnOlderDatabaseGainsTheConsentTableOnOpen)
{
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("discovery_consents")));
    open();
    EXPECT_EQ(send("POST", kConsent, QByteArray()).status, 200);
    EXPECT_EQ(m_service->store().discoveryConsent(demoUserId()).value()->requests, 1);
}

} // namespace
