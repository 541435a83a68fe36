/*
 * Builds a settings card of four stacked blocks and redraws it from the model's state. The widgets
 * of a block are made once; a redraw empties the line and footer holders, fills them anew and
 * hands the row lists their positions. Clicks go to the model, whose changes come back as requests
 * for a redraw through m_refresh. Each redraw rebuilds m_shown, so pointers taken from it must not
 * be kept past the next one. The selected person has a separate path: a queued call opens or
 * closes the detail sheet.
 */
#include "settings/MergesSection.h"

#include "settings/MergeRows.h"
#include "settings/MergesSectionRows.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The card's own inset; linked rows reach this far beyond the content on each side.
constexpr int kRowBleed = 10;
constexpr int kFooterPaddingV = 6;

// Empties a holder for the next redraw. Each item leaves the layout at once, so its count is right
// straight away, while the widget is only hidden and dies later in the event loop, which keeps it
// alive if one of its signals is still being handled.
void clearMergesHolder(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over ownership of the item, and deleting a widget's item leaves the widget
        // itself alone.
        delete item;
    }
}

// A holder whose content sits `inset` in from both sides.
QWidget* insetHolder(QVBoxLayout*& layout, int inset)
{
    // Has no parent yet; the layout it is added to later gives it one.
    auto* holder = new QWidget;
    layout = bareLayout(new QVBoxLayout(holder), 0);
    holder->setContentsMargins(inset, 0, inset, 0);
    return holder;
}

// Positions as row keys: a row widget shows whichever record holds its place.
QStringList rowPlaces(qsizetype count)
{
    // A count of 3 gives "0", "1" and "2", which the present callbacks turn back into indexes with
    // toInt.
    QStringList places;
    places.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        places.append(QString::number(i));
    return places;
}

// A text button of the card ("Refresh", "Show more").
OVButton* mergesTextButton(const QString& text)
{
    return new OVButton(text, OVTextButtonStyle(OVPalette::inkSecondary()));
}

// A footer button padded 6 above and below.
QWidget* paddedFooterButton(OVButton* button)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, kFooterPaddingV, 0, kFooterPaddingV);
    row->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    return holder;
}

// The cast is unchecked, so Row must be the type that the factory of this very list creates.
template <class Row>
QList<Row*> shownRows(const KeyedRowList& rows)
{
    QList<Row*> out;
    for (const QString& id : rows.ids())
        out.append(static_cast<Row*>(rows.row(id)));
    return out;
}

} // namespace

MergesSection::MergesSection(EngineClient& engine, QWidget* parent)
    : MergesSection(MergesSectionModel::Deps::live(engine), PersonDetailSheet::liveFetch(engine), parent)
{
}

MergesSection::MergesSection(MergesSectionModel::Deps deps, PersonDetailSheet::FetchDetail fetchDetail, QWidget* parent)
    : QWidget(parent)
    , m_fetchDetail(std::move(fetchDetail))
    , m_model(new MergesSectionModel(std::move(deps), this))
    , m_refresh(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.settings.merges"));
    bareLayout(new QVBoxLayout(this), 0);
    m_card = new SettingsCard(QStringLiteral("Merges"), this);
    layout()->addWidget(m_card);
    // The card's content inset less the bleed: every block but the linked rows adds the bleed back.
    if (QLayout* body = m_card->card()->content()->layout()) {
        const QMargins inset = body->contentsMargins();
        // With an inset of 16 the body keeps 6, and a header's own 10 brings its content back to
        // 16, while linked rows begin at 6.
        body->setContentsMargins(inset.left() - kRowBleed, inset.top(), inset.right() - kRowBleed, inset.bottom());
    }
    auto* blocks = new QWidget;
    bareLayout(new QVBoxLayout(blocks), 0);
    m_card->addContent(blocks);
    // Starts without a parent or a place; the refresh() that ends this constructor puts it into a
    // header.
    m_refreshButton = mergesTextButton(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QAbstractButton::clicked, m_model, &MergesSectionModel::refreshAll);

    // One entry per block, top to bottom: its members, its label, whether the rows bleed and
    // whether a divider follows. The last block has no divider, so that pointer stays null and is
    // skipped below.
    for (auto [block, label, bleeds, divider] :
         {std::tuple{&m_names, "Names", false, true}, std::tuple{&m_pending, "Pending", false, true},
          std::tuple{&m_linked, "Linked", true, true}, std::tuple{&m_dismissed, "Dismissed", false, false}}) {
        buildBlock(*block, QString::fromLatin1(label), bleeds, divider);
        auto* column = static_cast<QVBoxLayout*>(blocks->layout());
        for (QWidget* part :
             {block->header, block->line, static_cast<QWidget*>(block->rows), block->footer, block->divider}) {
            if (part)
                column->addWidget(part);
        }
    }

    // Only a request, because changes come in bursts: refreshAll alone emits one for each of the
    // four lists.
    connect(m_model, &MergesSectionModel::changed, this, [this] { m_refresh.request(); });
    // The sheet is a modal window: never opened from inside a click or a model change.
    connect(m_model, &MergesSectionModel::selectedPersonChanged, this, &MergesSection::syncSheet, Qt::QueuedConnection);
    // The first drawing shows the model's starting state; the lists are not asked for until
    // showEvent.
    refresh();
}

// Makes the lasting widgets of one block and leaves them without a parent until the constructor
// adds them to the column. The line and footer holders start empty and are filled by the redraws.
void MergesSection::buildBlock(Block& block, const QString& label, bool bleedingRows, bool divider)
{
    block.header = new QWidget;
    block.header->setContentsMargins(kRowBleed, 0, kRowBleed, 0);
    block.headerLayout = new QHBoxLayout(block.header);
    block.headerLayout->setContentsMargins(0, 10, 0, 0);
    block.headerLayout->setSpacing(8);
    auto* title = new OVLabel(label, OVFonts::sans(11, FontWeight::medium), OVPalette::inkMuted());
    title->setObjectName(QStringLiteral("sectionLabel"));
    block.headerLayout->addWidget(title, 0, Qt::AlignVCenter);
    block.headerLayout->addStretch(1);
    block.line = insetHolder(block.lineLayout, kRowBleed);
    block.rows = new KeyedRowList(0);
    // Rows that do not bleed are set in by 10 like the header; the others take the full width of
    // the body.
    if (!bleedingRows)
        block.rows->setContentsMargins(kRowBleed, 0, kRowBleed, 0);
    block.footer = insetHolder(block.footerLayout, kRowBleed);
    if (divider) {
        QVBoxLayout* layout = nullptr;
        block.divider = insetHolder(layout, kRowBleed);
        layout->addWidget(new HairlineDivider(OVPalette::rule()));
    }
}

void MergesSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored, and does not load the lists again.
    if (!event->spontaneous())
        m_model->refreshAll();
}

void MergesSection::refreshNow()
{
    refresh();
}

void MergesSection::refresh()
{
    // Has to come first: the old pointers name widgets that the steps below delete, and showLine
    // relies on finding its slot null.
    m_shown = {};
    // Exactly one Refresh: in the Names header while that block shows, else in the Pending header.
    Block& refreshHome = m_model->showsNamesBlock() ? m_names : m_pending;
    // On the first call the button has no parent, so it gets its place then; later it moves only
    // when the Names block appears or goes.
    if (m_refreshButton->parentWidget() != refreshHome.header) {
        // Moving takes the focus away to the next control; it stays with the button.
        const bool focused = m_refreshButton->hasFocus();
        if (QWidget* home = m_refreshButton->parentWidget())
            home->layout()->removeWidget(m_refreshButton);
        refreshHome.headerLayout->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
        // A change of parent hides a widget, so the button is shown again before it gets the focus
        // back.
        m_refreshButton->show();
        if (focused)
            m_refreshButton->setFocus(Qt::OtherFocusReason);
    }
    m_shown.refresh = m_refreshButton;
    refreshNames();
    refreshPending();
    refreshLinked();
    refreshDismissed();
}

// Refills the line holder and tells the caller whether to draw rows. shownLine must be null on
// entry: it is set only for a message, and when it stays null the holder is hidden.
bool MergesSection::showLine(Block& block, QWidget*& shownLine, MergeList list, MergeListLoad load, int rowsHeld)
{
    using Kind = MergeRows::ListBlock::Kind;
    clearMergesHolder(block.lineLayout);
    const MergeRows::ListBlock shows = MergeRows::listBlock(list, load, rowsHeld);
    switch (shows.kind) {
    case Kind::errorLine:
        shownLine = new SettingsInlineStatus(shows.text, true);
        break;
    case Kind::loadingLine:
    case Kind::emptyLine:
        shownLine = new SettingsQuietRow(shows.text, shows.kind == Kind::loadingLine);
        break;
    case Kind::nothing:
    case Kind::rows:
        break;
    }
    if (shownLine)
        block.lineLayout->addWidget(shownLine);
    block.line->setVisible(shownLine != nullptr);
    // Kind::nothing answers false as well, so the block then has neither a line nor rows.
    return shows.kind == Kind::rows;
}

void MergesSection::refreshNames()
{
    const MergesSectionModel& model = *m_model;
    const bool visible = model.showsNamesBlock();
    // Every part follows the block at first; showLine and the footer step at the end then hide the
    // holders that stay empty.
    for (QWidget* part :
         {m_names.header, m_names.line, static_cast<QWidget*>(m_names.rows), m_names.footer, m_names.divider})
        part->setVisible(visible);
    clearMergesHolder(m_names.footerLayout);
    // A hidden block is emptied too, so that no outdated rows or messages remain in it.
    if (!visible) {
        clearMergesHolder(m_names.lineLayout);
        m_names.rows->setRows({}, {});
        return;
    }
    m_shown.sectionLabels.append(QStringLiteral("Names"));
    const QList<NameSuggestion>& names = model.nameSuggestions();
    const bool rows = showLine(m_names, m_shown.namesLine, MergeList::names, model.namesLoad(), int(names.size()));
    // Names beyond the cap are held but not drawn. The bound also keeps every key a valid index
    // for names.at() below.
    const qsizetype drawn = rows ? std::min<qsizetype>(names.size(), MergesSectionModel::kRowCap) : 0;
    // Fills new rows and refills kept ones. It refers to the local names, and the factory refers
    // to present, so both callbacks are valid only until this method returns.
    const auto present = [this, &names](QWidget* row, const QString& place) {
        const NameSuggestion& suggestion = names.at(place.toInt());
        static_cast<NameSuggestionRow*>(row)->present(suggestion, m_model->busyMergeIDs().contains(suggestion.id));
    };
    m_names.rows->setRows(
        rowPlaces(drawn),
        [this, &present](const QString& place) {
            auto* row = new NameSuggestionRow(*m_model);
            present(row, place);
            return row;
        },
        present);
    m_shown.nameRows = shownRows<NameSuggestionRow>(*m_names.rows);
    // This is a failed decision on a name; a failed load is reported by showLine above the rows.
    if (model.namesError()) {
        m_shown.namesError = new SettingsInlineStatus(*model.namesError(), true);
        m_names.footerLayout->addWidget(m_shown.namesError);
    }
    m_names.footer->setVisible(m_shown.namesError != nullptr);
}

void MergesSection::refreshPending()
{
    const MergesSectionModel& model = *m_model;
    m_shown.sectionLabels.append(QStringLiteral("Pending"));
    const QList<PendingMerge>& merges = model.pendingMerges();
    const bool rows = showLine(m_pending, m_shown.pendingLine, MergeList::pending, model.pendingLoad(),
                               int(merges.size()));
    // After a failed load the model still holds its merges, but rows is false, so none are drawn
    // beneath the error line.
    const qsizetype drawn = rows ? std::min<qsizetype>(merges.size(), MergesSectionModel::kRowCap) : 0;
    const auto present = [this, &merges](QWidget* row, const QString& place) {
        const PendingMerge& merge = merges.at(place.toInt());
        static_cast<PendingMergeRow*>(row)->present(merge, m_model->busyMergeIDs().contains(merge.id));
    };
    m_pending.rows->setRows(
        rowPlaces(drawn),
        [this, &present](const QString& place) {
            auto* row = new PendingMergeRow(*m_model);
            present(row, place);
            return row;
        },
        present);
    m_shown.pendingRows = shownRows<PendingMergeRow>(*m_pending.rows);
    clearMergesHolder(m_pending.footerLayout);
    // Failures of both Accept and Dismiss appear here. They do not depend on rows, so the message
    // also stands under an empty list.
    if (model.actionError()) {
        m_shown.actionError = new SettingsInlineStatus(*model.actionError(), true);
        m_pending.footerLayout->addWidget(m_shown.actionError);
    }
    m_pending.footer->setVisible(m_shown.actionError != nullptr);
}

void MergesSection::refreshLinked()
{
    const MergesSectionModel& model = *m_model;
    m_shown.sectionLabels.append(QStringLiteral("Linked"));
    const QList<PersonInfo>& persons = model.linkedPersons();
    const int held = int(persons.size());
    const bool rows = showLine(m_linked, m_shown.linkedLine, MergeList::linked, model.linkedLoad(), held);
    // The result is at most held, which keeps persons.at() in range.
    const int drawn = rows ? MergeRows::linkedRowsShown(held, model.showMoreLinked()) : 0;
    const auto present = [&persons](QWidget* row, const QString& place) {
        static_cast<LinkedPersonRow*>(row)->present(persons.at(place.toInt()));
    };
    m_linked.rows->setRows(
        rowPlaces(drawn),
        [this, &present](const QString& place) {
            auto* row = new LinkedPersonRow(*m_model);
            present(row, place);
            return row;
        },
        present);
    m_shown.linkedRows = shownRows<LinkedPersonRow>(*m_linked.rows);

    clearMergesHolder(m_linked.footerLayout);
    // Without rows there is no footer, so a button or count never stands below a loading or error
    // line.
    const MergeRows::Footer footer = rows ? MergeRows::linkedFooter(held, model.linkedTotal(), model.showMoreLinked())
                                          : MergeRows::Footer{};
    if (footer.kind == MergeRows::Footer::Kind::button) {
        // The text carries the count, so each redraw makes a new button and connects it; the old
        // connection ends with the old button.
        m_shown.linkedShowMore = mergesTextButton(footer.text);
        connect(m_shown.linkedShowMore, &QAbstractButton::clicked, m_model, &MergesSectionModel::expandLinked);
        m_linked.footerLayout->addWidget(paddedFooterButton(m_shown.linkedShowMore));
    } else if (footer.kind == MergeRows::Footer::Kind::quietLine) {
        m_shown.linkedFooterLine = new SettingsQuietRow(footer.text, false);
        m_linked.footerLayout->addWidget(m_shown.linkedFooterLine);
    }
    m_linked.footer->setVisible(footer.kind != MergeRows::Footer::Kind::none);
}

void MergesSection::refreshDismissed()
{
    const MergesSectionModel& model = *m_model;
    m_shown.sectionLabels.append(QStringLiteral("Dismissed"));
    const QList<MergeStatusEntry>& entries = model.dismissed().rows;
    const bool rows = showLine(m_dismissed, m_shown.dismissedLine, MergeList::dismissed, model.dismissedLoad(),
                               int(entries.size()));
    const auto present = [this, &entries](QWidget* row, const QString& place) {
        const MergeStatusEntry& entry = entries.at(place.toInt());
        static_cast<DismissedMergeRow*>(row)->present(entry, m_model->busyMergeIDs().contains(entry.id));
    };
    // Needs no cap of its own, since takeDismissedPage stops adding rows at kRowCap.
    m_dismissed.rows->setRows(
        rowPlaces(rows ? entries.size() : 0),
        [this, &present](const QString& place) {
            auto* row = new DismissedMergeRow(*m_model);
            present(row, place);
            return row;
        },
        present);
    m_shown.dismissedRows = shownRows<DismissedMergeRow>(*m_dismissed.rows);

    clearMergesHolder(m_dismissed.footerLayout);
    // Up to three pieces stand below the rows, in this order: a failed decision, a failed further
    // page, and the paging button or line. Without rows none of them is shown.
    if (rows) {
        if (model.dismissedActionError()) {
            m_shown.dismissedActionError = new SettingsInlineStatus(*model.dismissedActionError(), true);
            m_dismissed.footerLayout->addWidget(m_shown.dismissedActionError);
        }
        if (model.moreDismissedFailed()) {
            m_shown.moreDismissedFailed = new SettingsInlineStatus(QStringLiteral("Couldn’t load more — try again."),
                                                                   true);
            m_dismissed.footerLayout->addWidget(m_shown.moreDismissedFailed);
        }
        const MergeRows::Footer footer = MergeRows::dismissedFooter(model.dismissed(), model.loadingMoreDismissed(),
                                                                    model.dismissedLoad());
        if (footer.kind == MergeRows::Footer::Kind::button) {
            m_shown.dismissedShowMore = mergesTextButton(footer.text);
            m_shown.dismissedShowMore->setEnabled(footer.enabled);
            connect(m_shown.dismissedShowMore, &QAbstractButton::clicked, m_model,
                    &MergesSectionModel::loadMoreDismissed);
            m_dismissed.footerLayout->addWidget(paddedFooterButton(m_shown.dismissedShowMore));
        } else if (footer.kind != MergeRows::Footer::Kind::none) {
            // The kinds left are the loading line and the closing “Showing the first” line; the
            // flag tells the row which of them it is.
            m_shown.dismissedFooterLine = new SettingsQuietRow(footer.text,
                                                               footer.kind == MergeRows::Footer::Kind::loadingLine);
            m_dismissed.footerLayout->addWidget(m_shown.dismissedFooterLine);
        }
    }
    // The old items have already left the layout, so the count covers just what this redraw added.
    m_dismissed.footer->setVisible(m_dismissed.footerLayout->count() > 0);
}

// Brings the sheet in line with the model's selection. The call is queued, so it reads the
// selection as it is now, which may differ from the one that sent the signal.
void MergesSection::syncSheet()
{
    const std::optional<PersonInfo>& person = m_model->selectedPerson();
    if (!person) {
        // reject() ends in the finished handler below, which clears m_sheet and deselects again;
        // with nothing selected that second call returns at once.
        if (m_sheet)
            m_sheet->reject();
        return;
    }
    // One sheet at a time: while one is open, a further selection leaves it as it is.
    if (m_sheet)
        return;
    // Assigned before the connect because the handler captures a copy of m_sheet. The parent is
    // the top-level window, so the sheet is modal to the whole window and not just to the card.
    m_sheet = new PersonDetailSheet(m_fetchDetail, *person, window());
    // Button, Escape and the window's close all end in `finished`.
    connect(
        m_sheet, &QDialog::finished, this,
        [this, sheet = m_sheet] {
            // Compared first, so that the end of an older sheet cannot clear the pointer to a
            // newer one.
            if (m_sheet == sheet)
                m_sheet.clear();
            if (sheet)
                sheet->deleteLater();
            // Keeps the model from counting the person as selected after the sheet has closed. The
            // signal this sends queues one more syncSheet, which finds neither a person nor a
            // sheet.
            m_model->selectPerson(std::nullopt);
        },
        Qt::SingleShotConnection);
    // Returns at once without a nested event loop; the result arrives through finished.
    m_sheet->open();
}

} // namespace orvane
