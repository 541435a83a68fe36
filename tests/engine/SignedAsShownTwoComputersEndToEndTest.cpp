// Two computers signed in to one account, each with its own home folder, keyring and session, buy the charger through
// Link against the real engine: each keeps its own purchase key, so one computer's set-up never leaves the other's
// purchases at a dead end. A key the server no longer takes is replaced by the next press, once, which still reaches
// the order.

#include "ChargerBlockRoad.h"

#include "authorization/PurchaseSigningKey.h"
#include "mandate/PurchaseMandate.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
// Named: the end-to-end tests share unity sources.
namespace two_computers {

const QString kRenewing = QStringLiteral(
    "Nembry no longer had this computer's purchase key, so it's setting buying up on this computer again…");
const QString kNotAvailable = QStringLiteral("Checkout isn't available for this one.");

// Another computer on the same account: its own home folder, keyring and defaults, and its own client of the engine.
struct Computer {
    QTemporaryDir home;
    std::shared_ptr<InMemoryKeychain> keyring = InMemoryKeychain::create();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::unique_ptr<EngineClient> client;
};

// While alive, the process's home folder, login keyring and defaults are the computer's; the previous ones come back
// after.
class InUse {
public:
    explicit InUse(Computer& computer)
        : m_opener(Keychain::setLoginOpener(
            [k = computer.keyring](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return k; }))
        , m_lookup(setUserDatabaseHomeLookup([home = computer.home.path()] { return std::optional<QString>(home); }))
        , m_defaults(Defaults::standard())
    {
        const QString home = computer.home.path();
        for (const auto& [name, value] : {std::pair<const char*, QString>{"HOME", home},
                                          {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
                                          {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
                                          {"XDG_STATE_HOME", home + QStringLiteral("/.local/state")}}) {
            m_saved.push_back({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(value));
            QDir().mkpath(value);
        }
        QDir().mkpath(home + QStringLiteral("/.orvane"));
        QFile::setPermissions(home + QStringLiteral("/.orvane"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Defaults::setStandard(computer.defaults);
    }
    ~InUse()
    {
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
        Defaults::setStandard(m_defaults);
        Keychain::setLoginOpener(std::move(m_opener));
        setUserDatabaseHomeLookup(std::move(m_lookup));
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    Keychain::LoginOpener m_opener;
    UserDatabaseHomeLookup m_lookup;
    std::shared_ptr<Defaults> m_defaults;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

// The device id a mandate was signed under.
QString signer(const SignedPurchaseMandate& mandate)
{
    return QJsonDocument::fromJson(mandate.signedPayload.toUtf8())
        .object()
        .value(QStringLiteral("device_id"))
        .toString();
}

// How many purchase-key items a keyring holds.
qsizetype purchaseKeyItems(const InMemoryKeychain& keyring)
{
    return std::ranges::count_if(keyring.items(), [](const InMemoryKeychain::Item& item) {
        return item.service == QLatin1String(PurchaseSigningKey::service);
    });
}

// The road's own home, keyring and client are the first computer; `second` signs in to the same account on its own.
class SignedAsShownTwoComputers : public testing::ChargerBlockRoad {
protected:
    Computer second;
    // Every run message the purchase showed, in order.
    QStringList said;

    void SetUp() override
    {
        ChargerBlockRoad::SetUp();
        InUse inUse(second);
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
        const std::optional<QString> user = currentSessionAccount();
        ASSERT_TRUE(user);
        second.defaults->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + *user, kSeededDevice);
        second.client = std::make_unique<EngineClient>(
            proxy->baseURL(), false, false, engine::test::isolatedEnvironment([this] { return second.defaults; }));
        second.client->setPrepareTracker(&tracker);
        ASSERT_TRUE(engine::test::connectToEngine(*second.client, engine));
    }

    void TearDown() override
    {
        ChargerBlockRoad::TearDown();
        second.client.reset();
    }

    // The charger bought on the computer in use: opened, "Buy with Link" pressed (the account's first purchase saves
    // its address on the way), signed, approved in Link and queued for the agent.
    void buyTheCharger()
    {
        openCharger();
        said.clear();
        PurchaseBlockModel& block = purchase->block();
        QObject::connect(&block, &PurchaseBlockModel::changed, view.get(), [this, &block] {
            if (const std::optional<QString> message = block.runMessage();
                message && (said.isEmpty() || said.last() != *message))
                said.append(*message);
        });
        pressBuy();
        ASSERT_TRUE(waitUntil(
            [&] {
                return block.purchaseSetup().has_value() || (block.lastConfirmResponse() && !block.isConfirmingOrder());
            },
            std::chrono::seconds(60)))
            << block.runMessage().value_or("").toStdString();
        if (block.purchaseSetup()) {
            ASSERT_NO_FATAL_FAILURE(buyThroughSetUp());
        }
        ASSERT_TRUE(block.lastConfirmResponse()) << block.runMessage().value_or("").toStdString();
        EXPECT_EQ(block.lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"))
            << block.runMessage().value_or("").toStdString();
        EXPECT_FALSE(said.contains(kNotAvailable));
    }

    // The same on the second computer: its home, keyring, defaults and client in place of the first's meanwhile.
    void buyTheChargerOnTheSecond()
    {
        InUse inUse(second);
        std::swap(client, second.client);
        buyTheCharger();
        view.reset();
        surface.reset();
        std::swap(client, second.client);
    }
};

TEST_F(SignedAsShownTwoComputers, EachBuysThroughLinkOneAfterTheOtherTwiceWithItsOwnKey)
{
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            SCOPED_TRACE("the first computer");
            ASSERT_NO_FATAL_FAILURE(buyTheCharger());
        }
        {
            SCOPED_TRACE("the second computer");
            ASSERT_NO_FATAL_FAILURE(buyTheChargerOnTheSecond());
        }
    }
    // One key registered by each computer and each purchase signed by its own computer's key.
    EXPECT_EQ(proxy->count("POST", "/commerce/device-keys"), 2);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_NE(signer(sent[0]), signer(sent[1]));
    EXPECT_EQ(signer(sent[2]), signer(sent[0]));
    EXPECT_EQ(signer(sent[3]), signer(sent[1]));
    EXPECT_EQ(purchaseKeyItems(*login.keychain), 1);
    EXPECT_EQ(purchaseKeyItems(*second.keyring), 1);
}

TEST_F(SignedAsShownTwoComputers, AKeyNoLongerTakenIsReplacedOnceByTheNextPressWhichReachesTheOrder)
{
    ASSERT_NO_FATAL_FAILURE(buyTheCharger());
    ASSERT_EQ(sent.size(), 1);
    const QString retired = signer(sent.first());

    // The second computer registers its key as the one that replaces the first's, and the server retires it.
    {
        InUse inUse(second);
        const std::optional<PurchaseSigningKey> key = second.client->purchaseSigningKey();
        ASSERT_TRUE(key);
        const auto registration = key->enroll();
        ASSERT_TRUE(registration) << registration.error().name().toStdString();
        QJsonObject body = EngineClient::deviceKeyBody(*registration);
        body.insert(QStringLiteral("replaces_device_ids"), QJsonArray{retired});
        std::optional<RequestOutcome<QMap<QString, QString>>> reply;
        second.client->request<QMap<QString, QString>>(
            QStringLiteral("POST"), QStringLiteral("/commerce/device-keys"), body, RequestTimeout::s10, true, {},
            [&reply](RequestOutcome<QMap<QString, QString>> outcome) { reply = std::move(outcome); });
        ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }, std::chrono::seconds(15)));
        ASSERT_TRUE(reply->has_value());
    }
    const qsizetype registrations = proxy->count("POST", "/commerce/device-keys");

    // The next press here: refused for the retired key, the key is replaced once, saying so, and the same purchase goes
    // through to Link and the agent.
    ASSERT_NO_FATAL_FAILURE(buyTheCharger());
    EXPECT_EQ(said.count(kRenewing), 1) << said.join(u'\n').toStdString();
    EXPECT_EQ(proxy->count("POST", "/commerce/device-keys"), registrations + 1);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(signer(sent[1]), retired);
    EXPECT_NE(signer(sent[2]), retired);
    EXPECT_EQ(purchaseKeyItems(*login.keychain), 1);

    // The new key is this computer's from now on: the next press signs with it at once.
    ASSERT_NO_FATAL_FAILURE(buyTheCharger());
    EXPECT_FALSE(said.contains(kRenewing));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(signer(sent[3]), signer(sent[2]));
}

} // namespace two_computers
} // namespace orvane
