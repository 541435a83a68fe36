#pragma once

#include <QList>
#include <QLocale>
#include <QString>

namespace orvane {

struct Relationship;

// One person the user hid from the graph, as the hidden-people list shows them.
struct HiddenPerson {
    QString id; // the person's `peer_id`
    QString name;

    bool operator==(const HiddenPerson&) const = default;

    // One entry per hidden person (rows of one person on several channels fold into one), named by the
    // first non-empty display name among its hidden rows, else "Unknown". Ordered by name, case-insensitively
    // as `locale` sorts text, then by id.
    static QList<HiddenPerson> list(const QList<Relationship>& rows, const QLocale& locale = QLocale());
};

} // namespace orvane
