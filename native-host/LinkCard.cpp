#include "LinkCard.h"

#include "authorization/HostKeychain.h"
#include "foundation/strict/Strict.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// A JSON number gives its integer part; a string gives the decimal integer it spells.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
            return var.toLongLong();
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (v.isString())
        return strict::parseInt64(v.toString());
    return std::nullopt;
}

// A non-empty string as written, or a number in its decimal text.
std::optional<QString> text(const QJsonValue& v)
{
    if (v.isString()) {
        const QString s = v.toString();
        if (s.isEmpty())
            return std::nullopt;
        return s;
    }
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
            return QString::number(var.toLongLong());
        return QString::number(v.toDouble(), 'g', 17);
    }
    return std::nullopt;
}

bool isAsciiDigits(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<LinkCard> LinkCard::fromJson(const QByteArray& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    LinkCard c;

    const QJsonValue spend = o.value(QStringLiteral("spend_request_id"));
    if (!spend.isString())
        return std::nullopt;
    c.m_spendRequestID = spend.toString();

    const QJsonValue run = o.value(QStringLiteral("run_id"));
    const auto runKey = run.isString() ? lowerCaseUuid(run.toString()) : std::nullopt;
    if (!runKey)
        return std::nullopt;
    c.m_runID = *runKey;

    const QJsonValue user = o.value(QStringLiteral("user_id"));
    const auto userKey = user.isString() ? lowerCaseUuid(user.toString()) : std::nullopt;
    if (!userKey)
        return std::nullopt;
    c.m_userID = *userKey;

    const QJsonValue number = o.value(QStringLiteral("number"));
    if (!number.isString())
        return std::nullopt;
    c.m_number = number.toString();
    if (c.m_number.size() < 12 || c.m_number.size() > 19 || !isAsciiDigits(c.m_number))
        return std::nullopt;

    const QJsonValue validUntil = o.value(QStringLiteral("valid_until"));
    if (!validUntil.isDouble())
        return std::nullopt;
    c.m_validUntil = validUntil.toDouble();

    const auto amount = wholeNumber(o.value(QStringLiteral("amount_minor")));
    if (!amount || *amount < 1)
        return std::nullopt;
    c.m_amountMinor = *amount;

    const QJsonValue currency = o.value(QStringLiteral("currency"));
    if (!currency.isString() || currency.toString().size() != 3)
        return std::nullopt;
    c.m_currency = currency.toString();

    const QJsonValue billingValue = o.value(QStringLiteral("billing_address"));
    const QJsonObject billing = billingValue.isObject() ? billingValue.toObject() : QJsonObject{};

    c.m_cvc = text(o.value(QStringLiteral("cvc")));
    c.m_expMonth = wholeNumber(o.value(QStringLiteral("exp_month")));
    c.m_expYear = wholeNumber(o.value(QStringLiteral("exp_year")));
    if (c.m_expYear && *c.m_expYear <= 99)
        *c.m_expYear += 2000;
    c.m_name = text(billing.value(QStringLiteral("name")));
    c.m_postalCode = text(billing.value(QStringLiteral("postal_code")));
    return c;
}

std::optional<QString> LinkCard::part(const QString& name) const
{
    std::optional<QString> month;
    if (m_expMonth && *m_expMonth >= 1 && *m_expMonth <= 12)
        month = QStringLiteral("%1").arg(*m_expMonth, 2, 10, QLatin1Char('0'));
    std::optional<QString> year;
    if (m_expYear && *m_expYear >= 2000 && *m_expYear <= 2099)
        year = QString::number(*m_expYear);

    if (name == u"number")
        return m_number;
    if (name == u"cvc")
        return m_cvc;
    if (name == u"exp_month")
        return month;
    if (name == u"exp_year")
        return year;
    if (name == u"exp") {
        if (!month || !year)
            return std::nullopt;
        return *month + u'/' + year->right(2);
    }
    if (name == u"name")
        return m_name;
    if (name == u"postal_code")
        return m_postalCode;
    return std::nullopt;
}

std::expected<std::optional<LinkCard>, MandateError> LinkCardStore::take(const QString& runID, const QString& userID,
                                                                         double now) const
{
    const auto runKey = lowerCaseUuid(runID);
    if (!runKey)
        return std::optional<LinkCard>{};
    const auto userKey = lowerCaseUuid(userID);
    if (!userKey)
        return std::optional<LinkCard>{};

    const auto index = read(QString::fromLatin1(indexPrefix) + *userKey);
    if (!index)
        return std::unexpected(index.error());
    if (!*index)
        return std::optional<LinkCard>{};
    const QJsonDocument doc = QJsonDocument::fromJson(**index);
    if (!doc.isObject())
        return std::optional<LinkCard>{};

    QStringList keys = doc.object().keys();
    std::sort(keys.begin(), keys.end());

    QList<LinkCard> candidates;
    for (const QString& key : keys) {
        const auto data = read(QString::fromLatin1(cardPrefix) + key);
        if (!data)
            return std::unexpected(data.error());
        if (!*data)
            continue;
        const auto card = LinkCard::fromJson(**data);
        if (!card || card->spendRequestID() != key)
            continue;
        if (card->runID() == *runKey && card->userID() == *userKey && card->validUntil() > now)
            candidates.append(*card);
    }
    if (candidates.size() != 1)
        return std::optional<LinkCard>{};

    const auto claimed = claim(QString::fromLatin1(cardPrefix) + candidates.front().spendRequestID());
    if (!claimed)
        return std::unexpected(claimed.error());
    if (!*claimed)
        return std::optional<LinkCard>{};
    return std::optional<LinkCard>(candidates.front());
}

} // namespace orvane

namespace orvane {

LinkCardStore LinkCardStore::live(const QString& service)
{
    LinkCardStore store;
    store.service = service;
    store.read = [service](const QString& account) { return HostKeychain::read(service, account); };
    store.claim = [service](const QString& account) { return HostKeychain::claim(service, account); };
    return store;
}

} // namespace orvane
