/*
 * Defines the plain values that describe the cloud server and the account: replies that convert to
 * and from JSON, the state of the connection, rows of connected sources, and a cache entry with an
 * expiry. The reply structs leave conversion to field tables in the source file, so a new member
 * needs an entry there as well. The non-template types compare member by member, which lets a
 * caller tell whether anything changed. EngineState holds exactly one of four states and can be
 * made only through its factories or as the offline default.
 */
#pragma once

#include "foundation/json/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orvane {

// The reply of GET /status. Lenient: a missing or null key takes its default, but a key of the
// wrong type still fails.
struct EngineStatus {
    QString version;
    qint64 messageCount = 0;
    qint64 suggestionCount = 0;
    qint64 activeGroups = 0;
    // Unset means the server gave no number, which is different from a count of 0.
    std::optional<qint64> openSuggestions;
    QStringList sourcesConnected;
    std::optional<QString> backfillStatus;

    bool operator==(const EngineStatus&) const = default;

    static json::Decoded<EngineStatus> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The client's view of the cloud server.
class EngineState {
public:
    // The only state that carries data. Two errors with different messages are unequal, so a new
    // message counts as a change of state.
    struct Error {
        QString message;
        bool operator==(const Error&) const = default;
    };
    // The states without data still need their own comparison: std::variant can be compared only
    // if each alternative can, and EngineState's operator== relies on that.
    struct Offline {
        bool operator==(const Offline&) const = default;
    };
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };

    EngineState() = default;
    static EngineState error(QString message) { return EngineState(Error{std::move(message)}); }
    static EngineState offline() { return EngineState(Offline{}); }
    static EngineState starting() { return EngineState(Starting{}); }
    static EngineState running() { return EngineState(Running{}); }

    bool isError() const { return std::holds_alternative<Error>(m_value); }
    bool isOffline() const { return std::holds_alternative<Offline>(m_value); }
    bool isStarting() const { return std::holds_alternative<Starting>(m_value); }
    bool isRunning() const { return std::holds_alternative<Running>(m_value); }
    std::optional<QString> errorMessage() const;

    bool operator==(const EngineState&) const = default;

private:
    using Value = std::variant<Error, Offline, Starting, Running>;
    // Private, so code outside the class goes through the named factories and never sees the
    // variant.
    explicit EngineState(Value v)
        : m_value(std::move(v))
    {
    }
    // The initializer matters: a variant starts as its first alternative, so without it a default
    // EngineState would be an error with no message.
    Value m_value = Offline{};
};

// One row of the connected-source list; in memory only.
struct SourceStatus {
    QString id;
    QString displayName;
    bool isConnected = false;
    // Separate from isConnected; the struct does not tie the two together.
    std::optional<QString> error;

    bool operator==(const SourceStatus&) const = default;
};

// The reply of GET /version.
struct VersionInfo {
    QString version;
    QString apiVersion;
    QString pythonVersion;
    std::optional<QString> gitSha;

    bool operator==(const VersionInfo&) const = default;

    static json::Decoded<VersionInfo> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct ContactCardPhone {
    QString identifier;
    bool verified = false;
    std::optional<QString> verifiedAt;

    bool operator==(const ContactCardPhone&) const = default;

    static json::Decoded<ContactCardPhone> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

struct ContactCardEmail {
    QString identifier;
    bool isPrimary = false;
    bool verified = false;
    std::optional<QString> verifiedAt;

    // The address doubles as the row's identity, so two entries with the same address cannot be
    // told apart by it. The reference is valid only as long as this entry.
    const QString& id() const { return identifier; }
    bool operator==(const ContactCardEmail&) const = default;

    static json::Decoded<ContactCardEmail> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The reply of GET /user/contact_card.
struct ContactCard {
    // Unset when the account has no phone on its card; the emails use an empty list for the same
    // purpose.
    std::optional<ContactCardPhone> phone;
    QList<ContactCardEmail> emails;
    bool discoverabilityEnabled = false;

    bool operator==(const ContactCard&) const = default;

    static json::Decoded<ContactCard> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// A cached value with the time it was stored and how long it stays fresh.
template <class V>
struct CacheEntry {
    V value;
    QDateTime timestamp;
    double ttl = 0; // seconds

    // Strictly less than: with a ttl of 30 the limit is 30000 ms, so an entry is fresh at 29999 ms
    // and stale at 30000. A ttl of 0 is stale at once. If `now` lies before the timestamp the
    // difference is negative, and an entry with a ttl of 0 or more counts as fresh. The caller
    // passes the time, so one `now` can serve several checks.
    bool isFresh(const QDateTime& now) const { return timestamp.msecsTo(now) < static_cast<qint64>(ttl * 1000.0); }
};

} // namespace orvane
