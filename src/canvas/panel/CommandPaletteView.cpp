/*
 * Runs the search for a person as a keyboard-driven card: a model without widgets holds the query,
 * the people, the matches and the highlight, and the view turns them into one message or a list of
 * rows. The query lives in CanvasState: typing writes it there, and its change signal comes back
 * through queryChanged() to the model and rebuildArea(), so a query set elsewhere takes the same
 * path. New people also rebuild the area, while moving the highlight only restyles the rows that
 * exist. Rows, their return chips and the model's matches share one index.
 */
#include "canvas/panel/CommandPaletteView.h"

#include "canvas/CanvasState.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "foundation/time/RelativeAge.h"
#include "graph/LensClassifier.h"
#include "graph/RingsMotionState.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KbdChip.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/PlainTextField.h"
#include "uikit/SymbolLabel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// The list is as high as its rows up to this height; beyond it the rows scroll.
constexpr int kMaxListHeight = 380;
constexpr qreal kCornerRadius = 16;
constexpr qreal kShadowBlur = 35;
constexpr qreal kShadowDrop = 24;
constexpr int kAvatarSize = 24;

// The palette's search field: Up, Down, Return and Escape are the palette's and go no further.
class PaletteField final : public QLineEdit {
public:
    // The three callbacks are called without a check, so they must be set before the field can
    // receive a key; build() sets them right after making it.
    std::function<void(int)> onMove;
    std::function<void()> onReturn;
    std::function<void()> onEscape;

    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
            onMove(-1);
            break;
        case Qt::Key_Down:
            onMove(1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            onReturn();
            break;
        case Qt::Key_Escape:
            onEscape();
            break;
        default:
            QLineEdit::keyPressEvent(event);
            // Returning here leaves the line edit's own verdict on the event in place, so a key it
            // ignores still travels to the parent widgets; the accept() below would swallow it.
            return;
        }
        event->accept();
    }
};

// The sentence for a search that holds a direction control, as the entries that refuse them say it; none without one.
std::optional<QString> directionControlProblem(const QString& query)
{
    // This cheap scan settles ordinary queries, so the rule below is applied only to text that
    // holds such a character.
    if (std::ranges::none_of(query, [](QChar c) { return isDirectionControl(c.unicode()); }))
        return std::nullopt;
    // The limit is one no query reaches, because an overlong search has its own area and message
    // and must not be reported here.
    static const EntryRule rule{QStringLiteral("The search"), std::numeric_limits<qsizetype>::max(), true, true, false};
    return entryFault(query, rule) == EntryFault::directionControl ? entryProblem(query, rule) : std::nullopt;
}

} // namespace

// A new query gives a different list, so the highlight returns to the first row, even when there
// turns out to be none.
void PaletteModel::setQuery(const QString& query)
{
    m_query = query;
    m_selection = 0;
    recomputePeople();
}

// Unlike a new query, new people leave the highlight's index alone, so a refresh does not throw
// the user back to the top. The index is kept, not the person: another person may now be at that
// place, or nobody.
void PaletteModel::setRelationships(const QList<Relationship>& relationships, qint64 inGraph)
{
    m_relationships = relationships;
    m_inGraph = inGraph;
    recomputePeople();
}

void PaletteModel::recomputePeople()
{
    // area() is asked while m_people still holds the former matches. That is harmless, because it
    // reads them only to choose between noMatches and list, after the direction control case has
    // been decided.
    m_people = area() == Area::directionControl ? QList<Relationship>() : paletteMatches(m_query, m_relationships);
}

// Moves the highlight with wrap-around. With 3 rows, a step of -1 from row 0 gives (-1 % 3 + 3) %
// 3 = 2, the last row; the added n is needed because the remainder of a negative number is
// negative in C++.
void PaletteModel::moveSelection(int step)
{
    const auto n = static_cast<int>(m_people.size());
    // An empty list has to leave here, as the modulo below would divide by zero.
    if (n == 0)
        return;
    // The highlight may lie past a list that shrank; the modulo brings it back in range.
    m_selection = ((m_selection + step) % n + n) % n;
}

// The index is stored unchecked; pickSelection() does the range check.
void PaletteModel::select(int index)
{
    m_selection = index;
}

// Gives nobody when the highlight lies outside the matches, as it can after the list shrank or
// when it is empty.
std::optional<Relationship> PaletteModel::pickSelection() const
{
    if (m_selection < 0 || m_selection >= m_people.size())
        return std::nullopt;
    return m_people.at(m_selection);
}

// The first case that holds wins. A query of spaces only counts as empty, and one that is both too
// long and holds a direction control is reported for the control.
PaletteModel::Area PaletteModel::area() const
{
    if (trimmed(m_query).isEmpty())
        return Area::prompt;
    if (directionControlProblem(m_query))
        return Area::directionControl;
    if (isSearchTooLong(m_query))
        return Area::tooLong;
    return m_people.isEmpty() ? Area::noMatches : Area::list;
}

// The one message for the current area; the list area has none and gives an empty string.
QString PaletteModel::areaText(const QLocale& locale) const
{
    switch (area()) {
    case Area::prompt:
        return CommandPaletteView::tr("Type a name.");
    case Area::directionControl:
        return directionControlProblem(m_query).value_or(QString());
    case Area::tooLong:
        return CommandPaletteView::tr(
                   "A search holds up to %1 characters; this one has %2. Shorten it to find someone.")
            .arg(locale.toString(kMaxSearchCharacters), locale.toString(graphemeCount(trimmed(m_query))));
    case Area::noMatches:
        // The graph holds more people than were handed to the palette, so the message must not
        // claim that all were searched; with 2,000 given of 5,000, both numbers go into the text.
        if (m_inGraph > m_relationships.size())
            return CommandPaletteView::tr("No matches across %1.")
                .arg(LensClassifier::closestOfText(m_relationships.size(), m_inGraph, locale));
        return CommandPaletteView::tr("No matches across %1 people.").arg(locale.toString(m_relationships.size()));
    case Area::list:
        break;
    }
    return {};
}

// Finds the matching ids first, then orders the people and cuts the list at kMaxRows. A query for
// which no ids are given yields no rows, the same as one that matches nobody. The rows are copies,
// so they do not depend on the list passed in.
QList<Relationship> paletteMatches(const QString& query, const QList<Relationship>& relationships)
{
    const auto ids = matchingPeople(query, relationships);
    if (!ids)
        return {};
    QList<Relationship> rows;
    for (const Relationship* person : peopleInPaletteOrder(relationships, *ids, query, PaletteModel::kMaxRows))
        rows << *person;
    return rows;
}

// An empty name counts as a missing one, so a row and its avatar always have some text.
QString paletteRowName(const Relationship& person)
{
    return person.display_name && !person.display_name->isEmpty() ? *person.display_name
                                                                  : CommandPaletteView::tr("Unknown");
}

QString paletteRowDetail(const Relationship& person, const QDateTime& now)
{
    const QString context = person.context ? labelWords(*person.context) : CommandPaletteView::tr("Unknown");
    const QString age = relativeAge(parseISODate(person.last_interaction_ts), now);
    // Context and age are filled in by a single arg() call, so a context that itself contains "%3"
    // is not mistaken for the place of the age.
    return QStringLiteral("T%1 · %2 · last %3").arg(RingsMotionState::ringOf(person)).arg(context, age);
}

// The state must not be null, as it is read at once. The model gets its people and query before
// any widget exists, and rebuildArea() comes last because it writes to the widgets made by
// build().
CommandPaletteView::CommandPaletteView(PaletteInputs inputs, std::shared_ptr<Clock> clock, const QLocale& locale,
                                       QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_clock(std::move(clock))
    , m_locale(locale)
{
    setObjectName(QStringLiteral("canvas.palette"));
    setFixedWidth(OVMetrics::commandPaletteWidth);
    m_model.setRelationships(m_inputs.relationships, m_inputs.peopleInGraph);
    m_model.setQuery(m_inputs.state->searchQuery());
    build();
    connect(m_inputs.state, &CanvasState::searchQueryChanged, this, &CommandPaletteView::queryChanged);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &CommandPaletteView::refreshColors);
    rebuildArea();
}

CommandPaletteView::~CommandPaletteView() = default;

// Makes the parts that last as long as the palette: field, message, empty list and shadow. What
// the message and the list hold is left to rebuildArea().
void CommandPaletteView::build()
{
    auto* column = bareLayout(new QVBoxLayout(this), 0);

    auto* search = new QWidget(this);
    auto* row = new QHBoxLayout(search);
    row->setContentsMargins(int(OVMetrics::space14), int(OVMetrics::space12), int(OVMetrics::space14),
                            int(OVMetrics::space12));
    row->setSpacing(int(OVMetrics::space10));
    row->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), OVPalette::inkMuted(), 13, search));
    auto* field = new PaletteField(search);
    field->setObjectName(QStringLiteral("palette.field"));
    makePlainTextField(*field, OVFonts::sans(15));
    // A long paste stays whole; the palette says when it is over the limit.
    keepWholeText(*field);
    field->setPlaceholderText(tr("Find a person in your graph…"));
    field->setText(m_inputs.state->searchQuery());
    field->onMove = [this](int step) { moveSelection(step); };
    field->onReturn = [this] { pickSelection(); };
    field->onEscape = [this] {
        if (m_inputs.onClose)
            m_inputs.onClose();
    };
    // textEdited is sent for the user's edits only, not for setText(), so a query written into the
    // field by queryChanged() is not sent back to the state.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_inputs.state->setSearchQuery(text); });
    m_field = field;
    row->addWidget(field, 1);
    row->addWidget(new KbdChip(QStringLiteral("esc"), search));
    column->addWidget(search);
    column->addWidget(new HairlineDivider(OVPalette::rule(), this));

    m_message = new OVLabel(QString(), OVFonts::sans(12), OVPalette::inkMuted(), this);
    m_message->setObjectName(QStringLiteral("palette.message"));
    m_message->setWordWrap(true);
    const int pad = int(OVMetrics::space14);
    m_message->setContentsMargins(pad, pad, pad, pad);
    column->addWidget(m_message);

    m_scroll = new QScrollArea(this);
    styleScrollBars(m_scroll);
    m_scroll->setObjectName(QStringLiteral("palette.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(m_scroll);
    m_listColumn = new QVBoxLayout(m_list);
    const int listPad = int(OVMetrics::space8);
    m_listColumn->setContentsMargins(listPad, listPad, listPad, listPad);
    m_listColumn->setSpacing(2);
    m_scroll->setWidget(m_list);
    // The scroll area fills what it holds; the card's own fill and rounded corners show through instead.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, kShadowDrop);
    setGraphicsEffect(shadow);
    // Has to follow setGraphicsEffect(), because refreshColors() finds the shadow through
    // graphicsEffect().
    refreshColors();
}

// Callbacks are read when they are used, so new ones take effect without a rebuild. The query
// signal is connected in the constructor alone, so the inputs must keep naming the same state
// object.
void CommandPaletteView::setInputs(PaletteInputs inputs)
{
    // Compared before the move below, which overwrites the former inputs. Unchanged people leave
    // the rows, and with them the scroll position, untouched.
    const bool peopleChanged = inputs.relationships != m_inputs.relationships
                               || inputs.peopleInGraph != m_inputs.peopleInGraph;
    m_inputs = std::move(inputs);
    if (!peopleChanged)
        return;
    m_model.setRelationships(m_inputs.relationships, m_inputs.peopleInGraph);
    rebuildArea();
}

QString CommandPaletteView::areaText() const
{
    return m_model.areaText(m_locale);
}

void CommandPaletteView::moveSelection(int step)
{
    m_model.moveSelection(step);
    showSelection();
}

void CommandPaletteView::pickSelection()
{
    if (const auto person = m_model.pickSelection(); person && m_inputs.onPickPerson)
        m_inputs.onPickPerson(*person);
}

// Focus goes to the field each time the palette is shown, so typing and the arrow keys work
// without a click.
void CommandPaletteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The people were found when the palette was made.
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, rect(), kCornerRadius, OVPalette::panel().color(), OVPalette::rule().color());
}

void CommandPaletteView::queryChanged()
{
    const QString query = m_inputs.state->searchQuery();
    // Setting the same text again would move the cursor to the end and clear the undo history,
    // which would disturb typing in the middle of the query.
    if (m_field->text() != query)
        m_field->setText(query);
    m_model.setQuery(query);
    rebuildArea();
}

// Replaces whatever lies below the field with the model's current area. It must run after each
// change of the matches, because the rows refer to people by index.
void CommandPaletteView::rebuildArea()
{
    const bool list = m_model.area() == PaletteModel::Area::list;
    m_message->setText(areaText());
    m_message->setVisible(!list);
    m_scroll->setVisible(list);

    // A row may be the one whose click got us here: it goes once that click is over.
    for (OVHoverRow* row : std::as_const(m_rows)) {
        // Deletion waits for the event loop, so the old rows are hidden now and do not appear
        // beside the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_returnChips.clear();
    // Taking an item out of the layout does not delete its widget, so the "People" label is
    // deleted here by hand. Hover rows are skipped, as they are already due for deletion and one
    // of them may still be handling its click; the stretch has no widget.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        if (item->widget() && !qobject_cast<OVHoverRow*>(item->widget()))
            delete item->widget();
        delete item;
    }
    if (list) {
        auto* label = new QWidget(m_list);
        auto* labelPad = new QVBoxLayout(label);
        labelPad->setContentsMargins(int(OVMetrics::space8), int(OVMetrics::space8), int(OVMetrics::space8),
                                     int(OVMetrics::space4));
        labelPad->addWidget(new MonoSectionLabel(tr("People"), OVPalette::inkMuted(), label));
        m_listColumn->addWidget(label);
        // The label and rows are shown now, not in a later turn, so that the list's height counts them.
        label->show();
        // Read once, so the ages in all rows are counted from the same moment.
        const QDateTime now = m_clock->now();
        const QList<Relationship>& people = m_model.people();
        for (int i = 0; i < people.size(); ++i) {
            const Relationship& person = people.at(i);
            auto* content = new QWidget;
            auto* line = bareLayout(new QHBoxLayout(content), int(OVMetrics::space10));
            const QString name = paletteRowName(person);
            line->addWidget(new AvatarView(name, contextColor(person.context), kAvatarSize, std::nullopt, content));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto* nameLabel = new OVLabel(name, OVFonts::sans(13), OVPalette::ink(), content);
            nameLabel->setObjectName(QStringLiteral("palette.name"));
            // The name's own width is ignored, so a long one cannot make the row wider than the
            // list.
            nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(nameLabel);
            auto* detail = new OVLabel(paletteRowDetail(person, now), OVFonts::sans(11), OVPalette::inkMuted(),
                                       content);
            detail->setObjectName(QStringLiteral("palette.detail"));
            texts->addWidget(detail);
            line->addLayout(texts, 1);
            line->addSpacing(int(OVMetrics::space4));
            auto* chip = new KbdChip(QStringLiteral("↵"), content);
            line->addWidget(chip);
            m_returnChips << chip;
            auto* row = new OVHoverRow(false, {}, content, m_list);
            row->setObjectName(QStringLiteral("palette.row"));
            // A click highlights the row and picks it at once.
            connect(row, &QAbstractButton::clicked, this, [this, i] {
                // The captured index stays correct because the rows are rebuilt whenever the view
                // changes the model's people or query.
                m_model.select(i);
                showSelection();
                pickSelection();
            });
            m_listColumn->addWidget(row);
            row->show();
            m_rows << row;
        }
        m_listColumn->addStretch(1);
        // Rows that need 150 pixels give a list 150 high; rows that need 600 give 380 and scroll.
        m_scroll->setFixedHeight(std::min(kMaxListHeight, m_listColumn->sizeHint().height()));
    }
    showSelection();
    // Runs after the message and the list have been shown or hidden, since hidden widgets do not
    // count in the size hint; the card thus shrinks or grows to fit the current area.
    resize(width(), sizeHint().height());
}

// Shows the return chip on the highlighted row only. A highlight past the end of a shrunken list
// marks no row until the next move brings it back.
void CommandPaletteView::showSelection()
{
    const int selected = m_model.selection();
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows.at(i)->setSelected(i == selected);
        m_returnChips.at(i)->setVisible(i == selected);
    }
    centreSelection();
}

void CommandPaletteView::centreSelection()
{
    const int selected = m_model.selection();
    if (selected < 0 || selected >= m_rows.size())
        return;
    // Rows added a moment ago have no geometry yet; activating the layout places them now, so the
    // position read below is right.
    m_listColumn->activate();
    const QWidget* row = m_rows.at(selected);
    const int centre = row->geometry().center().y();
    // Puts the row's centre in the middle of the view: in a view 380 high, a row centred at 400
    // scrolls to 210. One centred at 50 asks for -140, which the scroll bar limits to its minimum,
    // so the first rows stay at the top.
    m_scroll->verticalScrollBar()->setValue(centre - m_scroll->viewport()->height() / 2);
}

// The shadow effect stores its colour and has to be given the new one; the card's fill and border
// are looked up at each paint, so update() is enough for them.
void CommandPaletteView::refreshColors()
{
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        shadow->setColor(OVPalette::floatingShadow().color());
    update();
}

} // namespace orvane
