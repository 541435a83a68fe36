// The account's settings the app keeps on the server (shipping profile, purchase sharing, source switches, time
// zone, discoverability), the purchase history and the rack jot of the menu bar's buy prompt.
#include "CardPurchasable.h"
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace orvane::engine {

namespace {

// Each of these keys must arrive as text before a profile is saved, and keys outside the list are
// dropped. A new profile field needs an entry here, or it would be missing from both the stored
// profile and the reply.
const char* const kShippingKeys[] = {"email", "first_name", "last_name", "address1", "address2",
                                     "city",  "province",   "country",   "zip"};

// Requests and stored rows carry the key; the label is display text for the app. The sensitive
// flag is only passed on in the reply and does not change which sectors can be excluded.
struct Sector {
    const char* key;
    const char* label;
    bool sensitive;
};

// The sectors a user can keep out of sharing.
const Sector kSectors[] = {
    {"health", "Health & pharmacy", true},
    {"adult", "Adult", true},
    {"finance", "Financial services", true},
    {"groceries", "Groceries", false},
    {"household", "Household", false},
    {"electronics", "Electronics", false},
    {"gifts", "Gifts", false},
};

constexpr int kDefaultHistoryLimit = 100;
constexpr int kMaxHistoryLimit = 1000;

// Answers with a bare JSON null. QJsonDocument takes only an object or an array at its top level,
// so the body and its content type are written by hand.
EngineReply nullReply()
{
    EngineReply r;
    r.body = "null";
    r.setHeader("Content-Type", "application/json");
    return r;
}

// The store's answer has two layers: the outer one carries a storage error, the inner one is empty
// when no profile is saved. An account without a profile therefore gets null rather than an error.
EngineReply shippingProfile(EngineService& service, const RouteCall& call)
{
    auto profile = service.store().shippingProfile(call.caller->userId);
    if (!profile)
        return storageFailure(profile.error());
    return *profile ? jsonReply(**profile) : nullReply();
}

// Saves only a complete profile: the first key that fails its check ends the call before the store
// is touched. An empty text passes, so an address without a second line sends "address2" as "".
// The reply shows the filtered profile, not the body as it was sent.
EngineReply saveShippingProfile(EngineService& service, const RouteCall& call)
{
    QJsonObject profile;
    for (const char* key : kShippingKeys) {
        // An absent key yields an undefined value, so the one isString test refuses absent, null
        // and numeric values alike: a zip sent as the number 12345 fails, the text "12345" passes.
        const QJsonValue v = call.body.value(QLatin1String(key));
        if (!v.isString())
            return validationError(QStringLiteral("%1 is required and must be a text.").arg(QLatin1String(key)));
        profile.insert(QLatin1String(key), v);
    }
    if (auto r = service.store().setShippingProfile(call.caller->userId, profile); !r)
        return storageFailure(r.error());
    return jsonReply(profile);
}

EngineReply clearShippingProfile(EngineService& service, const RouteCall& call)
{
    auto cleared = service.store().clearShippingProfile(call.caller->userId);
    if (!cleared)
        return storageFailure(cleared.error());
    return jsonReply({{QStringLiteral("cleared"), *cleared}});
}

// Shared by the read and the update, so both answer in the same shape. The available sectors come
// from kSectors and not from the account, which lets the app draw the full choice even when
// nothing is excluded.
QJsonObject sharingReply(const SharingSettingsRow& row)
{
    QJsonArray sectors;
    for (const Sector& s : kSectors) {
        sectors.append(QJsonObject{{QStringLiteral("key"), QLatin1String(s.key)},
                                   {QStringLiteral("label"), QLatin1String(s.label)},
                                   {QStringLiteral("sensitive"), s.sensitive}});
    }
    return {{QStringLiteral("opted_in"), row.optedIn},
            {QStringLiteral("excluded_sectors"), QJsonArray::fromStringList(row.excludedSectors)},
            {QStringLiteral("available_sectors"), sectors}};
}

EngineReply sharingSettings(EngineService& service, const RouteCall& call)
{
    auto row = service.store().sharingSettings(call.caller->userId);
    if (!row)
        return storageFailure(row.error());
    return jsonReply(sharingReply(*row));
}

// Both fields are required because the new row is built from the request alone; the stored row is
// neither read nor merged. Sending opted_in with an empty list therefore asks for no exclusions at
// all. The whole list is checked before the single write, so one unknown sector leaves the
// settings as they were.
EngineReply updateSharingSettings(EngineService& service, const RouteCall& call)
{
    const QJsonValue optedIn = call.body.value(QStringLiteral("opted_in"));
    const QJsonValue excluded = call.body.value(QStringLiteral("excluded_sectors"));
    if (!optedIn.isBool() || !excluded.isArray())
        return validationError(QStringLiteral("opted_in and excluded_sectors are required."));
    SharingSettingsRow row{optedIn.toBool(), {}};
    for (const QJsonValue& v : excluded.toArray()) {
        const QString key = v.toString();
        const bool known = v.isString()
                           && std::any_of(std::begin(kSectors), std::end(kSectors),
                                          [&key](const Sector& s) { return key == QLatin1String(s.key); });
        if (!known)
            return validationError(QStringLiteral("Unknown sector: %1").arg(key));
        // Repeats are dropped and the first position is kept: ["gifts", "adult", "gifts"] is saved
        // as gifts, adult.
        if (!row.excludedSectors.contains(key))
            row.excludedSectors.append(key);
    }
    if (auto r = service.store().setSharingSettings(call.caller->userId, row); !r)
        return storageFailure(r.error());
    return jsonReply(sharingReply(row));
}

// "sources" is an empty object both when nothing was ever saved and when an empty set was saved;
// "recorded" tells the two apart.
EngineReply sourceSettingsReply(const std::optional<QJsonObject>& sources)
{
    return jsonReply({{QStringLiteral("recorded"), sources.has_value()},
                      {QStringLiteral("sources"), sources.value_or(QJsonObject())}});
}

EngineReply sourceSettings(EngineService& service, const RouteCall& call)
{
    auto sources = service.store().sourceSettings(call.caller->userId);
    if (!sources)
        return storageFailure(sources.error());
    return sourceSettingsReply(*sources);
}

// Checks the values but not the source names, which are not compared with a list here. The reply
// is built from the request, so "recorded" is true after every successful update.
EngineReply updateSourceSettings(EngineService& service, const RouteCall& call)
{
    const QJsonValue sources = call.body.value(QStringLiteral("sources"));
    if (!sources.isObject())
        return validationError(QStringLiteral("sources is required."));
    // A range loop over a QJsonObject yields the values, not the keys. A single value that is not
    // a boolean refuses the whole request before anything is written.
    for (const QJsonValue& v : sources.toObject()) {
        if (!v.isBool())
            return validationError(QStringLiteral("Every source is on or off."));
    }
    if (auto r = service.store().setSourceSettings(call.caller->userId, sources.toObject()); !r)
        return storageFailure(r.error());
    return sourceSettingsReply(sources.toObject());
}

// Accepts a zone in two stages, the listed names first and then the pattern together with a
// lookup. Both parts of the second stage are needed: a made-up "Mars/Base" fits the pattern, but
// the QTimeZone built from it is not valid.
bool knownZone(const QString& id)
{
    if (id.isEmpty())
        return false;
    if (QTimeZone::isTimeZoneIdAvailable(id.toUtf8()))
        return true;
    // Qt lists only the canonical zones; the tz database's other names ("Etc/UTC", "US/Eastern") are zones
    // too. The name is checked before Qt looks it up as a file, which would also take "../zoneinfo/UTC".
    static const QRegularExpression tzName(QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$"));
    return tzName.match(id).hasMatch() && QTimeZone(id.toUtf8()).isValid();
}

EngineReply unknownZone(const QString& id)
{
    return validationError(QStringLiteral("Unknown time zone: %1").arg(id));
}

// Works out the zone in force. With auto on it is the device's zone; with auto off it is the
// pinned one, so a pin of "Asia/Tokyo" wins over a device in "Europe/Paris". Until a device has
// reported a zone, UTC stands in for it. The "timezone" key is left out, not sent as null, when
// nothing is pinned.
EngineReply timezoneReply(const TimezoneRow& row)
{
    const QString device = row.deviceZone.isEmpty() ? QStringLiteral("UTC") : row.deviceZone;
    QJsonObject body{{QStringLiteral("auto"), row.automatic},
                     {QStringLiteral("effective"), row.automatic ? device : row.timezone.value_or(device)}};
    if (row.timezone)
        body.insert(QStringLiteral("timezone"), *row.timezone);
    return jsonReply(body);
}

EngineReply timezoneSettings(EngineService& service, const RouteCall& call)
{
    auto row = service.store().timezoneSettings(call.caller->userId);
    if (!row)
        return storageFailure(row.error());
    return timezoneReply(*row);
}

// Reads the stored row, changes it and writes it back, so that deviceZone, which this request
// cannot set, is kept. A zone that is sent must be known even when auto is true and the pin is
// about to be dropped.
EngineReply updateTimezoneSettings(EngineService& service, const RouteCall& call)
{
    const QJsonValue automatic = call.body.value(QStringLiteral("auto"));
    const QJsonValue zone = call.body.value(QStringLiteral("timezone"));
    if (!automatic.isBool() || !(zone.isUndefined() || zone.isNull() || zone.isString()))
        return validationError(QStringLiteral("auto is required; timezone must be a text."));
    if (zone.isString() && !knownZone(zone.toString()))
        return unknownZone(zone.toString());
    auto row = service.store().timezoneSettings(call.caller->userId);
    if (!row)
        return storageFailure(row.error());
    row->automatic = automatic.toBool();
    // Following the device drops the pin; pinning keeps the last zone unless a new one is given.
    if (row->automatic)
        row->timezone.reset();
    else if (zone.isString())
        row->timezone = zone.toString();
    // Reached when auto is off, no zone was sent and none is stored, for example just after a
    // spell of auto mode, which cleared the pin. Only the local row has changed so far, so
    // returning here saves nothing.
    if (!row->automatic && !row->timezone)
        return validationError(QStringLiteral("A pinned time zone needs a timezone."));
    if (auto r = service.store().setTimezoneSettings(call.caller->userId, *row); !r)
        return storageFailure(r.error());
    return timezoneReply(*row);
}

// Changes deviceZone only. While a zone is pinned, a report from a travelling computer leaves
// "effective" alone; the reported zone takes over once auto is turned on.
EngineReply reportDeviceTimezone(EngineService& service, const RouteCall& call)
{
    const QJsonValue zone = call.body.value(QStringLiteral("timezone"));
    if (!zone.isString())
        return validationError(QStringLiteral("timezone is required."));
    if (!knownZone(zone.toString()))
        return unknownZone(zone.toString());
    auto row = service.store().timezoneSettings(call.caller->userId);
    if (!row)
        return storageFailure(row.error());
    row->deviceZone = zone.toString();
    if (auto r = service.store().setTimezoneSettings(call.caller->userId, *row); !r)
        return storageFailure(r.error());
    return timezoneReply(*row);
}

EngineReply setDiscoverability(EngineService& service, const RouteCall& call)
{
    const QJsonValue enabled = call.body.value(QStringLiteral("enabled"));
    // A missing or wrongly typed value is refused, because toBool would read it as false and turn
    // discoverability off unasked.
    if (!enabled.isBool())
        return validationError(QStringLiteral("enabled is required."));
    if (auto r = service.store().setDiscoverable(call.caller->userId, enabled.toBool()); !r)
        return storageFailure(r.error());
    return jsonReply({{QStringLiteral("discoverable"), enabled}});
}

EngineReply purchaseHistory(EngineService& service, const RouteCall& call)
{
    int limit = kDefaultHistoryLimit;
    if (call.request.query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        limit = call.request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A limit outside the range is refused, not clamped: 1000 passes, while 0, 1001 and an
        // empty "limit=" get the error. Only a request without the parameter falls back to the
        // default.
        if (!ok || limit < 1 || limit > kMaxHistoryLimit)
            return validationError(QStringLiteral("limit must be a whole number from 1 to %1.").arg(kMaxHistoryLimit));
    }
    auto page = service.store().purchases(call.caller->userId, limit);
    if (!page)
        return storageFailure(page.error());
    return jsonReply(
        {{QStringLiteral("purchases"), page->purchases}, {QStringLiteral("total_purchases"), page->total}});
}

// Trimming serves only to refuse blank text; requestedThing receives the text as sent. The source
// must be a text but may be empty. The store decides whether the jot is a duplicate, and the reply
// passes that on next to the card.
EngineReply jotRackItem(EngineService& service, const RouteCall& call)
{
    const QJsonValue text = call.body.value(QStringLiteral("text"));
    const QJsonValue source = call.body.value(QStringLiteral("source"));
    if (!text.isString() || text.toString().trimmed().isEmpty() || !source.isString())
        return validationError(QStringLiteral("text and source are required."));
    // The list holds the thing asked for, not the words of the request.
    auto jot = service.store().jotRackCard(call.caller->userId, requestedThing(text.toString()), source.toString(),
                                           service.nowMilliseconds());
    if (!jot)
        return storageFailure(jot.error());
    return jsonReply({{QStringLiteral("card"), jot->card}, {QStringLiteral("duplicate"), jot->duplicate}});
}

} // namespace

void registerSettingsRoutes(EngineService& service)
{
    // The app sends the "/commerce" and "/user" families under "/api/v1".
    RouteTable& t = service.routes();
    // Adapts a handler that takes the service and the call to the table's form, which takes the
    // call alone. The handler pointer is captured by value because the parameter ends with this
    // call; the service is captured by reference and must outlive the table's routes.
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    const QString shipping = QStringLiteral("/api/v1/commerce/settings/shipping");
    const QString sharing = QStringLiteral("/api/v1/commerce/sharing_settings");
    const QString sources = QStringLiteral("/api/v1/user/source_settings");
    const QString timezone = QStringLiteral("/api/v1/user/timezone");
    // The handlers above read call.caller->userId without a test, so their routes must stay
    // Bearer. Those that read call.body are paired with JsonObject, the others ignore the body.
    t.add({"GET", shipping, Access::Bearer, BodyKind::Ignored, route(shippingProfile)});
    t.add({"PUT", shipping, Access::Bearer, BodyKind::JsonObject, route(saveShippingProfile)});
    t.add({"DELETE", shipping, Access::Bearer, BodyKind::Ignored, route(clearShippingProfile)});
    t.add({"GET", sharing, Access::Bearer, BodyKind::Ignored, route(sharingSettings)});
    t.add({"POST", sharing, Access::Bearer, BodyKind::JsonObject, route(updateSharingSettings)});
    t.add({"GET", sources, Access::Bearer, BodyKind::Ignored, route(sourceSettings)});
    t.add({"PUT", sources, Access::Bearer, BodyKind::JsonObject, route(updateSourceSettings)});
    t.add({"GET", timezone, Access::Bearer, BodyKind::Ignored, route(timezoneSettings)});
    t.add({"PUT", timezone, Access::Bearer, BodyKind::JsonObject, route(updateTimezoneSettings)});
    t.add({"POST", timezone + QStringLiteral("/device"), Access::Bearer, BodyKind::JsonObject,
           route(reportDeviceTimezone)});
    t.add({"POST", QStringLiteral("/api/v1/user/set_discoverability"), Access::Bearer, BodyKind::JsonObject,
           route(setDiscoverability)});
    t.add(
        {"GET", QStringLiteral("/api/v1/commerce/history"), Access::Bearer, BodyKind::Ignored, route(purchaseHistory)});
    t.add({"POST", QStringLiteral("/api/v1/commerce/rack/jot"), Access::Bearer, BodyKind::JsonObject,
           route(jotRackItem)});
}

} // namespace orvane::engine
