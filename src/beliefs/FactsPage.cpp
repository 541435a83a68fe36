/*
 * Puts the user's learned facts on a settings page: a header, a count line, a switch for expired
 * facts and one area whose content changes with the loading state. The model decides what that
 * area shows. Controls call the model or the flag store, whose `changed` signals ask for a
 * refresh, and `refresh` then rewrites the page from what they hold. The beliefs view is made the
 * first time it is wanted and updated in place afterwards.
 */
#include "beliefs/FactsPage.h"

#include "beliefs/FactList.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsSwitch.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"
#include "uikit/OVSpinner.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Fills in the shared object for each dependency the caller left null. It runs in the initializer
// list, so the constructor's body can dereference all three.
FactsPage::Deps withShared(FactsPage::Deps deps)
{
    if (!deps.store)
        deps.store = &FactFlagStore::shared();
    if (!deps.vocabulary)
        deps.vocabulary = &FeedbackVocabularyStore::shared();
    if (!deps.notifications)
        deps.notifications = &NotificationBus::defaultBus();
    // Set after the fallback above, and over any value the caller gave, so the beliefs view and
    // the fact list use the same vocabulary.
    deps.beliefs.vocabulary = deps.vocabulary;
    return deps;
}

} // namespace

FactsPage::FactsPage(EngineClient& engine, Deps deps, QWidget* parent)
    : SettingsPageScaffold(QStringLiteral("Facts"), parent)
    , m_deps(withShared(std::move(deps)))
{
    m_model = new FactsPageModel(engine, *m_deps.store, *m_deps.vocabulary, *m_deps.notifications, this);

    auto* content = new QWidget(this);
    auto* column = bareLayout(new QVBoxLayout(content), int(OVMetrics::space8));

    m_header = wrappingLabel(QString(), OVFonts::sans(12), OVPalette::inkSecondary());
    column->addWidget(m_header);

    auto* countRow = new QWidget(content);
    countRow->setObjectName(QStringLiteral("facts.countRow"));
    auto* counts = bareLayout(new QHBoxLayout(countRow), int(OVMetrics::space12));
    m_count = new OVLabel(QString(), OVFonts::sans(11, FontWeight::medium), OVPalette::inkSecondary(), countRow);
    m_rateLimited = new OVLabel(QString::fromUtf8(kTooManyFlagsText), OVFonts::sans(11, FontWeight::medium),
                                OVPalette::inkSecondary(), countRow);
    counts->addWidget(m_count, 0, Qt::AlignVCenter);
    counts->addWidget(m_rateLimited, 0, Qt::AlignVCenter);
    counts->addStretch(1);
    column->addWidget(countRow);

    m_staleCard = new SettingsCard(std::nullopt, content);
    m_staleSwitch = new SettingsSwitch(false);
    m_staleSwitch->setAccessibleName(QStringLiteral("Include expired facts"));
    m_staleCard->addContent(new OVSettingRow(
        QStringLiteral("Include expired facts"),
        QStringLiteral("Temporary facts whose time has passed, such as a finished trip."), m_staleSwitch));
    // The signal also fires when `refresh` sets the switch; the model is then handed back the
    // value it has just reported.
    connect(m_staleSwitch, &QAbstractButton::toggled, m_model, &FactsPageModel::setIncludeStale);
    column->addWidget(m_staleCard);

    // The alternatives share this one layout, and `refresh` shows at most one of them at a time.
    // Hidden ones take no room, so the area shrinks to the one in view.
    m_stateArea = new QWidget(content);
    auto* state = bareLayout(new QVBoxLayout(m_stateArea), 0);
    m_spinner = new OVSpinner(OVSpinner::kSmallSize, m_stateArea);
    state->addWidget(m_spinner, 0, Qt::AlignLeft);

    m_failedRow = new QWidget(m_stateArea);
    auto* failed = bareLayout(new QHBoxLayout(m_failedRow), int(OVMetrics::space8));
    failed->addWidget(new OVLabel(QStringLiteral("Could not load your facts."), OVFonts::sans(12),
                                  OVPalette::inkSecondary(), m_failedRow),
                      0, Qt::AlignVCenter);
    m_retry = new OVButton(QStringLiteral("Retry"), OVTextButtonStyle(OVPalette::inkSecondary()), m_failedRow);
    failed->addWidget(m_retry, 0, Qt::AlignVCenter);
    failed->addStretch(1);
    connect(m_retry, &QAbstractButton::clicked, m_model, &FactsPageModel::load);
    state->addWidget(m_failedRow);

    m_empty = wrappingLabel(QStringLiteral("No facts yet. They accrue as your messages are read."), OVFonts::sans(12),
                            OVPalette::inkSecondary());
    state->addWidget(m_empty);

    m_factsBlock = new QWidget(m_stateArea);
    auto* facts = bareLayout(new QVBoxLayout(m_factsBlock), int(OVMetrics::space8));
    // A choice goes straight to the store, not through the page or the model. The lambda holds a
    // plain pointer, so the store must outlive the list.
    FactFlagStore* store = m_deps.store;
    m_factList = new FactList([store](const CommerceFact& fact, FactFlagReason reason,
                                      const std::optional<QString>& note) { store->flag(fact, reason, note); },
                              m_deps.vocabulary, m_factsBlock);
    facts->addWidget(m_factList);
    m_showAll = new OVButton(QString(), OVTextButtonStyle(OVPalette::inkSecondary()), m_factsBlock);
    facts->addWidget(m_showAll, 0, Qt::AlignLeft);
    connect(m_showAll, &QAbstractButton::clicked, m_model, &FactsPageModel::showAllFacts);
    state->addWidget(m_factsBlock);
    column->addWidget(m_stateArea);
    addContent(content);

    connect(m_model, &FactsPageModel::changed, this, [this] { m_refresh.request(); });
    connect(m_deps.store, &FlagStore::changed, this, [this] { m_refresh.request(); });
    connect(m_deps.vocabulary, &FeedbackVocabularyStore::changed, this, [this] { m_refresh.request(); });
    // Run directly, without waiting for a signal: until this call the texts are empty and none of
    // the state area's alternatives has been hidden.
    refresh();
}

FactsPage::~FactsPage() = default;

void FactsPage::showEvent(QShowEvent* event)
{
    SettingsPageScaffold::showEvent(event);
    // A window coming back from the dock or another desktop is not the page coming on screen.
    if (!event->spontaneous())
        m_model->appeared();
}

void FactsPage::refresh()
{
    const FactsPageModel& model = *m_model;
    m_header->setText(model.headerText());
    const std::optional<QString> count = model.countText();
    m_count->setText(count.value_or(QString()));
    m_count->setVisible(count.has_value());
    // Comes from the store, not the model, so the notice can appear while there is no count.
    const bool rateLimited = m_deps.store->ledger().rateLimited;
    m_rateLimited->setVisible(rateLimited);
    // The parent is the count row. It goes only when both labels are hidden, which spares the
    // column an empty gap; with no count but the limit reached, it shows the notice alone.
    m_count->parentWidget()->setVisible(count || rateLimited);
    m_staleCard->setVisible(!model.beliefsReady());
    // The switch is the only thing that changes it, so this only catches a model made with another value.
    if (m_staleSwitch->isChecked() != model.includeStale())
        m_staleSwitch->setChecked(model.includeStale());

    // Read once, so the comparisons below agree on a single state.
    const FactsPageModel::StateArea area = model.stateArea();
    m_spinner->setVisible(area == FactsPageModel::StateArea::spinner);
    m_failedRow->setVisible(area == FactsPageModel::StateArea::failed);
    m_empty->setVisible(area == FactsPageModel::StateArea::empty);
    m_factsBlock->setVisible(area == FactsPageModel::StateArea::facts);
    // Comes before the visibility step because the first call creates the view. While another area
    // is up the view gets no new data; it catches up here when beliefs are shown again.
    if (area == FactsPageModel::StateArea::beliefs)
        refreshBeliefs();
    // Null until the beliefs area has been wanted once.
    if (m_beliefsView)
        m_beliefsView->setVisible(area == FactsPageModel::StateArea::beliefs);
    if (area == FactsPageModel::StateArea::facts)
        refreshFacts();
}

void FactsPage::refreshBeliefs()
{
    const FactsPageModel& model = *m_model;
    // The reasons as the vocabulary has them: the rows narrow them for what they show.
    BeliefsShown shown{model.beliefs(), model.headlines(), model.legacyRules(), model.legacyFailed(),
                       m_deps.vocabulary->factReasons()};
    // Skips the update when the refresh was asked for by a change the view's data does not
    // include. The view is tested first because the remembered data means nothing before one
    // exists: an empty first load could equal its initial value and no view would be made.
    if (m_beliefsView && shown == m_beliefsShown)
        return;
    m_beliefsShown = shown;
    if (m_beliefsView) {
        m_beliefsView->setData(shown.beliefs, shown.headlines, shown.legacyRules, shown.legacyFailed, shown.reasons);
        return;
    }
    // The store, the dependencies and the loader for the legacy rules are given once, here. Later
    // refreshes pass only the data and the reasons, through `setData`.
    m_beliefsView = new BeliefsView(
        shown.beliefs, shown.headlines, shown.legacyRules, shown.legacyFailed,
        [model = m_model] { model->loadLegacyRules(); }, *m_deps.store, shown.reasons, m_deps.beliefs, m_stateArea);
    m_stateArea->layout()->addWidget(m_beliefsView);
}

void FactsPage::refreshFacts()
{
    const FactFlagStore* store = m_deps.store;
    // The list keeps this function and calls it again for rows it makes later, on scrolling. It
    // therefore looks in the ledger at that moment instead of in a copy taken now.
    m_factList->setFacts(
        m_model->visibleFacts(), [store](const QString& key) { return store->ledger().shown.contains(key); },
        m_deps.vocabulary->factReasons());
    // The text doubles as the sign that the button applies: without one the button is hidden.
    const std::optional<QString> showAll = m_model->showAllText();
    m_showAll->setText(showAll.value_or(QString()));
    m_showAll->setVisible(showAll.has_value());
}

} // namespace orvane
