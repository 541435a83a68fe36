#pragma once

// The `id`s of a list of records, in order: what a test compares a list with.

#include <QList>
#include <QStringList>

namespace orvane::testing {

template <class Row>
QStringList idsOf(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& row : rows)
        out.append(row.id);
    return out;
}

} // namespace orvane::testing
