/*
 * Keeps a note of each handed-out sign-in code as a small JSON file named after its job. write()
 * stores the job, merchant origin and time but not the code itself, and fromJson() accepts a file
 * only if its name agrees with the job inside.
 */
#include "UsedLoginCode.h"

#include "HostKeychainAccess.h"
#include "foundation/strict/Strict.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace orvane {

QString UsedLoginCode::merchant() const
{
    const QUrl url(merchantOrigin);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return merchantOrigin;
}

std::expected<void, FileError> UsedLoginCode::write(const QString& directory) const
{
    if (auto made = ensurePrivateFolder(directory); !made)
        return std::unexpected(made.error());
    // Compact, keys sorted (QJsonObject keeps them so).
    QJsonObject o;
    o.insert(QStringLiteral("job_id"), jobID);
    o.insert(QStringLiteral("merchant_origin"), merchantOrigin);
    o.insert(QStringLiteral("used_at"), usedAt);
    AtomicWriteOptions options;
    // The random part keeps two writes for one job apart, and the .tmp ending makes fromJson
    // refuse a leftover.
    options.tempName = u'.' + jobID + u'.' + strict::newUuidString() + QStringLiteral(".tmp");
    options.mode = 0600;
    return writeFileAtomically(directory + u'/' + jobID + QStringLiteral(".json"),
                               QJsonDocument(o).toJson(QJsonDocument::Compact), options);
}

std::optional<UsedLoginCode> UsedLoginCode::fromJson(const QByteArray& data, const QString& fileName)
{
    if (!fileName.endsWith(QStringLiteral(".json")))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue job = o.value(QStringLiteral("job_id"));
    const auto jobKey = job.isString() ? lowerCaseUuid(job.toString()) : std::nullopt;
    // The name must use the lower-case ID, so write() needs jobID in that form.
    if (!jobKey || fileName != *jobKey + QStringLiteral(".json"))
        return std::nullopt;
    const QJsonValue origin = o.value(QStringLiteral("merchant_origin"));
    if (!origin.isString() || origin.toString().isEmpty() || origin.toString().size() > 256)
        return std::nullopt;
    const QJsonValue used = o.value(QStringLiteral("used_at"));
    if (!used.isDouble())
        return std::nullopt;
    return UsedLoginCode{*jobKey, origin.toString(), used.toDouble()};
}

} // namespace orvane
