#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orvane {

// A column of rows, one widget per id, for lists whose rows hold state of their own (an open note, a
// disclosure). setRows() brings the column to a new list of ids: it makes the widgets of new ids, updates
// the kept ones in place, drops the widgets of ids that left and moves the rest into the new order. A
// kept row is never made again, so what is being typed in it survives every refresh.
class KeyedRowList : public QWidget {
    Q_OBJECT
public:
    using Make = std::function<QWidget*(const QString& id)>;
    using Update = std::function<void(QWidget* row, const QString& id)>;

    explicit KeyedRowList(int spacing = 0, QWidget* parent = nullptr);

    // A repeated id counts once, at its first place. `update` runs for every kept row, not for new ones.
    void setRows(const QStringList& ids, const Make& make, const Update& update = {});

    const QStringList& ids() const { return m_ids; }
    // Null for an id not in the list.
    QWidget* row(const QString& id) const { return m_rows.value(id); }

private:
    QVBoxLayout* m_layout = nullptr;
    QStringList m_ids;
    QHash<QString, QWidget*> m_rows;
};

} // namespace orvane
