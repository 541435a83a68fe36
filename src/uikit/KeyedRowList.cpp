/*
 * Brings a column of widgets in line with a new list of ids in three passes: drop repeated ids,
 * remove the rows whose id has left, then walk the new order making, updating or moving rows.
 * Removal comes first so that layout positions in the last pass count only rows that stay.
 */
#include "uikit/KeyedRowList.h"

#include <QSet>
#include <QVBoxLayout>

namespace orvane {

KeyedRowList::KeyedRowList(int spacing, QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

void KeyedRowList::setRows(const QStringList& ids, const Make& make, const Update& update)
{
    QStringList order;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            order.append(id);
        }
    }

    for (const QString& id : std::as_const(m_ids)) {
        if (seen.contains(id))
            continue;
        QWidget* gone = m_rows.take(id);
        m_layout->removeWidget(gone);
        gone->hide();
        // A row may be dropped from inside its own handler (a flag that removes its item): delete it once
        // that handler has returned.
        gone->deleteLater();
    }

    for (int index = 0; index < order.size(); ++index) {
        const QString& id = order[index];
        QWidget* widget = m_rows.value(id);
        if (!widget) {
            widget = make(id);
            m_rows.insert(id, widget);
            m_layout->insertWidget(index, widget);
            widget->show();
            continue;
        }
        if (update)
            update(widget, id);
        // Places before index are already final, so only a row out of place is moved. Going from
        // a, b, c to c, a, b moves c alone: once it is at 0, a and b already stand at 1 and 2.
        if (m_layout->indexOf(widget) != index) {
            m_layout->removeWidget(widget);
            m_layout->insertWidget(index, widget);
        }
    }
    m_ids = order;
}

} // namespace orvane
