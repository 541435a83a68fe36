#pragma once

#include "canvas/CanvasSlots.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class Clock;
class OVHoverRow;

// The palette's people and highlight, apart from any widget. `people` is rebuilt from the query and
// the relationships; typing puts the highlight back on the first row, new relationships leave it.
class PaletteModel {
public:
    static constexpr qsizetype kMaxRows = 6;

    enum class Area { prompt, directionControl, tooLong, noMatches, list };

    const QString& query() const { return m_query; }
    const QList<Relationship>& relationships() const { return m_relationships; }
    const QList<Relationship>& people() const { return m_people; }
    int selection() const { return m_selection; }

    // Highlight to the first row, then the people again.
    void setQuery(const QString& query);
    // The people again; the highlight stays, even past the end of a shorter list. `inGraph`: the people of the graph
    // they were kept of.
    void setRelationships(const QList<Relationship>& relationships, qint64 inGraph = 0);
    void recomputePeople();
    // Wraps around; nothing without rows.
    void moveSelection(int step);
    void select(int index);
    // The highlighted row, when the highlight is on one.
    std::optional<Relationship> pickSelection() const;

    Area area() const;
    // "Type a name.", what is wrong with a search that holds a direction control (names are shown and found without
    // them), the search's limit when it is over it, or "No matches across N people." with N grouped in `locale` (the
    // closest N of the graph's, when it held more); empty for the list.
    QString areaText(const QLocale& locale) const;

private:
    QString m_query;
    QList<Relationship> m_relationships;
    qint64 m_inGraph = 0;
    QList<Relationship> m_people;
    int m_selection = 0;
};

// The best `kMaxRows` matches of `query` in the palette order; none for a blank query.
QList<Relationship> paletteMatches(const QString& query, const QList<Relationship>& relationships);

// A row's name: the display name, or "Unknown" when missing or empty.
QString paletteRowName(const Relationship& person);
// "T<ring> · <Context> · last <age>", as in "T3 · Professional · last Never".
QString paletteRowDetail(const Relationship& person, const QDateTime& now);

// The keyboard-first people finder: a floating card with a search field bound to the canvas state's
// `searchQuery` and up to six people. It never closes itself; Escape asks `onClose`, a pick `onPickPerson`.
class CommandPaletteView : public QWidget {
    Q_OBJECT

public:
    CommandPaletteView(PaletteInputs inputs, std::shared_ptr<Clock> clock, const QLocale& locale = QLocale::system(),
                       QWidget* parent = nullptr);
    ~CommandPaletteView() override;

    const PaletteInputs& inputs() const { return m_inputs; }
    // A new relationship list recomputes the people; the highlight stays.
    void setInputs(PaletteInputs inputs);

    const PaletteModel& model() const { return m_model; }
    QLineEdit* field() const { return m_field; }
    // The text shown instead of the list, empty while the list shows.
    QString areaText() const;
    QList<OVHoverRow*> rows() const { return m_rows; }

    void moveSelection(int step);
    void pickSelection();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void queryChanged();
    void rebuildArea();
    void showSelection();
    void centreSelection();
    void refreshColors();

    PaletteInputs m_inputs;
    std::shared_ptr<Clock> m_clock;
    QLocale m_locale;
    PaletteModel m_model;
    QLineEdit* m_field = nullptr;
    QLabel* m_message = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QList<OVHoverRow*> m_rows;
    QList<QWidget*> m_returnChips;
};

} // namespace orvane
