/*
 * Renders account widgets to pixmaps in chosen states and saves them under fixed names in light
 * and dark. saveSignOutScreens builds a signed-in client and a refused one on one shared bus, then
 * hands them to footerColumn and deleteSheet. Those two replace the widgets' outside calls with
 * lambdas, drive each flow to the wanted state, run the event loop and grab the result. The alerts
 * need no client and are rendered directly from their texts. A QApplication must exist before any
 * of this runs, and the failure counts are summed for the caller.
 */
#pragma once

// The account footer, the sign-out alerts and the account deletion sheet, light and dark.

#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "session/AuthSessionStore.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsAccountFooter.h"
#include "settings/SettingsSignOut.h"
#include "uikit/OVPalette.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <expected>
#include <memory>
#include <vector>

namespace orvane::account_screens {

// The sidebar's ground under the footers.
class SidebarGround final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is asked for at each paint and not stored, so the ground follows whatever the
        // palette returns at that moment.
        QPainter p(this);
        p.fillRect(rect(), OVPalette::paper().color());
    }
};

// A signed-in session for Pia, read by a client that stays passive and touches nothing outside it.
inline std::unique_ptr<EngineClient> signedInClient(NotificationBus& bus)
{
    // The expiry is counted from the moment of the call, one hour ahead, so the session does not
    // go stale as a fixed date would.
    const QJsonObject claims{{"sub", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                             {"email", "pia.rossi@example.com"},
                             {"exp", QDateTime::currentSecsSinceEpoch() + 3600}};
    // A JWT is three parts joined by dots, and its middle part is the claims as base64url without
    // padding. Plain base64 could put '+', '/' or '=' into the token, which that format does not
    // allow.
    const QString token = QStringLiteral("e30.")
                          + QString::fromLatin1(
                              QJsonDocument(claims)
                                  .toJson(QJsonDocument::Compact)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                          + QStringLiteral(".c2ln");
    // The live environment is the starting point, and a field that is not replaced below keeps its
    // live value. A new field that reaches outside the process therefore needs its own override
    // here.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.hooks = {};
    // The store is made once, when the lambda is created, and each call returns that captured
    // value. Calling inMemory() in the body would make a new one each time.
    env.defaults = [defaults = Defaults::inMemory()] { return defaults; };
    // Only the address is kept, so the caller's bus has to outlive the client.
    env.notifications = &bus;
    env.bundleIdentifier = [] { return std::optional<QString>(); };
    // The token is captured by value because the lambda is still needed after this function has
    // returned.
    env.loadSession = [token] {
        return std::optional<AuthSessionSnapshot>(
            AuthSessionSnapshot{token, QStringLiteral("refresh"), QStringLiteral("local"), QStringLiteral("1")});
    };
    auto client = std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, true, env);
    client->loadAuthState();
    return client;
}

// Neighbours that answer at once: no Link step ("graph"), a revocation that holds or succeeds, and a
// local sign-out that fails when asked to.
inline SettingsSignOut::Deps footerDeps(bool revocationAnswers, bool localFails)
{
    SettingsSignOut::Deps deps;
    deps.environmentName = [] { return QStringLiteral("graph"); };
    deps.configDirectory = [] { return QString(); };
    deps.signedInAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    deps.signOut = [](EngineClient&, const std::optional<QString>&, SettingsSignOut::Completion) {};
    // When `revocationAnswers` is false, `done` is dropped without being called, which holds the
    // flow at the revocation step. When it is true, `done` runs before this call returns, with no
    // turn of the event loop between.
    deps.signOutOnServer = [revocationAnswers](EngineClient&, std::function<void(bool)> done) {
        if (revocationAnswers)
            done(true);
    };
    deps.signOutLocally = [localFails](EngineClient&, AppActions*, const std::optional<QString>&,
                                       SettingsAccountActions::SignOutCompletion done) {
        if (localFails)
            done(std::unexpected(
                SettingsAccountActions::SignOutError(SettingsAccountActions::DeleteError::loginCodeCleanupFailed)));
        else
            done({});
    };
    deps.runLinkWalletCommand = [](const QString&, const std::optional<QString>&, SettingsSignOut::Completion) {};
    deps.setAccountTeardownInProgress = [](bool) {};
    deps.showOnboarding = [] {};
    deps.fullName = [] { return QStringLiteral("Pia Rossi"); };
    deps.loginName = [] { return QStringLiteral("pia"); };
    return deps;
}

// Footers as wide as the sidebar's: signed in, signed out, signing out, after a failed local sign-out, and signed
// out by the servers (`refused`, when given).
inline QPixmap footerColumn(EngineClient& signedIn, EngineClient& signedOut, EngineClient* refused = nullptr)
{
    // The column lives on the stack and the footers are its children, so they go with it when the
    // function returns. Only the grabbed pixmap leaves.
    SidebarGround column;
    column.setFixedWidth(190);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->setSpacing(12);
    const auto add = [&](EngineClient& engine, bool revocationAnswers, bool localFails, bool start) {
        // Each footer gets a flow of its own, so starting one leaves the others as they are, even
        // where they share an engine.
        auto* flow = new SettingsSignOut(engine, nullptr, footerDeps(revocationAnswers, localFails), &column, &column);
        layout->addWidget(new SettingsAccountFooter(*flow, &column));
        if (start)
            flow->beginSignOut();
    };
    add(signedIn, false, false, false);
    add(signedOut, false, false, false);
    // Started with a revocation that is never answered, so this footer stays at signing out.
    add(signedIn, false, false, true);
    // Here the revocation answers true, the flow can go on to the local sign-out, and that one
    // reports loginCodeCleanupFailed.
    add(signedIn, true, true, true);
    if (refused)
        add(*refused, false, false, false);
    column.show();
    // One turn can queue work for the next, such as a relayout after a text change, so several are
    // run before measuring.
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    // The width is fixed, so this settles the height once the footers show their final texts.
    column.adjustSize();
    QApplication::processEvents();
    return column.grab();
}

using SheetStep = std::function<void(DeleteAccountSheet&, std::vector<DeleteAccountSheet::DeleteCompletion>&)>;

inline QPixmap deleteSheet(EngineClient& engine, const SheetStep& step)
{
    // Declared before the sheet and so destroyed after it: the lambdas below hold this vector by
    // reference for as long as the sheet can call them.
    std::vector<DeleteAccountSheet::DeleteCompletion> completions;
    DeleteAccountSheet::Deps deps;
    deps.environmentName = [] { return QStringLiteral("prod"); };
    deps.signedInAccount = [] { return std::optional<QString>(QStringLiteral("user-1")); };
    // The completion is stored and not called, so the sheet keeps waiting until the step answers
    // it with a result of its choice.
    deps.deleteAccount = [&](EngineClient&, AppActions*, bool, DeleteAccountSheet::DeleteCompletion done) {
        completions.push_back(std::move(done));
    };
    deps.disconnectLinkAndDeleteAccount = [&](EngineClient&, AppActions*, const std::optional<QString>&,
                                              DeleteAccountSheet::DeleteCompletion done) {
        completions.push_back(std::move(done));
    };
    DeleteAccountSheet sheet(engine, nullptr, deps);
    // Set before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    sheet.setWindowModality(Qt::NonModal);
    sheet.show();
    QApplication::processEvents();
    // An empty step leaves the sheet as it first opens, which is what the waiting entry uses.
    if (step)
        step(sheet, completions);
    // The sheet fits its height to what it shows.
    for (int turn = 0; turn < 4; ++turn)
        QApplication::processEvents();
    return sheet.grab();
}

// Steps read completions.back() straight after this call, so they rely on startDeletion() having
// reached a delete hook by the time it returns. On an empty vector back() is undefined.
inline void typeAndDelete(DeleteAccountSheet& sheet)
{
    sheet.field()->setText(QStringLiteral("DELETE"));
    sheet.startDeletion();
}

inline int saveSignOutScreens(const QString& out, EngineClient& signedOut)
{
    using Actions = SettingsAccountActions;
    using Outcome = Actions::DeleteAccountOutcome;
    // Declared before both clients, so it is destroyed after them.
    NotificationBus bus;
    const std::unique_ptr<EngineClient> signedIn = signedInClient(bus);
    // Signed out by the servers: no session, and the store's note says why.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.hooks = {};
    env.defaults = [defaults = Defaults::inMemory()] { return defaults; };
    env.notifications = &bus;
    env.bundleIdentifier = [] { return std::optional<QString>(); };
    env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    // Besides the missing session, this value is what marks the client as refused.
    env.sessionEnd = [] { return SessionEnd::refused; };
    const auto refused = std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, true, env);
    refused->loadAuthState();
    int failures = 0;
    // The drawing is passed as a function, so nothing is rendered until saveInAppearances calls
    // it.
    failures += saveInAppearances(out, QStringLiteral("account-footer"), lightAndDarkAppearances(),
                                  [&] { return footerColumn(*signedIn, signedOut, refused.get()); });
    failures += saveInAppearances(out, QStringLiteral("sign-out-confirmation"), lightAndDarkAppearances(),
                                  [] { return renderAlert(SettingsSignOut::confirmationAlert()); });
    failures += saveInAppearances(out, QStringLiteral("sign-out-review"), lightAndDarkAppearances(), [] {
        const QString error = Actions::DeleteError(Actions::DeleteError::linkRevocationFailed).description();
        return renderAlert(SettingsSignOut::reviewAlert(error + QString::fromUtf8(SettingsSignOut::kReviewAdvice),
                                                        SettingsSignOut::ReviewFirst::tryAgain));
    });
    failures += saveInAppearances(out, QStringLiteral("sign-out-review-marker"), lightAndDarkAppearances(), [] {
        return renderAlert(SettingsSignOut::reviewAlert(QString::fromUtf8(SettingsSignOut::kMarkerFound)
                                                            + QString::fromUtf8(SettingsSignOut::kReviewAdvice),
                                                        SettingsSignOut::ReviewFirst::removedInLink));
    });
    failures += saveInAppearances(out, QStringLiteral("sign-out-review-session-ended"), lightAndDarkAppearances(), [] {
        return renderAlert(SettingsSignOut::reviewAlert(QString::fromUtf8(SettingsSignOut::kSessionEnded)
                                                            + QString::fromUtf8(SettingsSignOut::kReviewAdvice),
                                                        SettingsSignOut::ReviewFirst::none));
    });
    failures += saveInAppearances(out, QStringLiteral("sign-out-confirmation-link-chrome"), lightAndDarkAppearances(),
                                  [] {
                                      return renderAlert(SettingsSignOut::confirmationAlert(
                                          QString::fromUtf8(SettingsSignOut::kConfirmMessage)
                                          + SettingsSignOut::turnsOffSentence(true, true, false)));
                                  });

    AccountLocalWipe::Result kept;
    kept.retryScheduled = true;
    // These paths are sample text for the sheet to show; nothing here creates or opens them.
    kept.remaining = {QStringLiteral("/home/pia/.orvane/graph_relationships.cache.json"),
                      QStringLiteral("/home/pia/.local/share/Orvane/owners/0f8fad5b")};
    // Each entry pairs an output name with the step that brings a new sheet to that state. For
    // example, "delete-sheet-failed" starts a deletion, then answers it with serverRefused.
    const struct {
        const char* name;
        SheetStep step;
    } sheets[] = {
        {"delete-sheet-waiting", {}},
        {"delete-sheet-deleting", [](DeleteAccountSheet& sheet, auto&) { typeAndDelete(sheet); }},
        {"delete-sheet-failed",
         [](DeleteAccountSheet& sheet, auto& completions) {
             typeAndDelete(sheet);
             // The last stored completion belongs to the deletion just started, and
             // std::unexpected makes its result the error side.
             completions.back()(std::unexpected(Actions::DeleteError(Actions::DeleteError::serverRefused)));
         }},
        {"delete-sheet-erasing",
         [](DeleteAccountSheet& sheet, auto& completions) {
             typeAndDelete(sheet);
             completions.back()(Outcome{Outcome::ErasingOnServer{true}});
         }},
        {"delete-sheet-files-kept",
         [kept](DeleteAccountSheet& sheet, auto& completions) {
             typeAndDelete(sheet);
             // `kept` was captured by value, so the step carries its own copy of the leftover
             // paths.
             completions.back()(Outcome{Outcome::LocalCopyIncomplete{false, kept, true, false}});
         }},
    };
    for (const auto& entry : sheets) {
        // Every rendering calls deleteSheet again, which makes a new sheet and an empty completion
        // list, so no state carries over between entries. The signed-in client is shared by them
        // all.
        failures += saveInAppearances(out, QString::fromLatin1(entry.name), lightAndDarkAppearances(),
                                      [&] { return deleteSheet(*signedIn, entry.step); });
    }
    return failures;
}

} // namespace orvane::account_screens
