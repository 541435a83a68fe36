#pragma once

// The shopping agent section over fakes: a signed-in client on a fake network (for the engine's own outreach state and
// actions), the page state, and section dependencies that write down every set-up and engine call and leave their
// replies to the test.

#include "sources/ShoppingAgentSection.h"

#include "account/AuthManager.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/HookedClientFixture.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"

#include "DrainKeychainQueue.h"
#include "FakeMessagesAutomation.h"
#include "FakePipeline.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace orvane::testing {

using SectionDeps = ShoppingAgentSectionModel::Deps;
using SetupReply = ShoppingAgentSectionModel::SetupReply;
using EnrollReply = ShoppingAgentSectionModel::EnrollReply;

// The signed-in user with capitals, as some accounts have it; keys use it lower-cased.
inline const QString kSectionUser = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
inline const QString kSectionUserLower = kSectionUser.toLower();

// One call to the relay file: user, switch, device id.
struct RelaySync {
    QString userID;
    bool enabled = false;
    std::optional<QString> deviceID;
    bool operator==(const RelaySync&) const = default;
};

class ShoppingAgentSectionRig : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    QTemporaryDir bin;
    QTemporaryDir relayFolder;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<SourceSettingsStore> switches;
    std::unique_ptr<SourcesTabState> state;
    // The phone the login codes come through, and the service that asks for it at every look.
    std::shared_ptr<FakeMessagesAutomation> phone = std::make_shared<FakeMessagesAutomation>();
    std::unique_ptr<PurchaseLinkDelivery::Service> links;

    // What the fakes answer.
    std::optional<QString> userID = kSectionUser;
    std::optional<QString> executable;
    std::optional<QString> hostStateUser;
    bool teardownSucceeds = true;
    bool loginCodesRewritten = true;
    std::optional<PurchaseKeyEnrollment> enrollment;
    // The relay file's state for the user; a stuck file keeps it whatever is written.
    bool relayFile = false;
    bool relayFileStuck = false;

    // What the fakes were asked, in order.
    QStringList calls;
    QList<SetupReply> setupReplies;
    QList<EnrollReply> enrollReplies;
    QList<DeviceKeyEnrollmentResult> registrations;
    QStringList enrolledFor;
    QList<std::pair<QString, bool>> loginCodeWrites;
    QList<RelaySync> relaySyncs;
    QList<std::function<void(bool)>> statusReplies;
    QList<OutreachSectionModel::SettingsReply> areaLoads;
    QList<std::pair<QString, OutreachSectionModel::SaveReply>> areaSaves;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        net = std::make_unique<FakePipeline>(*client);
        auth = std::make_unique<AuthManager>([](auto) {});
        switches = std::make_unique<SourceSettingsStore>([](auto) {}, [](auto, auto) {}, [] {});
        state = std::make_unique<SourcesTabState>(*client, *auth, *switches, SourcesTabState::Initial{});
        PurchaseLinkDelivery::Service::Deps linkDeps = PurchaseLinkDelivery::Service::Deps::live();
        linkDeps.defaults = [this] { return home.defaults(); };
        linkDeps.messages = [this] { return phone; };
        linkDeps.textingFresh = std::chrono::milliseconds(0);
        links = std::make_unique<PurchaseLinkDelivery::Service>(std::move(linkDeps));
        ASSERT_TRUE(phoneSettles());
        // The application and its Chrome helper, side by side.
        executable = bin.filePath(QStringLiteral("Orvane"));
        for (const QString& name : {QStringLiteral("Orvane"), QStringLiteral("orvane-nm-host")}) {
            QFile file(bin.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
    }

    void TearDown() override
    {
        state.reset();
        links.reset();
        HookedClientFixture::TearDown();
    }

    // Asks until the service's answer is whether `phone` is in reach.
    bool phoneSettles()
    {
        return waitUntil([this] { return links->textingAvailable() == phone->reachable; });
    }

    SectionDeps deps()
    {
        SectionDeps d;
        d.setup = ShoppingAgentSetup::Dependencies::live();
        d.setup.signedInUserID = [this] { return userID; };
        d.setup.defaults = [this] { return home.defaults(); };
        d.setup.executablePath = [this] { return executable; };
        d.setup.configDirectory = [this] { return relayFolder.path(); };
        d.enrollPurchaseDeviceKey = [this](EnrollReply reply) {
            calls << QStringLiteral("enroll");
            enrollReplies.append(std::move(reply));
        };
        d.didEnroll = [this](const DeviceKeyEnrollmentResult& registered, const QString& user, const QString& hostPath,
                             SetupReply reply) {
            calls << QStringLiteral("didEnroll");
            registrations.append(registered);
            enrolledFor << user << hostPath;
            setupReplies.append(std::move(reply));
        };
        d.teardown = [this] {
            calls << QStringLiteral("teardown");
            return teardownSucceeds;
        };
        d.currentState = [this] {
            calls << QStringLiteral("currentState");
            return hostStateUser;
        };
        d.setLoginCodes = [this](const QString& user, bool enabled) {
            calls << QStringLiteral("setLoginCodes");
            loginCodeWrites.append({user, enabled});
            return loginCodesRewritten;
        };
        d.storedEnrollment = [this](const QString&) { return enrollment; };
        d.syncRelay = [this](const QString& user, bool enabled, const std::optional<QString>& deviceID,
                             const QString& folder) {
            calls << QStringLiteral("syncRelay");
            EXPECT_EQ(folder, relayFolder.path());
            relaySyncs.append({user, enabled, deviceID});
            if (!relayFileStuck)
                relayFile = enabled && deviceID.has_value();
            return relayFile;
        };
        d.fetchStatus = [this](std::function<void(bool)> reply) {
            calls << QStringLiteral("status");
            statusReplies.append(std::move(reply));
        };
        d.fetchOutreach = [this] { calls << QStringLiteral("outreach"); };
        d.outreach.loadSettings = [this](OutreachSectionModel::SettingsReply reply) {
            calls << QStringLiteral("area");
            areaLoads.append(std::move(reply));
        };
        d.outreach.saveRegion = [this](const QString& region, OutreachSectionModel::SaveReply reply) {
            calls << QStringLiteral("saveArea");
            areaSaves.append({region, std::move(reply)});
        };
        d.outreach.clock = clock;
        d.texting = links.get();
        return d;
    }

    const SourcesTabFields& fields() const { return state->fields(); }
    std::shared_ptr<Defaults> defaults() const { return home.defaults(); }
    static QString agentKey() { return QStringLiteral("shoppingAgentEnabled:") + kSectionUserLower; }
    static QString relayKey() { return QStringLiteral("otpRelayEnabled:") + kSectionUserLower; }
    QStringList takeCalls() { return std::exchange(calls, {}); }

    // A purchase-key enrollment whose device id has capitals in no form Qt prints.
    static PurchaseKeyEnrollment enrollmentWithDevice(const QString& deviceID)
    {
        PurchaseKeyEnrollment e;
        e.userID = QUuid::fromString(kSectionUserLower);
        e.deviceID = QUuid::fromString(deviceID);
        return e;
    }
};

// A section in a shown window of the page's width; its redraws run before each check.
struct ShownSection {
    QWidget window;
    ShoppingAgentSection* section = nullptr;

    ShownSection(SourcesTabState& state, SectionDeps deps)
    {
        auto* column = new QVBoxLayout(&window);
        section = new ShoppingAgentSection(state, std::move(deps));
        column->addWidget(section);
        column->addStretch(1);
        window.resize(520, 900);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    static void settle()
    {
        drainKeychainQueue();
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
    }

    // A click at the control's place in the window, hit-tested as a user's.
    void click(QWidget* control)
    {
        settle();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control->mapTo(&window, control->rect().center()));
        settle();
    }
};

} // namespace orvane::testing
