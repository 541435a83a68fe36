/*
 * Draws what YouPageModel holds: a header with the time of the last update, and below it the one
 * block that the model's body names. refresh() sets visibility, texts and rows from the model
 * alone, so it can run at any time. Rows live in two keyed levels, groups by title and items by
 * id, and fillGroups() updates both. A removal takes a detour: startLeaving() fades the widgets
 * that go while refresh() holds back, and the end of the fade runs refresh() to take them out.
 */
#include "beliefs/YouPage.h"

#include "beliefs/ExpertiseRow.h"
#include "flags/ExpertiseFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/MarkWrongRow.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Clock.h"
#include "platform/Accessibility.h"
#include "uikit/BareLayout.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/KeyedRowList.h"
#include "uikit/Named.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QHash>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kYouLineSpacing = 8;
constexpr int kYouGroupSpacing = 20;
constexpr int kYouRowSpacing = 4;
// Text without a menu in a flaggable list keeps clear of the mark-wrong column.
constexpr int kYouGutterClearance = OVMetrics::markWrongColumnWidth + OVMetrics::markWrongGutter;

// Made without a parent; the layout it is added to gives it one.
OVLabel* youParagraph(const char* text, const char* name)
{
    return named(wrappingLabel(QString::fromUtf8(text), OVFonts::sans(12), OVPalette::inkSecondary()), name);
}

// One category: its title over its rows, each row keyed by item id so a refresh keeps what is typed in it.
class YouPageGroup : public QWidget {
public:
    YouPageGroup(const QString& title, YouPageModel& model, FeedbackVocabularyStore& vocabulary)
        : m_model(model)
        , m_vocabulary(vocabulary)
    {
        setObjectName(QStringLiteral("you.group"));
        auto* layout = bareLayout(new QVBoxLayout(this), kYouLineSpacing);
        auto* heading = named(new OVLabel(title, OVFonts::sans(13, FontWeight::semibold), OVPalette::ink(), this),
                              "you.groupTitle");
        heading->setContentsMargins(0, 0, kYouGutterClearance, 0);
        layout->addWidget(heading);
        m_rows = new KeyedRowList(kYouRowSpacing, this);
        layout->addWidget(m_rows);
    }

    KeyedRowList* rows() const { return m_rows; }

    // One row per item id (the first item of a repeated id), each in the state the store reads now.
    void fill(const QList<ExpertiseItem>& items)
    {
        // Stored before setRows(), because both callbacks look their item up in m_items.
        m_items = items;
        QStringList ids;
        for (const ExpertiseItem& item : items)
            ids.append(item.id);
        m_rows->setRows(
            ids,
            [this](const QString& id) -> QWidget* {
                // The row flags the item as it reads when the user picks, not as it read when the row was made.
                return new ExpertiseRow(
                    m_model.rowState(*itemWithId(id)),
                    [this, id](ExpertiseFlagReason reason, const std::optional<QString>& note) {
                        // A pick can come long after the row was made, when the item may be gone
                        // from m_items; then nothing is flagged. The lookups outside this handler
                        // use ids just taken from m_items, so they find their item.
                        if (const ExpertiseItem* item = itemWithId(id))
                            m_model.flag(*item, reason, note);
                    },
                    &m_vocabulary);
            },
            [this](QWidget* row, const QString& id) {
                // A kept row is given a new state instead of being replaced.
                static_cast<ExpertiseRow*>(row)->setState(m_model.rowState(*itemWithId(id)));
            });
    }

private:
    // The first item wins when an id repeats. The pointer leads into m_items, so it must not be
    // kept past the next fill().
    const ExpertiseItem* itemWithId(const QString& id) const
    {
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                        [&id](const ExpertiseItem& item) { return item.id == id; });
        return found == m_items.cend() ? nullptr : &*found;
    }

    YouPageModel& m_model;
    FeedbackVocabularyStore& m_vocabulary;
    KeyedRowList* m_rows = nullptr;
    QList<ExpertiseItem> m_items;
};

} // namespace

YouPage::Services YouPage::Services::live()
{
    // Nothing needs filling in here: the constructor puts the shared instances and the live clock
    // in place of whatever is null.
    return {};
}

YouPage::YouPage(EngineClient& engine, Services services, QWidget* parent)
    : SettingsPageScaffold(QStringLiteral("You"), parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("you.page"));
    if (!m_services.store)
        m_services.store = &ExpertiseFlagStore::shared();
    if (!m_services.notifications)
        m_services.notifications = &NotificationBus::defaultBus();
    if (!m_services.vocabulary)
        m_services.vocabulary = &FeedbackVocabularyStore::shared();
    if (!m_services.clock)
        m_services.clock = Clock::live();
    // Has to come after the defaults above, since the model is built on the store and the bus they
    // supply.
    m_model = new YouPageModel(engine, *m_services.store, *m_services.notifications, this);

    // Both blocks take the page's whole width, whatever they hold: the scaffold gives a block no wider than it
    // asks for, and wrapped text asks for little.
    auto* header = new QWidget(this);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* headerLayout = bareLayout(new QVBoxLayout(header), kYouLineSpacing);
    m_headerText = youParagraph(kHeaderText, "you.header");
    headerLayout->addWidget(m_headerText);
    m_updated = named(new OVLabel(QString(), OVFonts::sans(11, FontWeight::medium), OVPalette::inkMuted(), header),
                      "you.updated");
    headerLayout->addWidget(m_updated);
    addContent(header);

    auto* body = new QWidget(this);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* bodyLayout = bareLayout(new QVBoxLayout(body), 0);
    m_spinner = new OVSpinner(OVSpinner::kSmallSize, body);
    m_spinner->setObjectName(QStringLiteral("you.spinner"));
    bodyLayout->addWidget(m_spinner, 0, Qt::AlignLeft);

    m_failedRow = new QWidget(body);
    m_failedRow->setObjectName(QStringLiteral("you.failed"));
    auto* failed = bareLayout(new QHBoxLayout(m_failedRow), kYouLineSpacing);
    failed->addWidget(
        named(new OVLabel(QString::fromUtf8(kFailedText), OVFonts::sans(12), OVPalette::inkSecondary(), m_failedRow),
              "you.failedText"),
        0, Qt::AlignVCenter);
    m_retry = new OVButton(QStringLiteral("Retry"), OVTextButtonStyle(OVPalette::inkSecondary()), m_failedRow);
    m_retry->setObjectName(QStringLiteral("you.retry"));
    // Goes straight to the model; the page follows through the model's changed() signal.
    connect(m_retry, &QAbstractButton::clicked, m_model, &YouPageModel::load);
    failed->addWidget(m_retry, 0, Qt::AlignVCenter);
    failed->addStretch(1);
    bodyLayout->addWidget(m_failedRow);

    m_pendingText = youParagraph(kPendingText, "you.pending");
    bodyLayout->addWidget(m_pendingText);

    // The mark-wrong heading, the groups and the edge rule all belong to this widget, so they
    // show, hide and fade as one when the last item goes.
    m_list = new QWidget(body);
    m_list->setObjectName(QStringLiteral("you.list"));
    auto* listLayout = bareLayout(new QVBoxLayout(m_list), kYouLineSpacing);
    listLayout->addWidget(new MarkWrongHeading(m_list));
    m_groups = new KeyedRowList(kYouGroupSpacing, m_list);
    listLayout->addWidget(m_groups);
    flaggableEdgeRule(m_list, true);
    bodyLayout->addWidget(m_list);

    m_emptyText = youParagraph(kEmptyText, "you.empty");
    bodyLayout->addWidget(m_emptyText);
    addContent(body);

    connect(m_model, &YouPageModel::changed, this, [this] { m_redraw.request(); });
    connect(m_model, &YouPageModel::removed, this, &YouPage::startLeaving);
    // Nothing has been hidden so far. This first pass leaves visible only the block that fits the
    // model before any load.
    refresh();
}

YouPage::~YouPage()
{
    // The fade's end must not redraw a page being taken apart.
    if (m_leaving)
        m_leaving->disconnect(this);
}

void YouPage::showEvent(QShowEvent* event)
{
    SettingsPageScaffold::showEvent(event);
    // Coming on screen, not the window being restored: no cache, every appearance reads again.
    if (event->spontaneous())
        return;
    m_services.vocabulary->loadIfNeeded();
    m_model->load();
}

// The snapshot that refresh() compares during a fade. A model value left out of it would have its
// change held back until the fade ends.
YouPage::Drawn YouPage::drawn() const
{
    return {m_model->items(), m_model->generatedAt(), m_model->pending(), m_model->loading(), m_model->failed()};
}

QStringList YouPage::groupTitles() const
{
    return m_groups->ids();
}

// Searches group by group, since the caller knows only the item's id; null when no group on the
// page holds it. The casts rely on m_groups being filled with YouPageGroup widgets and each group
// with ExpertiseRow widgets, as fillGroups() and fill() do.
ExpertiseRow* YouPage::row(const QString& id) const
{
    for (const QString& title : m_groups->ids()) {
        if (QWidget* found = static_cast<YouPageGroup*>(m_groups->row(title))->rows()->row(id))
            return static_cast<ExpertiseRow*>(found);
    }
    return nullptr;
}

void YouPage::refresh()
{
    // A removal's own redraw waits for its fade; anything else redraws at once.
    if (m_leaving && drawn() == m_leavingFor)
        return;
    // Comes before the redraw so that widgets that stay are back at full opacity, whether the fade
    // ran out or was cut short.
    stopLeaving();

    const YouPageModel::Body body = m_model->body();
    m_spinner->setVisible(body == YouPageModel::Body::spinner);
    m_failedRow->setVisible(body == YouPageModel::Body::failed);
    m_pendingText->setVisible(body == YouPageModel::Body::pending);
    m_list->setVisible(body == YouPageModel::Body::list);
    m_emptyText->setVisible(body == YouPageModel::Body::empty);

    const std::optional<QString> updated = m_model->updatedText(m_services.clock->now());
    // Without a time the label is hidden as well as emptied, so the header layout keeps no gap for
    // it.
    m_updated->setText(updated.value_or(QString()));
    m_updated->setVisible(updated.has_value());

    // Any body but the list passes no groups, so no rows remain behind a hidden list and
    // groupTitles() and row() find nothing.
    fillGroups(body == YouPageModel::Body::list ? m_model->groups() : QList<YouPageModel::Group>());
}

void YouPage::fillGroups(const QList<YouPageModel::Group>& groups)
{
    QStringList titles;
    for (const YouPageModel::Group& group : groups)
        titles.append(group.title);
    // This call only settles which groups exist. Their items come from the loop below, which
    // treats new and kept groups alike.
    m_groups->setRows(titles, [this](const QString& title) -> QWidget* {
        return new YouPageGroup(title, *m_model, *m_services.vocabulary);
    });
    for (const YouPageModel::Group& group : groups)
        static_cast<YouPageGroup*>(m_groups->row(group.title))->fill(group.items);
}

void YouPage::startLeaving(const QString& id)
{
    // A fade under way ends where it was going; its parts stay out of sight until the redraw.
    if (m_leaving) {
        // Disconnected before it is deleted, so nothing of the old fade can call refresh() while
        // the next one is being set up.
        m_leaving->disconnect(this);
        delete m_leaving.data();
        drawFading(0);
    }
    // With no fade m_leaving stays unset, so refresh() has nothing to wait for and redraws at
    // once.
    if (Accessibility::current()->reduceMotion() || !m_list->isVisible())
        return;

    // What goes: the whole list when nothing stays, a group none of whose items stay, else the item's rows.
    QList<QPointer<QWidget>> going;
    // The model has already dropped the item, while the widgets still show it. With a and b in one
    // group and c in another, removing a fades its row, removing c fades the whole second group,
    // and removing the last item of all fades the list with its heading.
    if (m_model->items().isEmpty()) {
        going.append(m_list);
    } else {
        QStringList staying;
        for (const YouPageModel::Group& group : m_model->groups())
            staying.append(group.title);
        // m_groups still has the titles drawn before the removal; one that is missing from
        // `staying` has lost its last item.
        for (const QString& title : m_groups->ids()) {
            auto* group = static_cast<YouPageGroup*>(m_groups->row(title));
            if (!staying.contains(title))
                going.append(group);
            else if (QWidget* row = group->rows()->row(id))
                going.append(row);
        }
    }
    // The item has no widget on the page, so the ordinary redraw is enough.
    if (going.isEmpty())
        return;

    m_fading += going;
    // Taken after the removal, so the redraw that the removal itself causes finds the same values
    // and waits. A newer reply with other values differs and ends the fade early.
    m_leavingFor = drawn();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(kRemoveMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { drawFading(value.toReal()); });
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        // Must be cleared before refresh(): with m_leaving still set and the model unchanged,
        // refresh() would return at once and the faded widgets would never be taken out.
        m_leaving.clear();
        refresh();
    });
    // Set before start(), so that a redraw during the fade, or an end reached inside start(),
    // finds it in place. The animation deletes itself when it stops; a fade cut short is deleted
    // by startLeaving() or stopLeaving().
    m_leaving = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Runs on every redraw that is not held back. With no fade under way and m_fading empty it does
// nothing.
void YouPage::stopLeaving()
{
    if (m_leaving) {
        m_leaving->disconnect(this);
        delete m_leaving.data();
    }
    // Parts that stay (an item back in a newer reply, the list itself) are drawn in full again.
    drawFading(1);
    m_fading.clear();
}

void YouPage::drawFading(qreal opacity)
{
    for (const QPointer<QWidget>& part : std::as_const(m_fading)) {
        // A faded row or group may have been deleted since it was listed; its guarded pointer then
        // reads null and is passed over.
        if (part)
            setDrawnOpacity(part, opacity);
    }
}

} // namespace orvane
