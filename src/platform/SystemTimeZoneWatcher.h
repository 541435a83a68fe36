#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

// Tells when the system's time zone changes. Linux sends no notification for it, so the live watcher follows
// timedate1 on the system bus and the configuration folder that holds "localtime" and "timezone".
class SystemTimeZoneWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The system zone's identifier, read afresh: the C library's zone is reset first, so that the
    // next local-time conversion uses the new zone too.
    static QString currentZoneID();
    // `id` as the zone lists name it: the tz database's other names for UTC become "UTC"; others stay.
    static QString normalizedZoneID(const QString& id);

    // Watches `configFolder` (the live system's "/etc") and timedate1. `zoneID` reads the identifier it
    // compares; `currentZoneID` unless given.
    static std::unique_ptr<SystemTimeZoneWatcher> live(const QString& configFolder = QStringLiteral("/etc"),
                                                       std::function<QString()> zoneID = {});

signals:
    // Once per real change of the zone's identifier.
    void changed();
};

} // namespace orvane
