/*
 * Sets up what a request test needs: a temporary home for the session file, one local server that
 * plays both the API and the sign-in service, and a client pointed at it. A test writes a session
 * through the store, prepares replies at the server and starts a call, whose completions are
 * recorded in a Delivery for later checks. The free functions print outcomes in failed assertions
 * and pick a particular error out of them. The client is made in SetUp, so a derived fixture that
 * overrides it has to call this one before it uses the client.
 */
#pragma once

#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "CapturingLog.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QThread>

#include <ostream>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {

// GoogleTest finds PrintTo through the argument's namespace, so these overloads have to stay in
// the namespace of the error types.
inline void PrintTo(const EngineAPIError& e, std::ostream* os)
{
    *os << "EngineAPIError(" << static_cast<int>(e.kind) << ", \"" << e.description().toStdString() << "\", id "
        << (e.requestId ? e.requestId->toStdString() : "none") << ", raw \"" << e.raw.toStdString() << "\")";
}

template <class T>
void PrintTo(const RequestOutcome<T>& outcome, std::ostream* os)
{
    // Only a JSON object has its value printed. The choice is made at compile time because an
    // outcome of another type, such as RequestOutcome<void>, has nothing QJsonDocument could take.
    if (outcome) {
        if constexpr (std::is_same_v<T, QJsonObject>)
            *os << QJsonDocument(*outcome).toJson(QJsonDocument::Compact).toStdString();
        else
            *os << "success";
    } else {
        *os << description(outcome.error()).toStdString();
        if (const auto* e = std::get_if<EngineAPIError>(&outcome.error()))
            PrintTo(*e, os);
    }
}

} // namespace orvane

namespace orvane::testing {

// Tokens from accessToken() all carry this subject, so signing in again starts another session of
// the same account. A refresh reply with a different subject is refused.
inline constexpr const char* kSubject = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kTokenPath = "/auth/v1/token";

// The expiry counts from the real clock, not a fake one. `tag` adds a claim that sets a token
// apart from another with the same expiry.
inline QString accessToken(qint64 expiresInSeconds, const QString& tag = QString())
{
    JwtBuilder jwt;
    jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(QString::fromLatin1(kSubject))
        .exp(QDateTime::currentSecsSinceEpoch() + expiresInSeconds);
    if (!tag.isEmpty())
        jwt.claim(QStringLiteral("tag"), tag);
    return jwt.token();
}

// One call's completions, with where and when they ran.
template <class T>
struct Delivery {
    int count = 0;
    // Starts true and is combined with "and", so one completion on a wrong thread leaves it false
    // for good; `beforeReturn` works the other way round, with "or".
    bool onMainThread = true;
    bool beforeReturn = false;
    std::optional<RequestOutcome<T>> outcome;
};

// A home with a session file, a fake API and sign-in service in one server, and a client.
class PipelineFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the client ends before the server and the home it
    // works with.
    TempHome home;
    FakeHttpServer server;
    CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
    std::unique_ptr<EngineClient> client;
    struct Report {
        int status;
        QString path;
        std::optional<QString> requestID;
    };
    QList<Report> reports;

    void SetUp() override
    {
        client = std::make_unique<EngineClient>(server.baseURL());
        RequestPipelineSettings settings;
        // The same server answers refreshes, so a test can compare the order of token requests and
        // API requests in one list.
        settings.refresh.signInServiceURL = server.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon-key");
        settings.refresh.requestTimeout = std::chrono::seconds(5);
        settings.reportHTTPServerError = [this](int status, const QString& path, const std::optional<QString>& id) {
            reports.append({status, path, id});
        };
        client->setPipelineSettings(settings);
    }

    void setShortTimeout(RequestTimeout timeout, std::chrono::milliseconds value)
    {
        // Changes one entry in a copy of the current settings, which keeps the sign-in address and
        // the report hook from SetUp. The class's enum value is its index in the table.
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.timeouts.at(static_cast<std::size_t>(timeout)) = value;
        client->setPipelineSettings(settings);
    }

    AuthSessionStore store() const { return AuthSessionStore::standard(); }

    // The default of an hour lies well outside the 300-second window before expiry, so a plain
    // signIn() causes no refresh ahead of a call. A smaller value, such as 60, does.
    AuthSessionSnapshot signIn(qint64 expiresInSeconds = 3600, const QString& refresh = QStringLiteral("refresh-1"))
    {
        const auto current = loadSessionSnapshot();
        EXPECT_TRUE(store().saveSignIn(accessToken(expiresInSeconds), refresh, current));
        return *loadSessionSnapshot();
    }

    void signOut()
    {
        const auto current = loadSessionSnapshot();
        // The lock is held until this function returns, so it covers the clear.
        auto lock = store().lockSessionFile();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(store().clear(current));
    }

    // Starts a call and records its completions.
    std::shared_ptr<Delivery<QJsonObject>> start(const QString& method, const QString& path,
                                                 const std::optional<QJsonObject>& body = std::nullopt,
                                                 RequestTimeout timeout = RequestTimeout::s10, bool retry = true,
                                                 const QMap<QString, QString>& headers = {})
    {
        // The completion shares ownership of the record, so one that arrives after the test has
        // stopped waiting still writes to valid memory.
        auto delivery = std::make_shared<Delivery<QJsonObject>>();
        // Stays false until requestJSON has returned; a completion that finds it false ran inside
        // the call.
        auto returned = std::make_shared<bool>(false);
        client->requestJSON(
            method, path, body, timeout, retry, headers, [delivery, returned](RequestOutcome<QJsonObject> outcome) {
                ++delivery->count;
                delivery->beforeReturn = delivery->beforeReturn || !*returned;
                delivery->onMainThread = delivery->onMainThread
                                         && QThread::currentThread() == QCoreApplication::instance()->thread();
                delivery->outcome = std::move(outcome);
            });
        *returned = true;
        return delivery;
    }

    // Runs a call to its one completion.
    RequestOutcome<QJsonObject> call(const QString& method, const QString& path,
                                     const std::optional<QJsonObject>& body = std::nullopt,
                                     RequestTimeout timeout = RequestTimeout::s10, bool retry = true,
                                     const QMap<QString, QString>& headers = {})
    {
        auto delivery = start(method, path, body, timeout, retry, headers);
        expectDeliveredOnce(*delivery);
        // The missing completion has already been recorded as a failure; an error is returned so
        // that the caller does not read an empty optional.
        if (!delivery->outcome)
            return std::unexpected(RequestError(EngineAPIError::engineOffline()));
        return *delivery->outcome;
    }

    template <class T>
    void expectDeliveredOnce(const Delivery<T>& delivery)
    {
        // A generous limit, reached only when no completion comes.
        EXPECT_TRUE(waitUntil([&] { return delivery.count > 0; }, std::chrono::seconds(15)));
        // Give a stray second completion the chance to show.
        waitUntil([&] { return delivery.count > 1; }, std::chrono::milliseconds(30));
        EXPECT_EQ(delivery.count, 1);
        EXPECT_TRUE(delivery.onMainThread);
        EXPECT_FALSE(delivery.beforeReturn) << "never called inside the call";
    }

    static FakeHttpServer::Reply tokenReply(const QString& access, const QString& refresh)
    {
        return FakeHttpServer::Reply::json(
            200, QJsonObject{{"access_token", access}, {"refresh_token", refresh}, {"token_type", "bearer"}});
    }
};

// Gives nullopt for a success and also for an error of another kind, such as a changed session, so
// an empty result does not prove that the call succeeded.
inline std::optional<EngineAPIError> apiError(const RequestOutcome<QJsonObject>& outcome)
{
    if (outcome)
        return std::nullopt;
    if (const auto* e = std::get_if<EngineAPIError>(&outcome.error()))
        return *e;
    return std::nullopt;
}

// True only when the call failed because the session it was made in is no longer the current one.
template <class T>
bool isChanged(const RequestOutcome<T>& outcome)
{
    if (outcome)
        return false;
    const auto* e = std::get_if<AuthSessionError>(&outcome.error());
    return e && *e == AuthSessionError::changed;
}

} // namespace orvane::testing
