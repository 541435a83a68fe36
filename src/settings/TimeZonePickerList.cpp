/*
 * Shows time zones as a list narrowed by a search field and hands the chosen identifier to a
 * callback. A change of the text runs through `showMatches`, which filters the search index and
 * resets the row model; the delegate then draws what the model's roles give it. Identifiers travel
 * unchanged from the index to the callback, while the spaced form serves display and
 * accessibility. The model fixes one moment as now and keeps the offset labels it has worked out,
 * so changing the search does not repeat that work.
 */
#include "settings/TimeZonePickerList.h"

#include "uikit/KitScrollBars.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRowInset = 6;

// One row: the spaced identifier on the left in the colour the model gives, the offset on the right.
class PickerRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row without the base class, so no style background, hover or selection mark
    // appears. The offset comes first because its width decides where the name must end. In a row
    // 316 wide the insets leave 304, and an offset 60 wide with the gap of 8 leaves 236 for the
    // name, which is cut with an ellipsis beyond that.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect area = option.rect.adjusted(kRowInset, 0, -kRowInset, 0);
        painter->save();
        const QString offset = index.data(TimeZonePickerList::offsetRole).toString();
        const QFont offsetFont = OVFonts::sans(12);
        const int offsetWidth = QFontMetrics(offsetFont).horizontalAdvance(offset);
        painter->setFont(offsetFont);
        painter->setPen(OVPalette::inkMuted().color());
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, offset);

        const QFont nameFont = OVFonts::body();
        const QRect nameArea = area.adjusted(0, 0, -(offsetWidth + 8), 0);
        painter->setFont(nameFont);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameArea.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), TimeZonePickerList::kRowHeight);
    }
};

} // namespace

// The rows of the picker: the matching identifiers, with each zone's offset now, worked out once per zone.
class TimeZonePickerRows final : public QAbstractListModel {
public:
    TimeZonePickerRows(QString selected, QObject* parent)
        : QAbstractListModel(parent)
        , m_selected(std::move(selected))
        , m_now(QDateTime::currentDateTimeUtc())
    {
    }

    const QStringList& identifiers() const { return m_identifiers; }
    // The rows are replaced as a whole, so model indexes held from before the call are no longer
    // valid. Cached offsets stay, being kept by identifier and not by row.
    void setIdentifiers(const QStringList& identifiers)
    {
        beginResetModel();
        m_identifiers = identifiers;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_identifiers.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_identifiers.size())
            return {};
        const QString& identifier = m_identifiers.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return spacedTimeZoneIdentifier(identifier);
        case Qt::ForegroundRole:
            // The list allows no selection, so this colour is what marks the zone in effect.
            return (identifier == m_selected ? OVPalette::ink() : OVPalette::inkSecondary()).color();
        case TimeZonePickerList::identifierRole:
            return identifier;
        case TimeZonePickerList::offsetRole:
            return offsetLabel(identifier);
        default:
            return {};
        }
    }

private:
    QString offsetLabel(const QString& identifier) const
    {
        auto known = m_offsets.constFind(identifier);
        if (known != m_offsets.constEnd())
            return *known;
        const std::optional<QTimeZone> zone = knownTimeZone(identifier);
        // `offsetFromUtc` gives seconds, so a zone nine hours ahead yields 32400. An identifier
        // with no known zone is labelled as a zero offset.
        const QString label = utcOffsetLabel(zone ? zone->offsetFromUtc(m_now) : 0);
        m_offsets.insert(identifier, label);
        return label;
    }

    QString m_selected;
    // One moment serves all rows, so their offsets belong together. A daylight-saving change while
    // the picker is open shows only in a newly made one.
    QDateTime m_now;
    QStringList m_identifiers;
    // Mutable because `data` is const yet fills it as rows are first asked for.
    mutable QHash<QString, QString> m_offsets;
};

TimeZonePickerList::TimeZonePickerList(QString selected, std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent)
    , m_selected(std::move(selected))
    , m_onPick(std::move(onPick))
    , m_index(knownTimeZoneIdentifiers(), QLocale())
{
    setObjectName(QStringLiteral("orvane.settings.timeZonePicker"));
    setFixedSize(kSize, kSize);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Search city or region"));
    m_field->setAccessibleName(QStringLiteral("Search city or region"));
    m_field->setFont(OVFonts::body());
    m_field->setClearButtonEnabled(false);
    stack->addWidget(m_field);

    m_rows = new TimeZonePickerRows(m_selected, this);
    m_list = new QListView(this);
    styleScrollBars(m_list);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new PickerRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // A click on a row leaves the focus, and so the typing, in the search field.
    m_list->setFocusPolicy(Qt::NoFocus);
    // Holds because the delegate gives each row the same size; rows of varying height would be
    // laid out wrongly.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The popover's own ground shows through.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // Padding takes 24 of the 340 and the spacing 8, so a list of at least 260 leaves the field up
    // to 48.
    m_list->setMinimumHeight(kMinimumListHeight);
    m_list->setAccessibleName(QStringLiteral("Time zones"));
    stack->addWidget(m_list, 1);

    // Connected after the list and its model exist, as `showMatches` uses both.
    connect(m_field, &QLineEdit::textChanged, this, &TimeZonePickerList::showMatches);
    // Return takes the one zone the search leaves; with several (or none) it waits for a click.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const QStringList shown = m_rows->identifiers();
        if (shown.size() == 1 && m_onPick)
            m_onPick(shown.first());
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Read through its own role, because the display text is respaced and may no longer match
        // the identifier.
        const QString identifier = index.data(identifierRole).toString();
        if (m_onPick && !identifier.isEmpty())
            m_onPick(identifier);
    });
    // No text change has been signalled yet, so the first filling is asked for here.
    showMatches();
}

TimeZonePickerList::~TimeZonePickerList() = default;

void TimeZonePickerList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Typing searches at once: the field takes the keys as the picker comes up in its popover.
    m_field->setFocus(Qt::PopupFocusReason);
}

QString TimeZonePickerList::query() const
{
    return m_field->text();
}

QStringList TimeZonePickerList::shownIdentifiers() const
{
    return m_rows->identifiers();
}

QRect TimeZonePickerList::rowRect(const QString& identifier) const
{
    const qsizetype row = m_rows->identifiers().indexOf(identifier);
    if (row < 0)
        return {};
    const QModelIndex index = m_rows->index(int(row));
    // Scrolling comes first because `visualRect` is relative to the viewport: a rectangle measured
    // earlier would be out of place afterwards.
    m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    return m_list->visualRect(index);
}

void TimeZonePickerList::showMatches()
{
    m_rows->setIdentifiers(m_index.filter(query()));
    m_list->scrollToTop();
}

} // namespace orvane
