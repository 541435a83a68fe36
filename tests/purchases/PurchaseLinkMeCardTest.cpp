/*
 * Checks how the service reads the handles on the user's own contact card, caches them and passes
 * them to callers through callbacks. A reading finishes after the call that started it, so tests
 * wait on a callback, the cache or the fake's reading count, while the time-out is driven by
 * advancing the scheduler. Holding readings in the fake contacts lets a test place a time-out, a
 * wipe or a loss of access between the start and the end of one reading.
 */
#include "PurchaseLinkDeliveryFixture.h"

#include "QtPrinters.h"

namespace orvane {
namespace {

using namespace orvane::testing;

class MeCardTest : public PurchaseLinkFixture {
public:
    // The order matters, since the lists are compared element by element: phone numbers as on the
    // card, then email addresses.
    const QStringList kHandles{"+15550100199", "555-0100", "ada@home.example"};

    void SetUp() override { contacts->setMeCard({{"+15550100199", "555-0100"}, {"ada@home.example"}}); }

    // Stores one reading in the cache.
    void warmCache()
    {
        bool done = false;
        service->refreshMeCardHandles([&done](const QStringList&) { done = true; });
        // A failed ASSERT in a helper returns from the helper alone, so the calling test would
        // carry on with a cold cache.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
};

TEST_F(MeCardTest, AReadingListsPhoneNumbersThenEmailAddresses)
{
    EXPECT_EQ(service->readMeCardHandles(), kHandles);
    warmCache();
    EXPECT_EQ(service->meCardCache(), kHandles);

    // Refused access and a failing card both come back as an empty list, so a caller of the direct
    // reading can't tell them apart from an empty card.
    contacts->status = ContactsAuthorizationStatus::denied;
    EXPECT_EQ(service->readMeCardHandles(), QStringList());
    contacts->status = ContactsAuthorizationStatus::authorized;
    contacts->meCardAnswer = std::unexpected(QStringLiteral("no card"));
    EXPECT_EQ(service->readMeCardHandles(), QStringList());
}

TEST_F(MeCardTest, WithoutAccessTheAnswerIsEmptyAtOnceAndTheCacheGoes)
{
    warmCache();
    // Taken after warming, so the difference below counts the wipe alone.
    const quint64 generation = service->meCardGeneration();
    std::optional<QStringList> answer;
    service->meCardHandles([] { return false; }, 0.5, [&answer](const QStringList& h) { answer = h; });
    // There is no wait before this check: the callback has to run inside the call itself.
    EXPECT_EQ(answer, QStringList());
    EXPECT_FALSE(service->meCardCache());
    EXPECT_EQ(service->meCardGeneration(), generation + 1);
    // The one reading is that of warmCache; a refused request must not touch the contacts.
    EXPECT_EQ(contacts->meCardReads(), 1);
}

TEST_F(MeCardTest, ACachedListAnswersAtOnceAndIsRefreshed)
{
    warmCache();
    // The card now differs from the cache, which separates the two effects: the caller gets the
    // old list, and the cache later takes the new one.
    contacts->setMeCard({{"+15550100199"}, {}});
    std::optional<QStringList> answer;
    service->meCardHandles({}, 0.5, [&answer](const QStringList& h) { answer = h; });
    EXPECT_EQ(answer, kHandles);
    ASSERT_TRUE(waitUntil([&] { return service->meCardCache() == QStringList{"+15550100199"}; }));
    EXPECT_EQ(contacts->meCardReads(), 2);
}

TEST_F(MeCardTest, ASlowReadingAnswersEmptyAtTheTimeOutAndServesTheNextRequest)
{
    contacts->holdMeCardReads();
    int answers = 0;
    std::optional<QStringList> answer;
    service->meCardHandles({}, 0.5, [&](const QStringList& h) {
        ++answers;
        answer = h;
    });
    // The reading must be under way before time moves, so that the time-out falls in the middle of
    // it.
    ASSERT_TRUE(waitUntil([&] { return contacts->meCardReads() == 1; }));
    // The limit of 0.5 s is 500 ms: at 499 ms nothing has been answered, and one more millisecond
    // brings the empty answer.
    scheduler->advance(std::chrono::milliseconds(499));
    EXPECT_FALSE(answer);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(answer, QStringList());

    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return service->meCardCache().has_value(); }));
    // The late reading fills the cache but must not call the same callback a second time.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(service->meCardCache(), kHandles);

    std::optional<QStringList> next;
    service->meCardHandles({}, 0.5, [&next](const QStringList& h) { next = h; });
    EXPECT_EQ(next, kHandles);
}

TEST_F(MeCardTest, AnEmptyCacheWaitsForTheReading)
{
    // An empty card leaves a cached empty list, which must not be served as a ready answer the way
    // a filled one is.
    contacts->setMeCard({});
    warmCache();
    contacts->setMeCard({{"+15550100199", "555-0100"}, {"ada@home.example"}});
    std::optional<QStringList> answer;
    service->meCardHandles({}, 0.5, [&answer](const QStringList& h) { answer = h; });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, kHandles);
    // The time-out that follows answers nothing more.
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(answer, kHandles);
}

TEST_F(MeCardTest, AReadingThatFinishesAfterAWipeIsNotStored)
{
    contacts->holdMeCardReads();
    std::optional<QStringList> passedOn;
    service->refreshMeCardHandles([&passedOn](const QStringList& h) { passedOn = h; });
    // Wiping before the reading has begun would not test a result that is out of date on arrival.
    ASSERT_TRUE(waitUntil([&] { return contacts->meCardReads() == 1; }));
    service->clearMeCardCache();
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return passedOn.has_value(); }));
    EXPECT_FALSE(service->meCardCache());
}

TEST_F(MeCardTest, AccessRevokedDuringTheReadingAnswersEmpty)
{
    contacts->holdMeCardReads();
    bool authorized = true;
    std::optional<QStringList> answer;
    // The access check captures by reference, so the change below is seen when the service asks
    // again after the reading.
    service->meCardHandles([&authorized] { return authorized; }, 0.5, [&answer](const QStringList& h) { answer = h; });
    ASSERT_TRUE(waitUntil([&] { return contacts->meCardReads() == 1; }));
    authorized = false;
    contacts->releaseMeCardReads();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // The scheduler isn't advanced here, so the empty answer comes from the second access check
    // and not from the time-out.
    EXPECT_EQ(answer, QStringList());
}

TEST_F(MeCardTest, AfterAnAccessRequestTheReadingIsHandedOnWithoutTheCache)
{
    for (const bool granted : {true, false}) {
        std::optional<QStringList> answer;
        service->meCardHandles(granted, [&answer](const QStringList& h) { answer = h; });
        // Even a refusal is answered later here, unlike in the overload that takes an access
        // check.
        EXPECT_FALSE(answer);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer, granted ? kHandles : QStringList());
    }
    EXPECT_FALSE(service->meCardCache());
}

} // namespace
} // namespace orvane
