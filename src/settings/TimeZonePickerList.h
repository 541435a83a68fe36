#pragma once

#include "settings/TimeZoneText.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListView;

namespace orvane {

class TimeZonePickerRows;

// The searchable list of every zone the system knows: a search field over whole-row buttons, each the zone's
// identifier (in primary text for the zone in effect) and its UTC offset now. The list follows the query on
// every keystroke; a row hands its identifier to `onPick`, and so does Return when the search leaves one row. 340 ×
// 340.
class TimeZonePickerList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 340;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kMinimumListHeight = 260;
    static constexpr int kRowHeight = 26;
    // What the list's rows hold beside their text (the spaced identifier) and colour.
    enum Role { identifierRole = Qt::UserRole, offsetRole };

    TimeZonePickerList(QString selected, std::function<void(const QString&)> onPick, QWidget* parent = nullptr);
    ~TimeZonePickerList() override;

    const QString& selected() const { return m_selected; }
    QString query() const;
    QLineEdit* searchField() const { return m_field; }
    QListView* list() const { return m_list; }
    // The rows on the list now, top to bottom.
    QStringList shownIdentifiers() const;
    // The row of `identifier` in the list's viewport, scrolled into view first; empty when it is not listed.
    QRect rowRect(const QString& identifier) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showMatches();

    QString m_selected;
    std::function<void(const QString&)> m_onPick;
    // Made with the picker, so the names are worked out at most once per opening.
    TimeZoneSearchIndex m_index;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    TimeZonePickerRows* m_rows = nullptr;
};

} // namespace orvane
