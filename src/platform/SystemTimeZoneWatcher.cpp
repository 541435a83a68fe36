/*
 * Reports when the system's time zone changes. File watches on the configuration folder and the
 * time service's signal on the system bus both lead to recheck(), which reads the zone again and
 * compares it with the last one seen. The triggers carry no zone themselves, so several of them
 * for one change still give one changed() signal. Both kinds of trigger need a running event loop.
 */
#include "platform/SystemTimeZoneWatcher.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <ctime>

namespace orvane {

namespace {

const QString kTimedateService = QStringLiteral("org.freedesktop.timedate1");
const QString kTimedatePath = QStringLiteral("/org/freedesktop/timedate1");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTimezoneProperty = QStringLiteral("Timezone");

class LiveSystemTimeZoneWatcher final : public SystemTimeZoneWatcher {
    Q_OBJECT
public:
    LiveSystemTimeZoneWatcher(const QString& configFolder, std::function<QString()> zoneID)
        : m_folder(configFolder)
        , m_zoneID(std::move(zoneID))
        , m_last(m_zoneID())
    {
        // The link is replaced by a rename, which ends a watch on the file itself: the folder's watch sees it.
        m_files.addPath(m_folder);
        watchFiles();
        connect(&m_files, &QFileSystemWatcher::directoryChanged, this, &LiveSystemTimeZoneWatcher::recheck);
        connect(&m_files, &QFileSystemWatcher::fileChanged, this, &LiveSystemTimeZoneWatcher::recheck);

        QDBusConnection bus = QDBusConnection::systemBus();
        // Without a system bus the file watches work alone.
        if (bus.isConnected())
            bus.connect(kTimedateService, kTimedatePath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                        this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        // The signal names the interface whose properties changed, and for this service that is
        // the same text as the service name. A property is listed either with its new value or,
        // without one, as invalidated, so both lists are searched.
        if (interface == kTimedateService
            && (changed.contains(kTimezoneProperty) || invalidated.contains(kTimezoneProperty)))
            recheck();
    }

private:
    void watchFiles()
    {
        const QDir folder(m_folder);
        for (const QString& name : {QStringLiteral("localtime"), QStringLiteral("timezone")}) {
            const QString path = folder.filePath(name);
            // The watcher drops a file that was removed or replaced, so a path missing from its
            // list is added again once it exists. A link whose target is missing does not count as
            // existing and waits for a later folder event.
            if (!m_files.files().contains(path) && QFileInfo::exists(path))
                m_files.addPath(path);
        }
    }

    void recheck()
    {
        // Done before the comparison: a link replaced by one to the same zone returns early below,
        // and its file would otherwise stay unwatched.
        watchFiles();
        const QString zone = m_zoneID();
        if (zone == m_last)
            return;
        // Stored before the signal, so a receiver that causes another check finds no difference
        // and the signal is not repeated.
        m_last = zone;
        emit changed();
    }

    QString m_folder;
    // Must stay declared above m_last, which is initialized by calling it; members are initialized
    // in the order of their declaration.
    std::function<QString()> m_zoneID;
    QString m_last;
    QFileSystemWatcher m_files;
};

} // namespace

QString SystemTimeZoneWatcher::currentZoneID()
{
    // Makes the C library take up the zone settings again, so its local-time functions follow the
    // change too.
    tzset();
    return normalizedZoneID(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

QString SystemTimeZoneWatcher::normalizedZoneID(const QString& id)
{
    // Distributions link "localtime" to one of the tz database's other names for UTC ("Etc/UTC" mostly);
    // the zone lists (and the server) know it as "UTC".
    static const QStringList utcNames{QStringLiteral("Etc/UTC"),       QStringLiteral("Etc/UCT"),
                                      QStringLiteral("Etc/Universal"), QStringLiteral("Etc/Zulu"),
                                      QStringLiteral("UCT"),           QStringLiteral("Universal"),
                                      QStringLiteral("Zulu")};
    // Names are compared exactly: "Etc/Zulu" becomes "UTC", while "Europe/Paris" and an empty id
    // come back unchanged.
    return utcNames.contains(id) ? QStringLiteral("UTC") : id;
}

std::unique_ptr<SystemTimeZoneWatcher> SystemTimeZoneWatcher::live(const QString& configFolder,
                                                                   std::function<QString()> zoneID)
{
    // An empty function is replaced here, since the constructor calls it at once. The folder
    // decides just what is watched; the zone itself comes from the function.
    return std::make_unique<LiveSystemTimeZoneWatcher>(configFolder, zoneID ? std::move(zoneID) : &currentZoneID);
}

} // namespace orvane

#include "SystemTimeZoneWatcher.moc"

// Its meta-object code goes into this file's batch, not the folder's shared one, which the native host links.
#include "moc_SystemTimeZoneWatcher.cpp"
