/*
 * Parses the stored JSON record of a sign-in code and looks it up by job. The store derives the
 * account name from the job ID, reads the bytes through its injected read function and passes them
 * to fromJson, which accepts a record whole or not at all. The caller then checks ownership with
 * matches() and judges the times itself. Looking a code up leaves the record in place; removing it
 * takes a separate call to claim.
 */
#include "LoginCode.h"

#include "authorization/HostKeychain.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace orvane {

std::optional<LoginCode> LoginCode::fromJson(const QByteArray& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    LoginCode c;

    // A missing key gives an undefined value, which is no string, so it fails like a wrong type.
    // The IDs are kept as lowerCaseUuid returns them, and matches() relies on that form.
    const auto uuidField = [&o](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? lowerCaseUuid(v.toString()) : std::nullopt;
    };
    const auto job = uuidField("job_id");
    const auto run = uuidField("run_id");
    const auto user = uuidField("user_id");
    if (!job || !run || !user)
        return std::nullopt;
    c.m_jobID = *job;
    c.m_runID = *run;
    c.m_userID = *user;

    const QJsonValue domain = o.value(QStringLiteral("merchant_domain"));
    if (!domain.isString() || domain.toString().isEmpty())
        return std::nullopt;
    c.m_merchantDomain = domain.toString();

    const QJsonValue code = o.value(QStringLiteral("code"));
    if (!code.isString())
        return std::nullopt;
    c.m_code = code.toString();
    // Counts ASCII digits only: "0042" and "12345678" pass, "123" and "12a4" do not.
    if (c.m_code.size() < 4 || c.m_code.size() > 8
        || !std::all_of(c.m_code.begin(), c.m_code.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
        return std::nullopt;

    const QJsonValue received = o.value(QStringLiteral("received_at"));
    const QJsonValue offered = o.value(QStringLiteral("offered_at"));
    const QJsonValue expires = o.value(QStringLiteral("expires_at"));
    if (!received.isDouble() || !offered.isDouble() || !expires.isDouble())
        return std::nullopt;
    c.m_receivedAt = received.toDouble();
    c.m_offeredAt = offered.toDouble();
    c.m_expiresAt = expires.toDouble();
    return c;
}

bool LoginCode::matches(const QString& jobID, const QString& runID, const QString& userID,
                        const QString& merchantOrigin) const
{
    if (jobID != m_jobID || runID != m_runID)
        return false;
    const auto user = lowerCaseUuid(userID);
    if (!user || *user != m_userID)
        return false;
    return QStringLiteral("https://") + m_merchantDomain == merchantOrigin;
}

QString LoginCodeStore::codeAccount(const QString& jobID)
{
    return QString::fromLatin1(codePrefix) + jobID;
}

QString LoginCodeStore::decisionAccount(const QString& jobID)
{
    return QString::fromLatin1(decisionPrefix) + jobID;
}

std::expected<LoginCodeStore::Outcome, MandateError> LoginCodeStore::code(const QString& jobID) const
{
    const auto data = read(codeService, codeAccount(jobID));
    if (!data)
        return std::unexpected(data.error());
    // No record is a normal outcome, kept apart from a keychain error above and from a record that
    // does not parse below.
    if (!*data)
        return Outcome{NoRecord{}};
    if (auto c = LoginCode::fromJson(**data))
        return Outcome{std::move(*c)};
    return Outcome{Unreadable{}};
}

} // namespace orvane

namespace orvane {

LoginCodeStore LoginCodeStore::live(const QString& codeService)
{
    LoginCodeStore store;
    store.codeService = codeService;
    store.read = [](const QString& service, const QString& account) { return HostKeychain::read(service, account); };
    store.claim = [](const QString& service, const QString& account) { return HostKeychain::claim(service, account); };
    return store;
}

} // namespace orvane
