/*
 * Follows a purchase signing key through its life: enroll creates or reuses a key and returns what
 * the server needs, confirmRegistered makes it usable, signPurchase signs with it, and setAside or
 * removeLocalEnrollment ends its use. What the key object knows lives in one keychain record, so
 * separate objects on the same account see each other's changes. The fixture puts an in-memory
 * keychain in place of the login one and logs writes through its own key. Several tests plant a
 * record directly to reach states that the normal calls would not produce, such as older key
 * versions and unreadable data.
 */
#include "authorization/PurchaseSigningKey.h"
#include "authorization/HostKeychain.h"

#include "MandateTestSupport.h"
#include "mandate/MandateSignature.h"
#include "platform/core/KeychainInMemory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testing_support::failure;

const QUuid kSigningUser = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
const QString kAudience = QStringLiteral("https://api.example");
const QString kSigningService = QString::fromLatin1(PurchaseSigningKey::service);
constexpr qint64 kNow = 1767225600;

// Carries over what is being bought and leaves out the user, audience, device, nonce and expiry,
// which signPurchase supplies. The values are positional, so their order must follow the
// declaration of PurchaseTerms.
PurchaseTerms exampleTerms()
{
    const PurchaseMandate m = testing_support::exampleMandate();
    return PurchaseTerms{m.runID,    m.merchantOrigin, m.productID,           m.variantID, m.title,   m.options,
                         m.quantity, m.confirmedTotal, m.confirmedGrandTotal, m.unitPrice, m.currency};
}

// The live key, its record in an in-memory login keychain; writes are counted.
class SigningKeyTest : public ::testing::Test {
protected:
    SigningKeyTest()
    {
        // The opener is global to the process; the call returns the one it replaces. The members,
        // key among them, are built before this body runs, so the live hardware has to open the
        // keychain on use and not when it is constructed.
        previousOpener = Keychain::setLoginOpener(
            [this](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return keychain; });
    }
    // The installed lambda holds this fixture's pointer, so it must not outlive the fixture or
    // later tests would call into a destroyed object.
    ~SigningKeyTest() override { Keychain::setLoginOpener(std::move(previousOpener)); }

    PurchaseSigningKey makeKey()
    {
        auto hardware = PurchaseKeyHardware::live(kSigningService, account);
        // The original function is copied out first. If the wrapper called hardware.write instead,
        // it would be calling itself.
        auto write = hardware.write;
        hardware.write = [this, write](const QByteArray& data, bool replacing) {
            // False stands for adding a new item, true for replacing one. The entry is made before
            // the write, so a failed attempt counts too.
            writes.push_back(replacing);
            return write(data, replacing);
        };
        return PurchaseSigningKey(kSigningUser, kAudience, std::move(hardware));
    }

    // Gives nothing both when there is no item and when its data does not decode, so an empty
    // result alone does not prove that the item is gone.
    std::optional<StoredPurchaseKey> storedRecord() const
    {
        const auto item = keychain->item(kSigningService, account);
        if (!item)
            return std::nullopt;
        auto record = StoredPurchaseKey::decode(QJsonDocument::fromJson(item->data).object());
        return record ? std::optional(*record) : std::nullopt;
    }

    void putRecord(const StoredPurchaseKey& record) { putRaw(record.encode()); }
    // Goes straight to the keychain, past the write wrapper, so planted records do not appear in
    // writes.
    void putRaw(const QByteArray& data)
    {
        InMemoryKeychain::Item item;
        item.service = kSigningService;
        item.account = account;
        item.data = data;
        keychain->put(item);
    }

    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    Keychain::LoginOpener previousOpener;
    const QString account = PurchaseSigningKey::account(kSigningUser);
    std::vector<bool> writes;
    // Must come after account, which makeKey() reads while this member is being initialized.
    PurchaseSigningKey key = makeKey();
};

// One record per account, whatever the server's address; where it was kept before, one per address.
TEST(SigningKeyAccount, IsTheHexDigestOfTheLowerCaseUserAndWasOfAudienceAndUser)
{
    // The digests are written out because they are names of stored items: with another way of
    // deriving them, records already kept under the old names would no longer be found.
    EXPECT_EQ(PurchaseSigningKey::account(kSigningUser),
              QStringLiteral("cf4c4732fd3b8f8a55b60871950a2f22c893ea7afd75d2146826534e3f67cc49"));
    EXPECT_EQ(PurchaseSigningKey::accountForAudience(kSigningUser, kAudience),
              QStringLiteral("b9b1aaac48051d8140192aa543bf98f00453536dc09d47a815edef822cbba73c"));
    EXPECT_NE(PurchaseSigningKey::accountForAudience(kSigningUser, QStringLiteral("https://api.example.com")),
              PurchaseSigningKey::accountForAudience(kSigningUser, kAudience));
}

TEST_F(SigningKeyTest, EnrollTwiceBeforeConfirmationReusesTheKeyAndWritesOnce)
{
    const auto first = key.enroll();
    ASSERT_TRUE(first) << first.error().name().toStdString();
    const auto second = key.enroll();
    ASSERT_TRUE(second) << second.error().name().toStdString();

    EXPECT_EQ(first->enrollment, second->enrollment);
    EXPECT_EQ(first->enrollment.userID, kSigningUser);
    EXPECT_EQ(first->enrollment.audience, kAudience);
    EXPECT_EQ(first->enrollment.publicKey.size(), 65);
    EXPECT_TRUE(first->replacesDeviceIDs.isEmpty());
    // One write, an addition. The second enroll found the unconfirmed key and used it again
    // without storing anything.
    EXPECT_EQ(writes, std::vector<bool>{false});

    // The proof is a signature over the enrollment's own canonical JSON, checked with the public
    // key inside that same enrollment. It shows that whoever asks holds the private key. Both
    // registrations must verify, the reused one included.
    for (const auto& registration : {*first, *second}) {
        EXPECT_EQ(registration.proof.signedPayload.toUtf8(), registration.enrollment.canonicalJSON());
        EXPECT_TRUE(verifyMandateSignature(registration.proof.signedPayload.toUtf8(), registration.proof.signature,
                                           registration.enrollment.publicKey));
    }

    // The record lives only in the keychain item, added for this device while unlocked.
    const auto item = keychain->item(kSigningService, account).value();
    EXPECT_EQ(item.accessibility, KeychainAccessibility::whenUnlockedThisDeviceOnly);
    const auto record = storedRecord().value();
    EXPECT_EQ(record.keyVersion, 2);
    EXPECT_FALSE(record.registered);
    // localEnrollment shows a key as soon as it is stored; registeredEnrollment shows it only
    // after confirmation.
    EXPECT_EQ(key.localEnrollment().value(), first->enrollment);
    EXPECT_EQ(key.registeredEnrollment().value(), std::nullopt);
}

TEST_F(SigningKeyTest, ARecordOfAnOlderKeyStartsANewDeviceThatReplacesIt)
{
    const QUuid earlier = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");
    const QUuid old = QUuid::fromString(u"00000000-0000-4000-8000-000000000002");
    // A record without a version is treated like version 1: both are older than the current 2.
    for (const std::optional<qint64> version : {std::optional<qint64>(1), std::optional<qint64>()}) {
        SCOPED_TRACE(version ? "keyVersion 1" : "no keyVersion");
        // Starts the second pass with an empty write log; the record planted next takes the place
        // of the one confirmed in the first pass.
        writes.clear();
        // The planted record claims to be registered and already lists one earlier device that it
        // replaces.
        putRecord({PurchaseKeyEnrollment{kSigningUser, kAudience, old, QByteArray(65, '\x04')},
                   "old blob",
                   {earlier},
                   true,
                   version});
        // The old key can still be read as the local one, but its version keeps it from counting
        // as registered, whatever its flag says.
        EXPECT_EQ(key.localEnrollment().value()->deviceID, old);
        EXPECT_EQ(key.registeredEnrollment().value(), std::nullopt);

        const auto registration = key.enroll();
        ASSERT_TRUE(registration) << registration.error().name().toStdString();
        EXPECT_NE(registration->enrollment.deviceID, old);
        // The list accumulates: the device the old record was replacing, then the old device
        // itself. The server can so retire both, even though the old replacement list was never
        // cleared.
        EXPECT_EQ(registration->replacesDeviceIDs, (QList<QUuid>{earlier, old}));
        // A single write that replaces the record, so there is no moment when the account has two
        // items or none because of a separate removal.
        EXPECT_EQ(writes, std::vector<bool>{true});
        EXPECT_EQ(key.registeredEnrollment().value(), std::nullopt);

        ASSERT_TRUE(key.confirmRegistered(registration->enrollment));
        EXPECT_EQ(key.registeredEnrollment().value(), registration->enrollment);
        // Confirmation empties the list, so these devices are not named again by a later
        // enrolment.
        EXPECT_TRUE(storedRecord()->replaces.isEmpty());
        EXPECT_EQ(writes, (std::vector<bool>{true, true}));
        // Confirming again changes nothing.
        ASSERT_TRUE(key.confirmRegistered(registration->enrollment));
        EXPECT_EQ(writes.size(), 2u);
    }
}

// The server no longer takes the key: set aside, it signs nothing and the next enrolment replaces it.
TEST_F(SigningKeyTest, AKeySetAsideIsReplacedByTheNextEnrolment)
{
    const auto first = key.enroll().value();
    ASSERT_TRUE(key.confirmRegistered(first.enrollment));
    // Unlike removal, this keeps the device id on record, which is how the next enrolment can name
    // it as replaced.
    ASSERT_TRUE(key.setAside());
    EXPECT_EQ(key.registeredEnrollment().value(), std::nullopt);
    // The same answer as for a key that was never confirmed, so a caller can react to both by
    // enrolling.
    EXPECT_EQ(failure(key.signPurchase(exampleTerms(), QUuid::createUuid(), kNow)), MandateError::notEnrolled());

    const auto next = key.enroll();
    ASSERT_TRUE(next) << next.error().name().toStdString();
    EXPECT_NE(next->enrollment.deviceID, first.enrollment.deviceID);
    EXPECT_EQ(next->replacesDeviceIDs, QList<QUuid>{first.enrollment.deviceID});
    ASSERT_TRUE(key.confirmRegistered(next->enrollment));
    EXPECT_TRUE(key.signPurchase(exampleTerms(), QUuid::createUuid(), kNow));
}

// A key kept where records were kept once per server address is moved to the account's record on its first read,
// and goes on signing; a record made for another address is replaced by the next enrolment, never kept beside it.
TEST_F(SigningKeyTest, OneRecordPerAccountAndAnEarlierRecordIsMovedNotLost)
{
    const QString earlierAccount = PurchaseSigningKey::accountForAudience(kSigningUser, kAudience);
    // Plays the part of the earlier layout: the same user and audience, but the record kept under
    // the per-address account name.
    const PurchaseSigningKey before(kSigningUser, kAudience,
                                    PurchaseKeyHardware::live(kSigningService, earlierAccount));
    const auto kept = before.enroll().value();
    ASSERT_TRUE(before.confirmRegistered(kept.enrollment));
    // Makes sure the account's record does not exist yet, so that finding it below proves the
    // move.
    ASSERT_FALSE(storedRecord());

    // The last argument says where an earlier record may be. Loopback is passed as refused only
    // because that parameter comes before it.
    const PurchaseSigningKey now(kSigningUser, kAudience, PurchaseKeyHardware::live(kSigningService, account),
                                 LoopbackAudience::refused, PurchaseKeyHardware::live(kSigningService, earlierAccount));
    // This read does the moving. The confirmed state comes along, so the user need not enroll
    // again, and the old item is gone afterwards.
    EXPECT_EQ(now.registeredEnrollment().value(), kept.enrollment);
    EXPECT_FALSE(keychain->item(kSigningService, earlierAccount));
    EXPECT_EQ(storedRecord()->enrollment, kept.enrollment);
    EXPECT_TRUE(now.signPurchase(exampleTerms(), QUuid::createUuid(), kNow));

    const QString moved = QStringLiteral("https://api2.example");
    const PurchaseSigningKey elsewhere(kSigningUser, moved, PurchaseKeyHardware::live(kSigningService, account));
    // A record for another audience reads as no key, not as an error, which leaves enroll free to
    // replace it.
    EXPECT_EQ(elsewhere.localEnrollment().value(), std::nullopt);
    const auto fresh = elsewhere.enroll();
    ASSERT_TRUE(fresh) << fresh.error().name().toStdString();
    EXPECT_EQ(fresh->enrollment.audience, moved);
    EXPECT_TRUE(fresh->replacesDeviceIDs.isEmpty()) << "the other server's ids mean nothing here";
    // The enrolment for the new address took over the existing item, so there is still one record
    // for the account.
    EXPECT_EQ(keychain->items().size(), 1);
    EXPECT_EQ(storedRecord()->enrollment, fresh->enrollment);
    // Back at the first address, the record is the other one's: not this audience's key, and replaced in turn.
    EXPECT_EQ(now.registeredEnrollment().value(), std::nullopt);
}

TEST_F(SigningKeyTest, ACurrentKeyThatNoLongerSignsIsReplaced)
{
    const QUuid old = QUuid::fromString(u"00000000-0000-4000-8000-000000000002");
    // The version and the registered flag both look current; only the key blob is useless. enroll
    // must therefore not trust the record alone, but find out whether the key still signs.
    putRecord({PurchaseKeyEnrollment{kSigningUser, kAudience, old, QByteArray(65, '\x04')}, "not a key", {}, true, 2});
    const auto registration = key.enroll();
    ASSERT_TRUE(registration) << registration.error().name().toStdString();
    EXPECT_NE(registration->enrollment.deviceID, old);
    // The old id is passed on, because the server may still have that device registered.
    EXPECT_EQ(registration->replacesDeviceIDs, QList<QUuid>{old});
}

TEST_F(SigningKeyTest, SignsPurchasesOnlyOnceTheServerConfirmedTheKey)
{
    const QUuid nonce = QUuid::fromString(u"fedcba98-7654-4321-8fed-cba987654321");
    EXPECT_EQ(failure(key.signPurchase(exampleTerms(), nonce, kNow)), MandateError::notEnrolled());

    const auto registration = key.enroll().value();
    // Having a key is not enough: until the server's acceptance is confirmed, the answer is the
    // same as with no key at all.
    EXPECT_EQ(failure(key.signPurchase(exampleTerms(), nonce, kNow)), MandateError::notEnrolled());

    ASSERT_TRUE(key.confirmRegistered(registration.enrollment));
    const auto signedMandate = key.signPurchase(exampleTerms(), nonce, kNow);
    ASSERT_TRUE(signedMandate) << signedMandate.error().name().toStdString();

    // Opening with the enrolled public key checks the result the way a receiver would, signature
    // and content together.
    const auto opened = PurchaseMandate::open(*signedMandate, registration.enrollment.publicKey, kNow);
    ASSERT_TRUE(opened) << opened.error().name().toStdString();
    // The key sets the expiry itself, 3900 after the time it is given: 1767225600 becomes
    // 1767229500.
    EXPECT_EQ(opened->expiresAt, kNow + 3900);
    EXPECT_EQ(opened->nonce, QStringLiteral("fedcba98-7654-4321-8fed-cba987654321"));
    EXPECT_EQ(opened->userID, QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(opened->audience, kAudience);
    // Ids go into the mandate in lower case and without braces, and would not compare equal in
    // QUuid's default braced form.
    EXPECT_EQ(opened->deviceID, registration.enrollment.deviceID.toString(QUuid::WithoutBraces).toLower());

    // A mandate for another device is not this key's to sign.
    PurchaseMandate other = *opened;
    other.deviceID = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // This overload takes a finished mandate instead of terms, so it has to check that the device
    // named in it is its own.
    EXPECT_EQ(failure(key.signPurchase(other, kNow)), MandateError::purchaseMismatch());
    // A title that is not Unicode text is never signed.
    PurchaseTerms lone = exampleTerms();
    // 0xD800 is half of a surrogate pair and has no UTF-8 form. Qt would put a replacement
    // character in its place, and the signed title would then differ from the one given.
    lone.title = QStringLiteral("Mug ") + QChar(0xD800) + QStringLiteral(" x");
    EXPECT_EQ(failure(key.signPurchase(lone, nonce, kNow)), MandateError::invalidPayload());
}

TEST_F(SigningKeyTest, AKeyForALoopbackServerSignsOnlyWhereTheConfigurationAllowsIt)
{
    const QString local = QStringLiteral("http://127.0.0.1:8420");
    const QUuid nonce = QUuid::fromString(u"fedcba98-7654-4321-8fed-cba987654321");
    const QString localAccount = PurchaseSigningKey::accountForAudience(kSigningUser, local);
    // Enrolling and confirming work as usual for a plain http loopback address; accepted is what
    // permits signing for it.
    const PurchaseSigningKey allowed(kSigningUser, local, PurchaseKeyHardware::live(kSigningService, localAccount),
                                     LoopbackAudience::accepted);
    const auto registration = allowed.enroll().value();
    ASSERT_TRUE(allowed.confirmRegistered(registration.enrollment));
    const auto signedMandate = allowed.signPurchase(exampleTerms(), nonce, kNow);
    ASSERT_TRUE(signedMandate) << signedMandate.error().name().toStdString();
    EXPECT_EQ(failure(PurchaseMandate::open(*signedMandate, registration.enrollment.publicKey, kNow,
                                            LoopbackAudience::accepted)),
              std::nullopt);
    // The opening side has its own switch. Left at its default, it refuses the loopback audience
    // even though the signature is good.
    EXPECT_EQ(failure(PurchaseMandate::open(*signedMandate, registration.enrollment.publicKey, kNow)),
              MandateError::invalidPayload());

    // The same enrolled key, where the configured server is not on this computer, signs nothing for it.
    const PurchaseSigningKey refused(kSigningUser, local, PurchaseKeyHardware::live(kSigningService, localAccount));
    EXPECT_EQ(failure(refused.signPurchase(exampleTerms(), nonce, kNow)), MandateError::invalidPayload());
}

TEST_F(SigningKeyTest, AnAudienceThatIsNotUnicodeTextIsNotEnrolled)
{
    // A lone low surrogate, which cannot be encoded as UTF-8 either.
    const QString audience = kAudience + QChar(0xDC00);
    const QString oddAccount = PurchaseSigningKey::accountForAudience(kSigningUser, audience);
    PurchaseSigningKey odd(kSigningUser, audience, PurchaseKeyHardware::live(kSigningService, oddAccount));
    EXPECT_EQ(failure(odd.enroll()), MandateError::invalidPayload());
    // The refusal leaves no half-made record behind.
    EXPECT_FALSE(keychain->item(kSigningService, oddAccount).has_value());
}

TEST_F(SigningKeyTest, ConfirmingAnotherEnrollmentFailsAndWritesNothing)
{
    // With nothing stored, confirming is a mismatch too, and does not create a record from the
    // enrollment passed in.
    PurchaseKeyEnrollment none{kSigningUser, kAudience, QUuid::createUuid(), QByteArray(65, '\x04')};
    EXPECT_EQ(failure(key.confirmRegistered(none)), MandateError::purchaseMismatch());

    const auto enrolled = key.enroll().value().enrollment;
    // Drops the write made by enroll, so that the check below sees only what the confirmations do.
    writes.clear();
    auto otherUser = enrolled;
    otherUser.userID = QUuid::createUuid();
    auto otherAudience = enrolled;
    // Only the case of the host differs. Audiences are compared exactly, so this is a different
    // one.
    otherAudience.audience = QStringLiteral("https://API.example");
    auto otherDevice = enrolled;
    otherDevice.deviceID = QUuid::createUuid();
    auto otherKey = enrolled;
    // Flips the lowest bit of the last of the 65 bytes, the smallest possible difference in the
    // key.
    otherKey.publicKey[64] = static_cast<char>(otherKey.publicKey[64] ^ 1);
    for (const auto& other : {otherUser, otherAudience, otherDevice, otherKey})
        EXPECT_EQ(failure(key.confirmRegistered(other)), MandateError::purchaseMismatch());
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(key.registeredEnrollment().value(), std::nullopt);
}

TEST_F(SigningKeyTest, AnUnreadableRecordBlocksEverythingUntilRemoved)
{
    // Well-formed and complete, but it belongs to another user, so decoding alone does not reveal
    // the problem.
    const StoredPurchaseKey otherUsers{PurchaseKeyEnrollment{QUuid::createUuid(), kAudience, QUuid::createUuid(),
                                                             QByteArray(65, '\x04')},
                                       "blob",
                                       {},
                                       true,
                                       2};
    // Three ways to be unreadable: not JSON, JSON without the needed fields, and a valid record of
    // the wrong user.
    for (const QByteArray& data :
         {QByteArray("{not json"), QByteArray("{\"keyBlob\":\"AA==\"}"), otherUsers.encode()}) {
        SCOPED_TRACE(data.toStdString());
        putRaw(data);
        EXPECT_EQ(failure(key.localEnrollment()), MandateError::invalidPayload());
        EXPECT_EQ(failure(key.registeredEnrollment()), MandateError::invalidPayload());
        // A damaged record is not treated as a missing one. enroll refuses rather than overwrite
        // something it could not read, so the device it stood for is not silently forgotten.
        EXPECT_EQ(failure(key.enroll()), MandateError::invalidPayload());
        EXPECT_EQ(failure(key.signPurchase(testing_support::exampleMandate(), testing_support::exampleNow)),
                  MandateError::invalidPayload());
        // The mandate's own checks come first.
        EXPECT_EQ(failure(key.signPurchase(testing_support::exampleMandate(), testing_support::exampleExpiry + 1)),
                  MandateError::expired());
        EXPECT_TRUE(writes.empty());
    }
    // Removal has to work without understanding the record, as it is the only way out of this
    // state. A second removal finds nothing and still succeeds.
    ASSERT_TRUE(key.removeLocalEnrollment());
    EXPECT_EQ(key.localEnrollment().value(), std::nullopt);
    EXPECT_TRUE(key.removeLocalEnrollment());
    EXPECT_TRUE(key.enroll());
}

TEST_F(SigningKeyTest, WithoutAKeyStoreEnrollmentIsUnavailable)
{
    auto hardware = PurchaseKeyHardware::live(kSigningService, account);
    // Only key creation fails here; reading and writing the record still go to the in-memory
    // keychain.
    hardware.createKey = [] {
        return std::expected<PurchaseKeyHardware::CreatedKey, MandateError>(
            std::unexpected(MandateError::unavailable()));
    };
    PurchaseSigningKey noEnclave(kSigningUser, kAudience, hardware);
    EXPECT_EQ(failure(noEnclave.enroll()), MandateError::unavailable());
    // No record is written for a key that could not be made.
    EXPECT_FALSE(keychain->item(kSigningService, account));

    // The live key has nowhere to live without a login keychain.
    Keychain::setLoginOpener([](const QString&) -> std::expected<KeychainRef, KeychainStatus> {
        // Stays in force until the fixture's destructor puts the earlier opener back.
        return std::unexpected(KeychainStatus::noSuchKeychain);
    });
    EXPECT_EQ(failure(PurchaseKeyHardware::live(kSigningService, account).createKey()), MandateError::unavailable());
    // enroll passes on the keychain's own status, -25294 for a missing keychain, rather than the
    // unavailable that createKey gives on its own. A caller can tell the two apart.
    EXPECT_EQ(failure(PurchaseSigningKey(kSigningUser, kAudience).enroll()), MandateError::keychain(-25294));
}

TEST_F(SigningKeyTest, TheLiveKeyKeepsItsRecordInTheLoginKeychain)
{
    // Built without a hardware argument, so this covers the default wiring instead of the
    // fixture's counting key.
    PurchaseSigningKey live(kSigningUser, kAudience);
    const auto registration = live.enroll();
    ASSERT_TRUE(registration) << registration.error().name().toStdString();
    // Another key object for the same user and audience (the other program) sees the same record.
    EXPECT_EQ(PurchaseSigningKey(kSigningUser, kAudience).localEnrollment().value(), registration->enrollment);
    ASSERT_TRUE(live.removeLocalEnrollment());
    EXPECT_FALSE(keychain->item(kSigningService, account));
}

} // namespace
} // namespace orvane
