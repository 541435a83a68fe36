/*
 * Holds the rules for the files by which the application and the agent exchange login codes: the
 * relay switch, the offers and the used-code records. The functions keep no state and take the
 * time, the folder and the defaults from the caller. The triage functions delete nothing
 * themselves; they return what to keep or announce and which names the caller is to remove.
 * syncRelay() writes the switch and then reads it back, so its answer reflects what is on disk.
 */
#include "sources/OtpOffers.h"

#include "HostKeychainAccess.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"
#include "foundation/text/UnicodeText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace orvane::OtpOffers {

namespace {

const QString kJsonSuffix = QStringLiteral(".json");

QString accountKey(const char* prefix, const QString& userID)
{
    return QLatin1String(prefix) + userID.toLower();
}

QString relayPath(const QString& folder)
{
    return folder + u'/' + QLatin1String(kRelayFileName);
}

// Makes the triage results independent of the order in which the files are handed in.
void sortByName(QList<FolderFile>& files)
{
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
}

} // namespace

bool isRelayEnabled(const std::optional<QString>& userID, const Defaults& defaults)
{
    if (!userID)
        return false;
    // A missing value counts as on, so turning the relay off needs a stored false.
    return defaults.boolValue(accountKey(kRelayEnabledPrefix, *userID)).value_or(true);
}

// Removing the values restores the defaults: the relay counts as on again for this account, and
// the explanation is due again.
void forgetRelay(const QString& account, Defaults& defaults)
{
    defaults.remove(accountKey(kRelayEnabledPrefix, account));
    defaults.remove(accountKey(kRelayExplainedPrefix, account));
}

void removeRelayFile(const QString& folder)
{
    QFile::remove(relayPath(folder));
}

QByteArray relayData(const QString& userID, bool enabled, const std::optional<QString>& deviceID)
{
    // Starts as off and without a device; the caller's `enabled` is taken over once the device id
    // proves to be a UUID. With `enabled` true and the device id "abc", the file still says false.
    QJsonObject object{{QStringLiteral("user_id"), userID.toLower()}, {QStringLiteral("enabled"), false}};
    if (const auto device = deviceID ? lowerCaseUuid(*deviceID) : std::nullopt) {
        object.insert(QStringLiteral("enabled"), enabled);
        object.insert(QStringLiteral("device_id"), *device);
    }
    // QJsonObject keeps its keys sorted.
    return json::compactBytes(object);
}

std::expected<void, FileError> writeRelay(const QString& userID, bool enabled, const std::optional<QString>& deviceID,
                                          const QString& folder,
                                          const std::function<bool(AtomicWriteStep)>& faultInjector)
{
    // Removed before the write, so that a failed write while switching off cannot leave an old
    // file that says on. When the switch stays on, the old file remains until the atomic write
    // replaces it.
    if (!enabled || !deviceID)
        removeRelayFile(folder);
    AtomicWriteOptions options;
    // A fresh UUID in the name keeps two writes from sharing a temporary file.
    options.tempName = QStringLiteral(".otp_relay.") + strict::newUuidString() + QStringLiteral(".tmp");
    // Octal: the owner may read and write, group and others have no access.
    options.mode = 0600;
    options.faultInjector = faultInjector;
    return writeFileAtomically(relayPath(folder), relayData(userID, enabled, deviceID), options);
}

bool relayFileEnabled(const QString& userID, const QString& folder)
{
    const auto object = json::readObjectFile(relayPath(folder));
    if (!object)
        return false;
    const QJsonValue enabled = object->value(QStringLiteral("enabled"));
    const QJsonValue user = object->value(QStringLiteral("user_id"));
    // Anything but a boolean true for this very user reads as off. The id is compared in lower
    // case because relayData() writes it so.
    return enabled.isBool() && enabled.toBool() && user.isString() && user.toString() == userID.toLower();
}

bool syncRelay(const QString& userID, bool enabled, const std::optional<QString>& deviceID, const QString& folder)
{
    // A failure is logged and not returned; the caller learns of it through the state read back
    // below.
    if (const auto written = writeRelay(userID, enabled, deviceID, folder); !written)
        systemLog(QStringLiteral("[Orvane] login code switch not written for the agent: ")
                  + written.error().description());
    return relayFileEnabled(userID, folder);
}

std::optional<QString> jobIDOfFileName(const QString& fileName)
{
    if (!fileName.endsWith(kJsonSuffix))
        return std::nullopt;
    const QString rest = fileName.chopped(kJsonSuffix.size());
    const auto uuid = lowerCaseUuid(rest);
    // The name must already be in the form lowerCaseUuid() returns, so the same id in capitals is
    // refused and a job has a single valid file name.
    if (!uuid || *uuid != rest)
        return std::nullopt;
    return rest;
}

std::optional<Offer> offer(const QByteArray& bytes, const QString& fileName, double now)
{
    const auto jobID = jobIDOfFileName(fileName);
    if (!jobID)
        return std::nullopt;
    // Broken JSON gives a null document, which fails the object check just as an array does.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue job = object.value(QStringLiteral("job_id"));
    // Ties the content to its name: an offer copied under another job's file name is dropped.
    if (!job.isString() || job.toString() != *jobID)
        return std::nullopt;
    const QJsonValue user = object.value(QStringLiteral("user_id"));
    const auto userID = user.isString() ? lowerCaseUuid(user.toString()) : std::nullopt;
    if (!userID)
        return std::nullopt;
    const auto sender = cleanLabel(object.value(QStringLiteral("sender")));
    if (!sender)
        return std::nullopt;
    const auto merchant = cleanLabel(object.value(QStringLiteral("merchant")));
    if (!merchant)
        return std::nullopt;
    const QJsonValue masked = object.value(QStringLiteral("masked_code"));
    if (!masked.isString() || !isMaskedCode(masked.toString()))
        return std::nullopt;
    const QJsonValue expires = object.value(QStringLiteral("expires_at"));
    if (!expires.isDouble())
        return std::nullopt;
    const double expiresAt = expires.toDouble();
    // The expiry must lie ahead, but by no more than one lifetime. With `now` at 1000, an expiry
    // of 1000 is refused, 1000 plus the lifetime is accepted and anything later is refused, so a
    // far-off expiry cannot keep an offer alive.
    if (!(now < expiresAt && expiresAt <= now + kOfferLifetimeSeconds))
        return std::nullopt;
    return Offer{*jobID, *userID, *sender, *merchant, masked.toString(), expiresAt};
}

OfferTriage triageOffers(QList<FolderFile> files, const std::optional<QString>& userID, bool relayActive, double now)
{
    sortByName(files);
    // offer() returns the user id in lower case, so this side has to match.
    const std::optional<QString> user = userID ? std::optional(userID->toLower()) : std::nullopt;
    OfferTriage triage;
    for (const FolderFile& file : std::as_const(files)) {
        const auto jobID = jobIDOfFileName(file.name);
        // Files not named like an offer are neither kept nor listed for removal.
        if (!jobID)
            continue;
        // With the relay off nothing is parsed, and each file named like an offer goes to
        // `remove`, as do invalid, expired and other users' offers.
        const auto found = relayActive ? offer(file.bytes, file.name, now) : std::nullopt;
        if (found && user && found->userID == *user)
            triage.keep.insert(*jobID, *found);
        else
            triage.remove.append(file.name);
    }
    return triage;
}

UsedCodeTriage triageUsedCodes(QList<FolderFile> files, bool relayActive, double now)
{
    sortByName(files);
    UsedCodeTriage triage;
    for (const FolderFile& file : std::as_const(files)) {
        // Dot files stay in place, neither announced nor removed.
        if (file.name.startsWith(u'.'))
            continue;
        // Listed before the content is looked at, so malformed and outdated records go as well.
        triage.remove.append(file.name);
        if (!relayActive)
            continue;
        const auto used = UsedLoginCode::fromJson(file.bytes, file.name);
        // A use exactly as old as the window is already too old, while one exactly the allowed
        // skew ahead of the clock still counts.
        if (used && now - used->usedAt < kAnnounceWindowSeconds && used->usedAt <= now + kAnnounceSkewSeconds)
            triage.announce.append(*used);
    }
    return triage;
}

bool isMaskedCode(const QString& text)
{
    static const QChar kDot(0x2022);
    qsizetype dots = 0;
    while (dots < text.size() && text.at(dots) == kDot)
        ++dots;
    // Two to six bullets and then exactly two characters: "••••12" has four bullets and length 6
    // and passes, "•12" has too few. The length check also keeps the two accesses below in range.
    if (dots < 2 || dots > 6 || text.size() != dots + 2)
        return false;
    // Compares with ASCII digits, as QChar::isDigit() would also accept those of other scripts.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    return digit(text.at(dots)) && digit(text.at(dots + 1));
}

std::optional<QString> cleanLabel(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Trimming comes first, so a label of spaces counts as empty and is refused. One that is too
    // long is refused, not cut.
    const QString label = trimmed(value.toString());
    const qsizetype characters = graphemeCount(label);
    if (characters < 1 || characters > kLabelMaxCharacters || containsControlCharacter(label))
        return std::nullopt;
    return label;
}

bool isControlCharacter(char32_t point)
{
    const QChar::Category category = QChar::category(point);
    // The format category includes zero-width characters and direction overrides, which are
    // invisible yet can change how a text reads.
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool containsControlCharacter(const QString& text)
{
    // Surrogate pairs are joined first, so characters beyond the 16-bit range get their true
    // category.
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint point) { return isControlCharacter(point); });
}

} // namespace orvane::OtpOffers
