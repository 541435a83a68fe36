/*
 * Checks write, read, store, claim and delete against an in-memory keychain whose contents and
 * failures the tests control. A test seeds an item with putOwn, may script the statuses that
 * coming operations return, makes a call and then inspects the stored item, the error and the log.
 * An item marked foreign can be updated but not deleted, which splits write, claim and delete into
 * two paths: remove the item, or change its data in place. The second fixture swaps the
 * process-wide login opener and home lookup instead, to cover calls that name no keychain.
 */
#include "authorization/HostKeychain.h"

#include "CapturingLog.h"
#include "MandateTestSupport.h"
#include "platform/core/KeychainInMemory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Op = InMemoryKeychain::Operation;
using testing_support::failure;

const QString kService = QStringLiteral("com.orvane.native-host.v1");
const QString kAccount = QStringLiteral("state");

// The path of the running program, as the keychain code itself names it when it is given no path.
// Write puts this entry first in the access list.
QString selfPath()
{
    return Keychain::trustedApplication(std::nullopt)->path;
}

// What a read gave; a failure shows as a text that matches nothing expected.
std::optional<QByteArray> readOrMark(const std::expected<std::optional<QByteArray>, MandateError>& result)
{
    if (!result)
        return QByteArray("<failed: ") + result.error().name().toUtf8() + '>';
    return *result;
}

// Gives a test its own empty keychain, which it must pass to the calls, since a call without one
// goes to the login keychain. The log is captured so that tests can check both that a message
// appears and that none does.
class HostKeychainTest : public ::testing::Test {
protected:
    // An item as an earlier write of this program left it.
    void putOwn(const QByteArray& data, bool foreign = false)
    {
        // The label and access list differ from those writeNew passes, so a test can tell a
        // replaced item from one where the data alone changed.
        InMemoryKeychain::Item item;
        item.service = kService;
        item.account = kAccount;
        item.label = QStringLiteral("Old label");
        item.access = KeychainAccess{QStringLiteral("Old label"), {{QStringLiteral("/old/app")}}};
        item.data = data;
        item.foreign = foreign;
        keychain->put(item);
    }

    // The default list names one other program, so the stored access list has two entries, this
    // program's own included.
    std::expected<void, MandateError> writeNew(const QStringList& trusting = {
                                                   QStringLiteral("/opt/orvane/orvane-nm-host")})
    {
        return HostKeychain::write("new", kService, kAccount, QStringLiteral("Orvane shopping agent"), trusting,
                                   keychain);
    }

    // Throws when the item is missing, which GoogleTest reports as a failure of the test.
    QByteArray dataNow() const { return keychain->item(kService, kAccount).value().data; }

    std::optional<QByteArray> readItem() const { return readOrMark(HostKeychain::read(kService, kAccount, keychain)); }

    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    CapturingLog log{{QStringLiteral("com.orvane.Keychain")}};
};

TEST_F(HostKeychainTest, WriteAddsWithLabelAndAnAccessListTrustingThisProgramFirst)
{
    ASSERT_TRUE(writeNew({QStringLiteral("/opt/a"), QStringLiteral("/opt/b")}));
    const auto item = keychain->item(kService, kAccount).value();
    EXPECT_EQ(item.data, QByteArray("new"));
    EXPECT_EQ(item.label, QStringLiteral("Orvane shopping agent"));
    const KeychainAccess expected{QStringLiteral("Orvane shopping agent"),
                                  {{selfPath()}, {QStringLiteral("/opt/a")}, {QStringLiteral("/opt/b")}}};
    EXPECT_EQ(item.access, expected);
    EXPECT_EQ(item.accessibility, KeychainAccessibility::unspecified);

    // This write goes over the item stored above. The access list is replaced rather than merged,
    // so /opt/a and /opt/b are gone and this program's own entry remains even though the caller
    // named none.
    ASSERT_TRUE(writeNew({}));
    EXPECT_EQ(keychain->item(kService, kAccount)->access->trustedApplications,
              QList<KeychainTrustedApplication>{{selfPath()}});
}

TEST_F(HostKeychainTest, WriteOverItsOwnItemReplacesDataLabelAndAccessList)
{
    putOwn("old");
    ASSERT_TRUE(writeNew());
    const auto item = keychain->item(kService, kAccount).value();
    EXPECT_EQ(item.data, QByteArray("new"));
    EXPECT_EQ(item.label, QStringLiteral("Orvane shopping agent"));
    EXPECT_EQ(item.access->trustedApplications.size(), 2);
    // The single removal shows that the item was deleted and added again. An update in place would
    // have kept the old label and access list.
    EXPECT_EQ(keychain->count(Op::remove), 1);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(HostKeychainTest, WriteOverAnErasedItemReplacesItLikeAnyOther)
{
    // The marker counts as an existing item for write, so it takes the same path as real data and
    // the old label goes too.
    putOwn(HostKeychain::erasedMarker());
    ASSERT_TRUE(writeNew());
    EXPECT_EQ(dataNow(), QByteArray("new"));
    EXPECT_EQ(keychain->item(kService, kAccount)->label, QStringLiteral("Orvane shopping agent"));
}

TEST_F(HostKeychainTest, WriteOverAnotherProgramsItemUpdatesOnlyItsData)
{
    putOwn("old", /*foreign=*/true);
    ASSERT_TRUE(writeNew());
    const auto item = keychain->item(kService, kAccount).value();
    EXPECT_EQ(item.data, QByteArray("new"));
    // Deleting is refused here, so the item can't be added anew with another label or access list.
    // Both stay as the other program left them.
    EXPECT_EQ(item.label, QStringLiteral("Old label"));
    EXPECT_EQ(item.access->trustedApplications, QList<KeychainTrustedApplication>{{QStringLiteral("/old/app")}});
    // The write still succeeds, so this message is the one sign that the label and access list
    // asked for were not applied.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].level, QtInfoMsg);
    EXPECT_EQ(log.lines()[0].message, kService + QStringLiteral(": written from another path, updated in place"));
}

TEST_F(HostKeychainTest, WriteWhoseSecondAddFailsRestoresThePreviousData)
{
    putOwn("old");
    // The empty first entry lets the first add run normally and meet the existing item. Write then
    // reads the old data, removes the item and adds the new one, which fails with the second
    // entry. The script is used up by then, so the add that puts the old data back goes through.
    keychain->script(Op::add, {std::nullopt, KeychainStatus::authFailed});
    EXPECT_EQ(failure(writeNew()), MandateError::keychain(-25293));
    const auto item = keychain->item(kService, kAccount).value();
    EXPECT_EQ(item.data, QByteArray("old"));
    // Restored under the new label and access list.
    EXPECT_EQ(item.label, QStringLiteral("Orvane shopping agent"));
}

// These failures strike before the old item is removed, so data and label must both be untouched,
// unlike in the test above, where the item had to be put back.
TEST_F(HostKeychainTest, WriteFailuresLeaveThePreviousItem)
{
    struct Case {
        const char* name;
        Op operation;
        std::vector<std::optional<KeychainStatus>> script;
        std::int32_t expected;
    };
    // When the old data can't be read, write could not restore it later, so it stops before
    // removing anything. It then reports -25299, the status of the add that met the existing item,
    // and not the status of the read: a copy scripted with authFailed would otherwise show as
    // -25293, as the refused delete does.
    const Case cases[] = {
        {"first add fails", Op::add, {KeychainStatus::interactionNotAllowed}, -25308},
        {"existing data unreadable", Op::copy, {KeychainStatus::authFailed}, -25299},
        {"existing item without data", Op::copy, {KeychainStatus::success}, -25299},
        {"delete refused otherwise", Op::remove, {KeychainStatus::authFailed}, -25293},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new keychain for each case keeps a script entry that was not used up from reaching the
        // next case.
        keychain = InMemoryKeychain::create();
        putOwn("old");
        keychain->script(c.operation, c.script);
        EXPECT_EQ(failure(writeNew()), MandateError::keychain(c.expected));
        EXPECT_EQ(dataNow(), QByteArray("old"));
        EXPECT_EQ(keychain->item(kService, kAccount)->label, QStringLiteral("Old label"));
    }
    // Updating another program's item in place fails with the update's status.
    keychain = InMemoryKeychain::create();
    // The scripted status hits the update that write falls back on once the delete of a foreign
    // item is refused.
    putOwn("old", /*foreign=*/true);
    keychain->script(Op::update, KeychainStatus::authFailed);
    EXPECT_EQ(failure(writeNew()), MandateError::keychain(-25293));
    EXPECT_EQ(dataNow(), QByteArray("old"));
}

TEST_F(HostKeychainTest, ReadTreatsMissingAndErasedItemsAsAbsent)
{
    EXPECT_EQ(readItem(), std::optional<QByteArray>());
    // One zero byte reads as absent, while the two zero bytes below are ordinary data, so the
    // match is on the whole content and not on its first byte. The sizes are given because a plain
    // C string would end at the first zero.
    putOwn(QByteArray(1, '\0'));
    EXPECT_EQ(readItem(), std::optional<QByteArray>());
    putOwn(QByteArray("\0\0", 2));
    EXPECT_EQ(readItem(), std::optional<QByteArray>(QByteArray("\0\0", 2)));

    // The two statuses are used up in order, one by each of the reads below.
    keychain->script(Op::copy, {KeychainStatus::interactionNotAllowed, KeychainStatus::success});
    EXPECT_EQ(failure(HostKeychain::read(kService, kAccount, keychain)), MandateError::keychain(-25308));
    // A search that succeeds without returning data is a failure with status 0.
    EXPECT_EQ(failure(HostKeychain::read(kService, kAccount, keychain)), MandateError::keychain(0));
}

// Claim tells a caller whether it was the one that took the item away, so among several claims of
// one item a single call gets true.
TEST_F(HostKeychainTest, ClaimIsTrueOnlyForTheCallThatDeletedTheItem)
{
    // A missing item is a normal false and not an error. The fallback true makes a failed call
    // fail this check.
    EXPECT_EQ(HostKeychain::claim(kService, kAccount, keychain).value_or(true), false);
    putOwn("card");
    EXPECT_EQ(HostKeychain::claim(kService, kAccount, keychain).value_or(false), true);
    EXPECT_FALSE(keychain->item(kService, kAccount));
    EXPECT_EQ(HostKeychain::claim(kService, kAccount, keychain).value_or(true), false);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(HostKeychainTest, ClaimOfAnItemThatMayNotBeDeletedErasesIt)
{
    putOwn("card", /*foreign=*/true);
    // The data is gone afterwards, but the item itself was not deleted, so the caller must not
    // take the claim as won.
    EXPECT_EQ(HostKeychain::claim(kService, kAccount, keychain).value_or(true), false);
    EXPECT_EQ(dataNow(), HostKeychain::erasedMarker());
    EXPECT_EQ(log.messages(), QStringList{kService + QStringLiteral(": written from another path, erased")});
    EXPECT_EQ(readItem(), std::optional<QByteArray>());
    // Claimed again: still nobody's.
    EXPECT_EQ(HostKeychain::claim(kService, kAccount, keychain).value_or(true), false);

    // The item is still foreign, so claim is refused the delete and goes on to the update, whose
    // failure it returns. In the second case the delete itself fails with another status, and
    // claim returns that without trying to erase.
    keychain->script(Op::update, KeychainStatus::authFailed);
    EXPECT_EQ(failure(HostKeychain::claim(kService, kAccount, keychain)), MandateError::keychain(-25293));
    keychain->script(Op::remove, KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(failure(HostKeychain::claim(kService, kAccount, keychain)), MandateError::keychain(-25308));
}

TEST_F(HostKeychainTest, DeleteSucceedsWithoutAnItemAndErasesWhatItMayNotDelete)
{
    // The wanted end state already holds, so a missing item counts as success.
    EXPECT_TRUE(HostKeychain::deleteItem(kService, kAccount, keychain));
    putOwn("state");
    EXPECT_TRUE(HostKeychain::deleteItem(kService, kAccount, keychain));
    EXPECT_FALSE(keychain->item(kService, kAccount));
    putOwn("state", /*foreign=*/true);
    // Unlike claim, which answers false here, delete reports success once the data is overwritten,
    // because its caller asks for the data to be gone and not who removed it.
    EXPECT_TRUE(HostKeychain::deleteItem(kService, kAccount, keychain));
    EXPECT_EQ(dataNow(), HostKeychain::erasedMarker());
    // A refusal with this status is not the one that foreign items give, so it is returned and
    // nothing is erased.
    keychain->script(Op::remove, KeychainStatus::authFailed);
    EXPECT_EQ(failure(HostKeychain::deleteItem(kService, kAccount, keychain)), MandateError::keychain(-25293));
}

TEST_F(HostKeychainTest, StoreAddsOrReplacesAndTakesOverOnlyErasedItems)
{
    // Replacing needs an item; there is no add.
    EXPECT_EQ(failure(HostKeychain::store("key", kService, kAccount, true, keychain)), MandateError::keychain(-25300));
    EXPECT_FALSE(keychain->item(kService, kAccount));

    ASSERT_TRUE(HostKeychain::store("key", kService, kAccount, false, keychain));
    auto item = keychain->item(kService, kAccount).value();
    EXPECT_EQ(item.data, QByteArray("key"));
    // Store sets the accessibility and leaves label and access list unset, the reverse of write,
    // which leaves the accessibility unspecified.
    EXPECT_EQ(item.accessibility, KeychainAccessibility::whenUnlockedThisDeviceOnly);
    EXPECT_FALSE(item.label);
    EXPECT_FALSE(item.access);

    // Without the replace flag, data that is not erased is never overwritten.
    EXPECT_EQ(failure(HostKeychain::store("other", kService, kAccount, false, keychain)),
              MandateError::keychain(-25299));
    EXPECT_EQ(dataNow(), QByteArray("key"));

    ASSERT_TRUE(HostKeychain::store("key2", kService, kAccount, true, keychain));
    EXPECT_EQ(dataNow(), QByteArray("key2"));

    // An erased item can't be deleted by this program, so it would block the name for good if
    // store took it for a duplicate. Store therefore puts its data into it even without the
    // replace flag.
    putOwn(HostKeychain::erasedMarker(), /*foreign=*/true);
    ASSERT_TRUE(HostKeychain::store("mine", kService, kAccount, false, keychain));
    EXPECT_EQ(dataNow(), QByteArray("mine"));

    // The other account has no item, so the scripted status is the sole reason for this add to
    // fail.
    keychain->script(Op::add, KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(failure(HostKeychain::store("x", kService, QStringLiteral("other"), false, keychain)),
              MandateError::keychain(-25308));
}

// Puts a keychain or a user-database answer in place for one test.
class HostKeychainLogin : public ::testing::Test {
protected:
    // Opener and lookup are shared by the whole process, so leaving the test's own in place would
    // change the tests that run later.
    ~HostKeychainLogin() override
    {
        Keychain::setLoginOpener(std::move(previousOpener));
        setUserDatabaseHomeLookup(std::move(previousLookup));
    }
    // The swap happens while the fixture is built: each setter installs an empty function and
    // hands back the one it replaced.
    Keychain::LoginOpener previousOpener = Keychain::setLoginOpener({});
    UserDatabaseHomeLookup previousLookup = setUserDatabaseHomeLookup({});
};

TEST_F(HostKeychainLogin, CallsWithoutAKeychainUseTheLoginKeychain)
{
    auto keychain = InMemoryKeychain::create();
    QString openedPath;
    setUserDatabaseHomeLookup([] { return QStringLiteral("/home/ada"); });
    // Returns the same keychain at each opening, so the read below finds what the store before it
    // left.
    Keychain::setLoginOpener([&](const QString& path) -> std::expected<KeychainRef, KeychainStatus> {
        openedPath = path;
        return keychain;
    });
    EXPECT_EQ(HostKeychain::loginKeychainPath(), QStringLiteral("/home/ada/Library/Keychains/login.keychain-db"));
    ASSERT_TRUE(HostKeychain::store("data", kService, kAccount, false));
    EXPECT_EQ(openedPath, QStringLiteral("/home/ada/Library/Keychains/login.keychain-db"));
    EXPECT_EQ(readOrMark(HostKeychain::read(kService, kAccount)), std::optional<QByteArray>("data"));
}

TEST_F(HostKeychainLogin, WithoutALoginKeychainEveryCallFails)
{
    // Goes through the calls that fall back on the login keychain and expects the same status from
    // each, so none of them may turn a missing keychain into an absent item or a successful
    // delete.
    const auto expectEveryCallFails = [](std::int32_t status) {
        const MandateError error = MandateError::keychain(status);
        EXPECT_EQ(failure(HostKeychain::login()), error);
        EXPECT_EQ(failure(HostKeychain::read(kService, kAccount)), error);
        EXPECT_EQ(failure(HostKeychain::claim(kService, kAccount)), error);
        EXPECT_EQ(failure(HostKeychain::store("x", kService, kAccount, false)), error);
        EXPECT_EQ(failure(HostKeychain::deleteItem(kService, kAccount)), error);
        EXPECT_EQ(failure(HostKeychain::write("x", kService, kAccount, QStringLiteral("l"), {})), error);
    };
    {
        SCOPED_TRACE("no password-database entry");
        // Without a home directory there is no path to open. The count proves that the calls fail
        // before they reach the opener, which would have given them a working keychain.
        int opens = 0;
        Keychain::setLoginOpener([&](const QString&) -> std::expected<KeychainRef, KeychainStatus> {
            ++opens;
            return InMemoryKeychain::create();
        });
        setUserDatabaseHomeLookup([] { return std::optional<QString>(); });
        EXPECT_EQ(HostKeychain::loginKeychainPath(), std::nullopt);
        expectEveryCallFails(-25294);
        EXPECT_EQ(opens, 0);
    }
    {
        SCOPED_TRACE("no Secret Service");
        setUserDatabaseHomeLookup({});
        Keychain::setLoginOpener([](const QString&) -> std::expected<KeychainRef, KeychainStatus> {
            // Here the opener itself fails, and callers see the same -25294 as without a home
            // directory.
            return std::unexpected(KeychainStatus::noSuchKeychain);
        });
        expectEveryCallFails(-25294);
    }
}

} // namespace
} // namespace orvane
