/*
 * Keeps lists of flaggable rows in step with their items and the flag store. A subclass holds the
 * items and a guarded pointer to its flags, and its refresh() hands both to fillRows, which brings
 * the shared KeyedRowList to the current ids and states. A change signal from the flags comes back
 * to the same refresh() through m_refreshTurn, so building a list and updating it take one path.
 * The base constructor must have made the row list and layout before a subclass calls refresh() or
 * adds anything below the rows.
 */
#include "canvas/peer/PeerFlagLists.h"

#include "beliefs/ExpertiseRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/RecommendRow.h"
#include "uikit/BareLayout.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QMetaObject>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRowSpacing = 4;

// Brings `list` to one row per item id (a repeated id counts once, at its first place), each row's state read
// from `flags` now, and its flag routed to them with the row's item.
template <class Row, class State, class Item, class Flags>
void fillRows(KeyedRowList& list, const QList<Item>& items, const QPointer<Flags>& flags,
              FeedbackVocabularyStore* vocabulary)
{
    // The hash finds an item by id but has no order, so `ids` carries the order of the rows. Items
    // a, b, a give the rows a, b, and the second a's data is dropped.
    QHash<QString, Item> byId;
    QStringList ids;
    for (const Item& item : items) {
        if (!byId.contains(item.id)) {
            byId.insert(item.id, item);
            ids << item.id;
        }
    }
    const auto state = [&](const QString& id) {
        State s;
        s.item = byId.value(id);
        // `flags` turns null if the store is destroyed while the rows live; the state then keeps
        // its default flag fields.
        if (flags) {
            s.flagged = flags->flaggedReason(s.item);
            s.flaggedNote = flags->flaggedNote(s.item);
            s.rateLimited = flags->isRefused(s.item);
        }
        return s;
    };
    list.setRows(
        ids,
        [&](const QString& id) -> QWidget* {
            // The flag handler outlives this call, while `byId` and `state` end with it, so it
            // captures its own copies of the item and the guarded pointer. A kept row goes on
            // flagging the item it was built with, which holds because neither list changes
            // m_items after construction.
            const Item item = byId.value(id);
            return new Row(
                state(id),
                [flags, item](auto reason, const std::optional<QString>& note) {
                    if (flags)
                        flags->flag(item, reason, note);
                },
                vocabulary);
        },
        [&](QWidget* row, const QString& id) { static_cast<Row*>(row)->setState(state(id)); });
}

} // namespace

PeerFlagRows::PeerFlagRows(PeerRowFlagsBase* flags, FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : QWidget(parent)
    , m_vocabulary(vocabulary)
{
    auto* layout = bareLayout(new QVBoxLayout(this), kRowSpacing);
    m_rows = new KeyedRowList(kRowSpacing, this);
    layout->addWidget(m_rows);
    // A flag made anywhere shows here, in a later turn: never inside the handler of the row it updates.
    if (flags)
        connect(flags, &PeerRowFlagsBase::changed, this, &PeerFlagRows::scheduleRefresh);
}

void PeerFlagRows::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen, not the window being restored.
    if (!event->spontaneous() && m_vocabulary)
        m_vocabulary->loadIfNeeded();
}

void PeerFlagRows::scheduleRefresh()
{
    m_refreshTurn.request();
}

PeerExpertiseRows::PeerExpertiseRows(const QList<ExpertiseItem>& items, ExpertiseFlags* flags,
                                     FeedbackVocabularyStore* vocabulary, QWidget* parent)
    : PeerFlagRows(flags, vocabulary, parent)
    , m_items(items)
    , m_flags(flags)
{
    setObjectName(QStringLiteral("peerDetail.expertiseRows"));
    // Called here and not in the base constructor, where the override could not be reached yet;
    // m_items and m_flags must already be set.
    refresh();
}

void PeerExpertiseRows::refresh()
{
    fillRows<ExpertiseRow, ExpertiseRowState>(*m_rows, m_items, m_flags, vocabulary());
}

PeerRecommendRows::PeerRecommendRows(const QList<RecommendItem>& items, RecommendationFlags* flags,
                                     FeedbackVocabularyStore* vocabulary, bool showAll,
                                     std::function<void(bool)> onShowAll, QWidget* parent)
    : PeerFlagRows(flags, vocabulary, parent)
    , m_items(items)
    , m_flags(flags)
    , m_showAll(showAll)
    , m_onShowAll(std::move(onShowAll))
{
    setObjectName(QStringLiteral("peerDetail.recommendRows"));
    // Decided once, since the items stay the same for the widget's life. The button starts without
    // text, and the refresh() at the end of the constructor gives it its label.
    if (toggleText(m_items.size(), m_showAll)) {
        auto* toggle = new OVButton(QString(),
                                    OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(11)));
        toggle->setObjectName(QStringLiteral("peerDetail.recommendsToggle"));
        connect(toggle, &OVButton::clicked, this, [this] {
            // The callback comes last, so the rows and the label already show the new state when
            // the owner hears of it.
            m_showAll = !m_showAll;
            refresh();
            if (m_onShowAll)
                m_onShowAll(m_showAll);
        });
        // The cast relies on the base constructor having installed a QVBoxLayout with the rows in
        // it; adding here puts the button under them.
        static_cast<QVBoxLayout*>(layout())->addWidget(toggle, 0, Qt::AlignLeft);
        m_toggle = toggle;
    }
    refresh();
}

std::optional<QString> PeerRecommendRows::toggleText(qsizetype count, bool showAll)
{
    if (count <= kListed)
        return std::nullopt;
    return showAll ? tr("Show less") : tr("Show all %1").arg(count);
}

void PeerRecommendRows::refresh()
{
    fillRows<RecommendRow, RecommendRowState>(*m_rows, m_showAll ? m_items : m_items.mid(0, kListed), m_flags,
                                              vocabulary());
    if (m_toggle) {
        // The button exists only above kListed items, so toggleText has a value here. The new
        // label may differ in width, hence the request to lay it out again.
        m_toggle->setText(toggleText(m_items.size(), m_showAll).value_or(QString()));
        m_toggle->updateGeometry();
    }
}

} // namespace orvane
