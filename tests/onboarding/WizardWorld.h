#pragma once

// The setup wizard's neighbours, faked: the engine's sign-in state from a session the test sets, an account
// manager whose status the test applies, permissions with a scripted Full Disk Access probe that record
// polling, the settings page and the relaunch, a mobile model whose card reads the test answers, a store whose
// refresh the test completes, and in-memory settings.

#include "account/AuthManager.h"
#include "account/MobileVerification.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "onboarding/SetupWizardModel.h"
#include "platform/FullDiskAccess.h"
#include "platform/gui/PermissionsManager.h"
#include "session/AuthSessionStore.h"
#include "settings/SuggestionTexts.h"
#include "sources/SourceSettingsStore.h"

#include "FakeClock.h"
#include "FakeLocalSourceApps.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "engine/SourceSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace orvane::testing {

// Answers the queued script first, one answer per probe, then `granted`.
class ScriptedDiskAccess final : public FullDiskAccess {
public:
    bool isGranted(const QString& home) override
    {
        homes << home;
        return script.isEmpty() ? granted : script.takeFirst();
    }
    int probes() const { return int(homes.size()); }
    bool isGated() const override { return gated; }

    bool granted = false;
    bool gated = true;
    QList<bool> script;
    QStringList homes;
};

// Reads complete only when the test answers them; saves wait in `puts` for the test to answer.
class HandStore final : public SourceSettingsStore {
public:
    struct Put {
        Switches sources;
        Completion done;
    };

    HandStore()
        : SourceSettingsStore({}, [this](const Switches& sources, Completion done) {
            puts.append({sources, std::move(done)});
        })
    {
    }
    std::optional<SourceSettings> settings() const override { return stored; }
    void refresh(Continuation continuation) override { refreshes.append(std::move(continuation)); }
    void answer(const std::optional<SourceSettings>& reply)
    {
        stored = reply;
        for (const Continuation& waiting : std::exchange(refreshes, {})) {
            if (waiting)
                waiting(reply);
        }
    }

    // Answers the oldest save: the saved settings, or none for a failed PUT.
    void answerPut(bool ok)
    {
        const Put put = puts.takeFirst();
        if (ok)
            stored = SourceSettings{true, put.sources};
        put.done(ok ? std::optional(SourceSettings{true, put.sources}) : std::nullopt);
    }

    std::optional<SourceSettings> stored;
    QList<Continuation> refreshes;
    QList<Put> puts;
};

// The e-mail sign-in client's rules with replies the test gives by hand: every request becomes the current
// attempt, a cancel ends it, and a reply to a request that is no longer current reaches no one.
class HandEmailClient {
public:
    struct Request {
        int attempt = 0;
        QString email;
        std::optional<QString> code; // verify only
        EmailCodeSignInClient::Completion done;
    };

    void send(const QString& email, EmailCodeSignInClient::Completion done)
    {
        requests.append({begin(), email, std::nullopt, std::move(done)});
    }
    void verify(const QString& email, const QString& code, EmailCodeSignInClient::Completion done)
    {
        requests.append({begin(), email, code, std::move(done)});
    }
    void cancel()
    {
        current.reset();
        ++cancels;
    }
    // Answers the oldest request: success with no message, else a failure carrying `failure`.
    void reply(std::optional<QString> failure = std::nullopt)
    {
        const Request request = requests.takeFirst();
        if (current != request.attempt)
            return;
        if (request.code && !failure)
            current.reset(); // a verified code ends the attempt, as the live client does
        if (failure)
            request.done(std::unexpected(*failure));
        else
            request.done({});
    }

    std::optional<int> current;
    QList<Request> requests;
    int cancels = 0;

private:
    int begin()
    {
        current = ++m_last;
        return *current;
    }
    int m_last = 0;
};

inline SourceSettings recordedSettings(bool recorded)
{
    return SourceSettings{recorded, {{QStringLiteral("imessage"), true}}};
}

struct WizardWorld {
    static inline const QString kHome = QStringLiteral("/home/ada");
    static inline const QString kEmail = QStringLiteral("Ada@Example.com");

    TempHome home;
    // A system with every source's app, unless a test says otherwise.
    FakeLocalSourceApps::Installed apps;
    NotificationBus bus;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::optional<AuthSessionSnapshot> session;
    // Why no session is stored, as the session store would say.
    SessionEnd ended = SessionEnd::signedOut;
    std::unique_ptr<EngineClient> engine;
    // Status reads fail at once unless `holdStatus`: then they wait in `statusReads` for `answerStatus`.
    bool holdStatus = false;
    QList<std::function<void(std::optional<QJsonObject>)>> statusReads;
    int statusFetches = 0;
    AuthManager auth{[this](std::function<void(std::optional<QJsonObject>)> reply) {
        ++statusFetches;
        if (holdStatus)
            statusReads.append(std::move(reply));
        else
            reply(std::nullopt);
    }};
    // Files that exist, by full path.
    QSet<QString> files;
    // The finish's calls outside the model, in order.
    QStringList trace;
    bool hasDelegate = true;
    int handoffs = 0;
    HandStore store;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<ScriptedDiskAccess> disk = std::make_shared<ScriptedDiskAccess>();
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> account = QStringLiteral("user-1");
    HandEmailClient email;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QList<MobileVerification::CardCompletion> cardReads;
    QList<SuggestionTexts::Completion> consentReads;
    int settingsOpened = 0;
    int relaunches = 0;
    bool waiterStarts = true;
    // None: the permissions have no notification centre to ask.
    std::optional<QString> bundleIdentifier;
    // The phone calls answer at once (a code sent, a code accepted); otherwise they never answer.
    bool phoneAnswers = false;
    // Where the local engine leaves its codes; none: the API is not the local engine.
    std::optional<QString> localCodeFile;
    int emailCancels = 0;
    int completions = 0;

    WizardWorld()
    {
        EngineClientEnvironment env = EngineClientEnvironment::live();
        env.hooks = {};
        env.notifications = &bus;
        env.defaults = [d = defaults] { return d; };
        env.loadSession = [this] { return session; };
        env.sessionEnd = [this] { return ended; };
        engine = std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, true, env);
    }

    void signIn(const QString& email = kEmail)
    {
        const QString token = JwtBuilder().sub(account.value_or(QString())).email(email).exp(4000000000).token();
        session = AuthSessionSnapshot{token, QStringLiteral("refresh"), QStringLiteral("local-1"), QStringLiteral("1")};
    }

    PermissionsManager::Dependencies permissionDeps()
    {
        PermissionsManager::Dependencies d;
        d.scheduler = scheduler;
        d.home = [] { return kHome; };
        d.fullDiskAccess = [this] { return disk; };
        d.notifications = [this] { return notifications; };
        d.bundleIdentifier = [this] { return bundleIdentifier; };
        d.bundlePath = [] { return QStringLiteral("/opt/Nembry.app"); };
        d.currentPid = [] { return pid_t(4242); };
        d.startWaiter = [this](pid_t, const QString&) {
            ++relaunches;
            return waiterStarts;
        };
        d.terminateApplication = [] {};
        d.openFullDiskAccessSettings = [this] { ++settingsOpened; };
        return d;
    }

    SetupWizardModel::Deps deps()
    {
        SetupWizardModel::Deps d;
        d.engine = engine.get();
        d.auth = &auth;
        d.permissions = std::make_unique<PermissionsManager>(permissionDeps());
        d.currentUserID = [this] { return account; };
        d.mobile = std::make_unique<MobileVerification>(
            d.currentUserID, [this](MobileVerification::CardCompletion done) { cardReads.append(std::move(done)); },
            [this](const QString& phone, MobileVerification::PhoneCompletion done) {
                if (phoneAnswers)
                    done(phone);
            },
            [this](const QString& phone, const QString&, MobileVerification::PhoneCompletion done) {
                if (phoneAnswers)
                    done(phone);
            });
        d.suggestionTexts = std::make_unique<SuggestionTexts>(
            QStringLiteral("setup"), d.currentUserID,
            [this](SuggestionTexts::Completion done) { consentReads.append(std::move(done)); },
            [](bool, const QString&, SuggestionTexts::Completion) {});
        d.cancelEmailClientAttempt = [this] {
            ++emailCancels;
            email.cancel();
        };
        d.sendEmailCode = [this](const QString& to, EmailCodeSignInClient::Completion done) {
            email.send(to, std::move(done));
        };
        d.verifyEmailCode = [this](const QString& to, const QString& code, EmailCodeSignInClient::Completion done) {
            email.verify(to, code, std::move(done));
        };
        d.clock = clock;
        d.sourceStore = &store;
        d.defaults = defaults;
        d.home = [] { return kHome; };
        d.fileExists = [this](const QString& path) { return files.contains(path); };
        d.startGmailHandoff = [this] { ++handoffs; };
        d.appDelegate = [this]() -> std::optional<SetupWizardModel::AppDelegateHooks> {
            if (!hasDelegate)
                return std::nullopt;
            return SetupWizardModel::AppDelegateHooks{[this] { trace << QStringLiteral("syncLaunchAtLogin"); },
                                                      [this] { trace << QStringLiteral("showGraph"); }};
        };
        d.syncDiscoveryConsent = [this] { trace << QStringLiteral("syncDiscoveryConsent"); };
        d.localCodeFile = [this] { return localCodeFile; };
        return d;
    }

    std::unique_ptr<SetupWizardModel> makeModel() { return makeModel(deps()); }
    std::unique_ptr<SetupWizardModel> makeModel(SetupWizardModel::Deps d)
    {
        return std::make_unique<SetupWizardModel>(std::move(d), [this] {
            ++completions;
            const qint64 saved = defaults->integerValue(QString::fromLatin1(SetupWizardModel::kSavedStepKey))
                                     .value_or(-1);
            trace << QStringLiteral("onComplete savedStep=%1").arg(saved);
        });
    }

    // Answers the oldest status read with Gmail connectable and `accounts` ({address, sync on}), or fails it.
    void answerStatus(bool ok, const QList<std::pair<QString, bool>>& accounts = {}, bool connectAvailable = true)
    {
        const auto reply = statusReads.takeFirst();
        if (!ok) {
            reply(std::nullopt);
            return;
        }
        QJsonArray list;
        for (const auto& [address, sync] : accounts)
            list.append(QJsonObject{{"email", address}, {"connected", true}, {"sync_enabled", sync}});
        reply(QJsonObject{{"gmail", QJsonObject{{"connect_available", connectAvailable}, {"accounts", list}}}});
    }

    // Answers the oldest card read: a phone verified or not, or no card at all.
    void answerCard(std::optional<bool> verifiedPhone)
    {
        if (cardReads.isEmpty())
            return;
        const MobileVerification::CardCompletion done = cardReads.takeFirst();
        if (!verifiedPhone) {
            done(std::nullopt);
            return;
        }
        ContactCard card;
        card.phone = ContactCardPhone{QStringLiteral("+14155550123"), *verifiedPhone, std::nullopt};
        done(card);
    }

    // Loads the model's number and answers with a verified one.
    void verify(SetupWizardModel& model)
    {
        model.mobile().load();
        answerCard(true);
    }

    void save(int step, int version)
    {
        defaults->setInteger(QString::fromLatin1(SetupWizardModel::kSavedStepKey), step);
        defaults->setInteger(QString::fromLatin1(SetupWizardModel::kSavedStepVersionKey), version);
    }
};

} // namespace orvane::testing
