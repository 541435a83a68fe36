/*
 * Turns the engine's health and status replies into plain values. A status reply is first tested
 * for the per-source object shape and otherwise read as lists of ids, and both paths walk the same
 * table of known sources. The result therefore has one entry per table row, in table order,
 * whatever the reply leaves out, and ids outside the table are dropped. Values of an unexpected
 * JSON type are treated as absent.
 */
#include "engine/ConnectionChecks.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

namespace orvane {

const QList<std::pair<QString, QString>>& knownSources()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("imessage"), QStringLiteral("iMessage")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("gmail"), QStringLiteral("Gmail")},
        {QStringLiteral("safari_history"), QStringLiteral("Safari")},
        {QStringLiteral("chrome_history"), QStringLiteral("Chrome")},
        {QStringLiteral("chrome_ext"), QStringLiteral("Chrome Extension")},
        {QStringLiteral("git"), QStringLiteral("Git")},
    };
    return table;
}

bool isHealthyReply(const QJsonObject& reply)
{
    const QJsonValue status = reply.value(QStringLiteral("status"));
    const QJsonValue engine = reply.value(QStringLiteral("engine"));
    return (status.isString() && status.toString() == QStringLiteral("ok")) || (engine.isBool() && engine.toBool());
}

namespace {

// A list whose every element is a text.
std::optional<QStringList> textList(const QJsonValue& value)
{
    // Absent and empty differ for the caller: a missing key or wrong type gives nullopt, while an
    // empty array gives an empty list that counts as an answer.
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        // One element of another type rejects the whole list, so ["gmail", 3] yields nullopt and
        // not ["gmail"].
        if (!v.isString())
            return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

// A map from source id to a map of fields, every value an object.
bool isSourceObjectMap(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    // An empty object passes this loop, so a reply with "sources": {} is read as the object shape
    // and reports each known source as not connected.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isObject())
            return false;
    }
    return true;
}

QList<SourceStatus> fromSourceObjects(const QJsonObject& sources)
{
    QList<SourceStatus> out;
    for (const auto& [id, name] : knownSources()) {
        if (!sources.contains(id)) {
            out.append(SourceStatus{id, name, false, std::nullopt});
            continue;
        }
        const QJsonObject s = sources.value(id).toObject();
        const QJsonValue activeValue = s.value(QStringLiteral("active"));
        const QJsonValue healthyValue = s.value(QStringLiteral("healthy"));
        const QJsonValue errorValue = s.value(QStringLiteral("error"));
        const bool active = activeValue.isBool() && activeValue.toBool();
        // Without a Boolean "healthy", the value of "active" stands in for it. So {"active": true}
        // counts as connected, {"active": true, "healthy": false} does not, and "healthy" alone is
        // not enough.
        const bool healthy = healthyValue.isBool() ? healthyValue.toBool() : active;
        std::optional<QString> error;
        if (errorValue.isString())
            error = errorValue.toString();
        // The error text is passed along without affecting the flag here, unlike in
        // fromSourceLists(), where an error clears it.
        out.append(SourceStatus{id, name, active && healthy, error});
    }
    return out;
}

QList<SourceStatus> fromSourceLists(const QJsonObject& reply)
{
    QStringList listed;
    // "sources_active" is consulted only when "sources_connected" is not a valid list of texts; an
    // empty "sources_connected" still wins and leaves nothing connected.
    if (auto connected = textList(reply.value(QStringLiteral("sources_connected"))))
        listed = *connected;
    else if (auto active = textList(reply.value(QStringLiteral("sources_active"))))
        listed = *active;

    // "gmail:someone@example.com" counts as "gmail".
    QSet<QString> connected;
    for (const QString& entry : listed) {
        // Empty parts are skipped, so ":gmail" also gives "gmail". An entry of colons alone or an
        // empty text has no parts and is kept as it is, which also keeps first() off an empty
        // list.
        const QStringList parts = entry.split(u':', Qt::SkipEmptyParts);
        connected.insert(parts.isEmpty() ? entry : parts.first());
    }

    const QJsonValue erroredValue = reply.value(QStringLiteral("sources_errored"));
    const QJsonObject errored = erroredValue.isObject() ? erroredValue.toObject() : QJsonObject();

    QList<SourceStatus> out;
    for (const auto& [id, name] : knownSources()) {
        std::optional<QString> error;
        const QJsonValue e = errored.value(id);
        // An error may be an object with an "error" text or a bare text; any other form leaves the
        // source without an error.
        if (e.isObject()) {
            const QJsonValue text = e.toObject().value(QStringLiteral("error"));
            if (text.isString())
                error = text.toString();
        } else if (e.isString()) {
            error = e.toString();
        }
        // An error overrides the listing: a source that is both connected and errored is reported
        // as not connected. Even an empty error text counts, since the test is for presence.
        out.append(SourceStatus{id, name, connected.contains(id) && !error, error});
    }
    return out;
}

} // namespace

QList<SourceStatus> connectedSourcesFrom(const QJsonObject& reply)
{
    const QJsonValue sources = reply.value(QStringLiteral("sources"));
    if (isSourceObjectMap(sources))
        return fromSourceObjects(sources.toObject());
    return fromSourceLists(reply);
}

} // namespace orvane
