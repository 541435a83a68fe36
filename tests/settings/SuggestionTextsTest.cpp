/*
 * Pins down the model behind suggestion texts: which replies it accepts, when it sends a save and
 * which error sentence it keeps. Most tests hold the fetches and saves and answer them in a chosen
 * order, so overlapping reads, saves and account changes play out without a server. The usual path
 * is load, answer, setOn, answer, with the model's state read between the steps. The last group
 * connects the model, or the section that owns one, to a scripted HTTP server and checks the
 * requests that arrive.
 */
#include "settings/SuggestionTexts.h"
#include "engine/EngineClient.h"
#include "session/JwtClaims.h"
#include "settings/SuggestionTextsSection.h"

#include "engine/EndpointTest.h"
#include "engine/TextConsentStatus.h"
#include "support/FakeSession.h"
#include "support/HeldCalls.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Outcome = RequestOutcome<TextConsentStatus>;

const QString kTextsPhone = QStringLiteral("+14155550123");
const QString kTextsLine = QStringLiteral("+14155550000");

// Offered, off, with a phone and a line, nothing texted yet.
TextConsentStatus textsOfferedStatus(bool consented = false)
{
    TextConsentStatus s;
    s.offered = true;
    s.consented = consented;
    s.phone = kTextsPhone;
    s.line = kTextsLine;
    s.provider = QStringLiteral("sendblue");
    return s;
}

// Builds the failed form of a reply, ready to be released into a held fetch or save.
Outcome failure(EngineAPIError error)
{
    return std::unexpected(RequestError(std::move(error)));
}

// A model over held calls, signed in as "user-1" with an offered status loaded.
struct HeldConsent {
    // The session and both queues are declared before the model because the constructor builds the
    // model from them.
    FakeSession session{QStringLiteral("user-1")};
    HeldCalls<Outcome> fetches;
    HeldCalls<Outcome, bool, QString> saves;
    // Held by pointer so that a test can destroy the model while its calls are still open.
    std::unique_ptr<SuggestionTexts> texts;

    explicit HeldConsent(const QString& source = QStringLiteral("settings"))
        : texts(std::make_unique<SuggestionTexts>(source, session.currentAccount(), fetches.hook(), saves.hook()))
    {
        // Fetch 0 is used up here, so the first read that a test starts has index 1, while its
        // first save has index 0.
        texts->load();
        fetches.release(0, textsOfferedStatus());
    }

    // Index of the newest read. It is -1 when there are no calls, so lastSave needs a save to have
    // been started.
    int lastFetch() const { return fetches.count() - 1; }
    int lastSave() const { return saves.count() - 1; }
};

// Whether a text can go to the service's line: "+" and 7 to 15 ASCII digits, nothing else. Only this validity is used;
// the draft itself goes through the desktop's texting app.
TEST(SuggestionTexts, TextableLine)
{
    // The first two rows sit on the limits of 7 and 15 digits, and the rows with 16 and 6 digits
    // fall just outside. The last two have an allowed length, 10 and 9, but contain digits outside
    // ASCII, so a test for any Unicode digit would wrongly accept them.
    const struct {
        const char* line;
        bool textable;
    } rows[] = {
        {"+1234567", true},
        {"+123456789012345", true},
        {"+14155550000", true},
        {"+1234567890123456", false},
        {"+123456", false},
        {"14155550000", false},
        {"+1 415555000", false},
        {"+1-415-555-00", false},
        {"+1(415)5550000", false},
        {"+1415555\u0660\u0661\u0662", false}, // Arabic-Indic digits
        {"+1415555\uff10\uff11", false},       // full-width digits
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // The rows with digits outside ASCII must be decoded as UTF-8, or the function would see
        // other characters than the ones meant.
        EXPECT_EQ(isTextableLine(QString::fromUtf8(row.line)), row.textable);
    }
}

TEST(SuggestionTexts, ConsentErrorMessage)
{
    // The connection sentence is the same in both directions, while the other two depend on the
    // flag that says whether the user was turning texts on.
    const QString reach = "Couldn't reach Nembry. Check your connection and try again.";
    const QString on = "Couldn't turn on suggestion texts. Try again.";
    const QString off = "Couldn't turn off suggestion texts. Try again.";
    const struct {
        const char* name;
        // Holds request errors and session errors alike. A validation error shows its own message,
        // whereas a text such as "Bad gateway" is replaced by the general sentence.
        RequestError error;
        QString turningOn;
        QString turningOff;
    } rows[] = {
        {"validation", EngineAPIError::validationError("Verify your number first.", "r-1"), "Verify your number first.",
         "Verify your number first."},
        {"refresh failed", EngineAPIError::validationError("Auth expired — please sign in again", std::nullopt),
         "Auth expired — please sign in again", "Auth expired — please sign in again"},
        {"offline", EngineAPIError::engineOffline(), reach, reach},
        {"timeout", EngineAPIError::timeout(), reach, reach},
        {"5xx", EngineAPIError::serverError(502, "Bad gateway", "r-2"), on, off},
        {"404", EngineAPIError::notFound("Not found", "r-3"), on, off},
        {"429", EngineAPIError::rateLimited(30, "r-4"), on, off},
        {"undecodable", EngineAPIError::invalidResponse("<redacted>"), on, off},
        {"session changed", AuthSessionError::changed, on, off},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(consentErrorMessage(row.error, true), row.turningOn) << row.name;
        EXPECT_EQ(consentErrorMessage(row.error, false), row.turningOff) << row.name;
    }
}

TEST(SuggestionTexts, ReadsThatOverlapASaveAreDropped)
{
    // Started during the save, answered after it.
    HeldConsent started;
    // Save 0 opens first, then fetch 1. The save answers on, and the read, which may describe the
    // time before the save, answers off afterwards; accepting it would flip the switch back.
    started.texts->setOn(true);
    started.texts->load();
    started.saves.release(0, textsOfferedStatus(true));
    started.fetches.release(started.lastFetch(), textsOfferedStatus(false));
    EXPECT_TRUE(started.texts->isOn());
    EXPECT_FALSE(started.texts->busy());

    // A save started during a read voids it, whichever answers first.
    for (const bool saveFirst : {false, true}) {
        SCOPED_TRACE(saveFirst ? "save answers first" : "read answers first");
        HeldConsent during;
        during.texts->load();
        // Fetch 1 is already open when save 0 starts. If the read answers first, its off is
        // ignored and the save sets on; if the save answers first, the late off must not undo it.
        during.texts->setOn(true);
        if (saveFirst)
            during.saves.release(0, textsOfferedStatus(true));
        during.fetches.release(during.lastFetch(), textsOfferedStatus(false));
        if (!saveFirst)
            during.saves.release(0, textsOfferedStatus(true));
        EXPECT_TRUE(during.texts->isOn());
    }

    // A read after the save ended counts again.
    started.texts->load();
    // The same model had dropped a read earlier, so this shows that dropping ends with the save
    // and does not block later reads.
    started.fetches.release(started.lastFetch(), textsOfferedStatus(false));
    EXPECT_FALSE(started.texts->isOn());
}

TEST(SuggestionTexts, SupersededRepliesAreDropped)
{
    HeldConsent held;
    TextConsentStatus older = textsOfferedStatus();
    // Differs from the loaded status only in this flag, so the comparison below would fail if the
    // older reply were taken.
    older.active = true;
    held.texts->load();
    held.texts->load();
    // The two loads opened fetches 1 and 2. Fetch 1 is ignored although it answers first, because
    // a newer read was already under way.
    held.fetches.release(1, older);
    EXPECT_EQ(held.texts->status(), textsOfferedStatus()) << "the older read";
    held.fetches.release(2, textsOfferedStatus(true));
    EXPECT_TRUE(held.texts->isOn());

    // A save superseded by an account change and a new save of the new account.
    held.texts->setOn(false);
    held.session.signIn("user-2");
    held.texts->load();
    // The new account needs a loaded, offered status of its own before setOn will send anything.
    held.fetches.release(held.lastFetch(), textsOfferedStatus(false));
    held.texts->setOn(true);
    ASSERT_EQ(held.saves.count(), 2);
    // This is the save of "user-1", failing while save 1 of "user-2" is open. It must neither end
    // the busy state nor leave an error on the new account.
    held.saves.release(0, failure(EngineAPIError::timeout()));
    EXPECT_TRUE(held.texts->busy());
    EXPECT_EQ(held.texts->error(), std::nullopt);
    held.saves.release(1, textsOfferedStatus(true));
    EXPECT_FALSE(held.texts->busy());
    EXPECT_TRUE(held.texts->isOn());
}

TEST(SuggestionTexts, RepliesAfterTheModelIsGoneChangeNothing)
{
    HeldConsent held;
    held.texts->setOn(true);
    held.texts->load();
    // There is nothing to check afterwards: the test passes if the held replies, one success and
    // one failure, can still be delivered without touching the destroyed model.
    held.texts.reset();
    held.saves.release(0, textsOfferedStatus(true));
    held.fetches.release(held.lastFetch(), failure(EngineAPIError::timeout()));
}

TEST(SuggestionTexts, AccountChangeDuringASave)
{
    HeldConsent held;
    held.texts->setOn(true);
    ASSERT_TRUE(held.texts->busy());
    held.session.signIn("user-2");
    // No load has run yet, so the model has to compare the account of its status with the current
    // one each time it is asked.
    EXPECT_FALSE(held.texts->isOffered()) << "a status of another account is not offered";

    // Loading for the new account drops the old status and the busy state at once, without waiting
    // for the old save to answer.
    held.texts->load();
    EXPECT_FALSE(held.texts->busy());
    EXPECT_EQ(held.texts->status(), std::nullopt);
    EXPECT_EQ(held.texts->account(), QString("user-2"));
    held.saves.release(0, textsOfferedStatus(true));
    EXPECT_EQ(held.texts->status(), std::nullopt);
    EXPECT_FALSE(held.texts->busy());

    // A read of the old account answering now is dropped as well.
    held.session.signIn("user-3");
    // The read was started for "user-2" and no load followed the next sign-in, so the reply itself
    // must be checked against the account signed in when it arrives.
    held.fetches.release(held.lastFetch(), textsOfferedStatus(true));
    EXPECT_EQ(held.texts->status(), std::nullopt);
}

TEST(SuggestionTexts, FailuresOfReadsAndSaves)
{
    HeldConsent held;
    held.texts->setOn(true);
    held.saves.release(0, failure(EngineAPIError::serverError(500, "boom", std::nullopt)));
    EXPECT_FALSE(held.texts->busy());
    // A failed save leaves the last known status alone; only the error sentence is new.
    EXPECT_EQ(held.texts->status(), textsOfferedStatus());
    EXPECT_EQ(held.texts->error(), QString("Couldn't turn on suggestion texts. Try again."));

    held.texts->load();
    EXPECT_EQ(held.texts->error(), std::nullopt) << "a load clears the line";
    held.fetches.release(held.lastFetch(), failure(EngineAPIError::engineOffline()));
    EXPECT_EQ(held.texts->status(), textsOfferedStatus());
    // Unlike a failed save, a failed read is silent: the status stays and no error appears.
    EXPECT_EQ(held.texts->error(), std::nullopt);
}

TEST(SuggestionTexts, SetOnSendsOnlyAChange)
{
    HeldConsent held(QStringLiteral("setup"));
    held.texts->setOn(false);
    EXPECT_EQ(held.saves.count(), 0) << "already off";

    held.texts->setOn(true);
    ASSERT_EQ(held.saves.count(), 1);
    EXPECT_EQ(held.saves.arguments(0), std::make_tuple(true, QString("setup")));
    // The save is still unanswered here, so saves() counts the ones started, not the ones
    // completed.
    EXPECT_EQ(held.texts->saves(), 1);
    // A call made while busy is dropped, not queued: after save 0 is answered, the count remains
    // 1.
    held.texts->setOn(false);
    EXPECT_EQ(held.saves.count(), 1) << "while busy";
    held.saves.release(0, textsOfferedStatus(true));

    TextConsentStatus notOffered = textsOfferedStatus(true);
    // Consent is on, so turning it off would be a change; the missing offer alone stops it.
    notOffered.offered = false;
    held.texts->load();
    held.fetches.release(held.lastFetch(), notOffered);
    held.texts->setOn(false);
    EXPECT_EQ(held.saves.count(), 1) << "not offered";

    held.texts->load();
    held.fetches.release(held.lastFetch(), textsOfferedStatus(true));
    // Signing out is enough. The model still holds the loaded status, but it no longer belongs to
    // the current account.
    held.session.signOut();
    held.texts->setOn(false);
    EXPECT_EQ(held.saves.count(), 1) << "the status is another account's";
}

// The live wiring against a scripted server.
class SuggestionTextsEndpoint : public PipelineFixture {
protected:
    using Reply = FakeHttpServer::Reply;
    static constexpr const char* kPath = "/api/v1/text_consent/suggestions";

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
    }

    static Reply reply(const TextConsentStatus& status) { return Reply::json(200, status.encode()); }

    // A model of `source` over the client, loaded with `status`.
    std::unique_ptr<SuggestionTexts> loaded(const QString& source, const TextConsentStatus& status)
    {
        auto texts = std::make_unique<SuggestionTexts>(
            source, &currentSessionAccount, SuggestionTexts::liveFetch(*client), SuggestionTexts::liveSave(*client));
        // Queued before load, so the answer is ready when the request comes in.
        server.enqueue("GET", kPath, reply(status));
        texts->load();
        // Waits for the status itself to match, so a caller gets a model whose first read has been
        // applied. On a timeout the test is marked failed but goes on.
        EXPECT_TRUE(waitUntil([&] { return texts->status() && *texts->status() == status; }, 15s));
        return texts;
    }

    void waitForSave(const SuggestionTexts& texts)
    {
        // The busy state ends on success and on failure alike, so callers must check isOn or the
        // error afterwards.
        EXPECT_TRUE(waitUntil([&] { return !texts.busy(); }, 15s));
    }
};

TEST_F(SuggestionTextsEndpoint, TheSectionTurnsOnWithItsSource)
{
    server.enqueue("GET", kPath, reply(textsOfferedStatus()));
    SuggestionTextsSection section(*client);
    // The section makes its model when first shown, not when constructed, and that showing also
    // sends the GET queued above.
    EXPECT_EQ(section.texts(), nullptr);
    section.show();
    ASSERT_NE(section.texts(), nullptr);
    SuggestionTexts& texts = *section.texts();
    EXPECT_EQ(texts.source(), QString("settings"));
    ASSERT_TRUE(waitUntil([&] { return texts.isOffered(); }, 15s));

    server.enqueue("POST", kPath, reply(textsOfferedStatus(true)));
    texts.setOn(true);
    waitForSave(texts);
    EXPECT_TRUE(texts.isOn());
    ASSERT_EQ(server.hits("POST", kPath), 1);
    // The body is compared whole, so turning on must send the version of the consent wording and
    // the source, and nothing else.
    EXPECT_EQ(server.requests("POST", kPath).first().jsonObject(),
              (QJsonObject{{"version", "text-suggestions-2026-10-29"}, {"source", "settings"}}));

    section.hide();
    section.show();
    // Showing the section again must not replace the model, or the reference taken above would
    // dangle.
    EXPECT_EQ(section.texts(), &texts) << "kept for the section's life";
}

TEST_F(SuggestionTextsEndpoint, OffFromSetupDeletesWithItsSource)
{
    auto texts = loaded(QStringLiteral("setup"), textsOfferedStatus(true));
    server.enqueue("DELETE", kPath, reply(textsOfferedStatus(false)));
    texts->setOn(false);
    waitForSave(*texts);
    EXPECT_FALSE(texts->isOn());
    const auto deletes = server.requests("DELETE", kPath);
    ASSERT_EQ(deletes.size(), 1);
    // Turning off names its source in the query and sends no body, whereas turning on puts it in
    // the JSON body.
    EXPECT_EQ(deletes.first().target, QByteArray("/api/v1/text_consent/suggestions?source=setup"));
    EXPECT_TRUE(deletes.first().body.isEmpty());
}

TEST_F(SuggestionTextsEndpoint, AStalledSaveIsSentOnce)
{
    // Cuts the 10-second timeout to 200 ms, so a stalled reply fails well within the 15 seconds
    // that waitForSave allows.
    setShortTimeout(RequestTimeout::s10, 200ms);
    for (const bool on : {true, false}) {
        const QByteArray method = on ? "POST" : "DELETE";
        SCOPED_TRACE(method.toStdString());
        // Loaded with the opposite state, because setOn sends nothing when the state already
        // matches.
        auto texts = loaded(QStringLiteral("settings"), textsOfferedStatus(!on));
        server.enqueue(method, kPath, Reply::stalled());
        texts->setOn(on);
        waitForSave(*texts);
        // A save that timed out may still have reached the server, so it must not be repeated by
        // itself.
        EXPECT_EQ(server.hits(method, kPath), 1);
        EXPECT_EQ(texts->error(), QString("Couldn't reach Nembry. Check your connection and try again."));
        EXPECT_EQ(texts->isOn(), !on);
        // Drops the connection that the stalled reply keeps open before the next method is tried.
        server.closeAllConnections();
    }
}

} // namespace
