#include "canvas/CanvasWindowView.h"

#include "account/AuthManager.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "engine/SelfLabels.h"
#include "flags/RelativeAge.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "graph/GraphViewModel.h"
#include "platform/gui/ActivationPolicy.h"
#include "settings/SettingsRouter.h"
#include "agent/FeatureMigrationManager.h"
#include "sources/SourceSettingsStore.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr double kDimmed = 0.35;

QString shortcutText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// A slot that a later view fills; named so tests and screens can find it.
QWidget* placeholder(const QString& name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

} // namespace

CanvasLayout CanvasLayout::of(const Inputs& in)
{
    CanvasLayout out;
    out.fieldFirstRun = !in.ready || in.peopleEmpty;
    if (in.peopleEmpty)
        out.corner = Corner::fullFirstRun;
    else
        out.corner = in.ready ? Corner::scoreCard : Corner::compactFirstRun;
    out.spinner = in.loading && in.peopleEmpty;
    out.drawer = in.purchasesOpen;
    out.rightPanel = in.content == CanvasState::Content::canvas;
    if (in.paletteOpen) {
        out.drawerOpacity = kDimmed;
        out.pageOpacity = kDimmed;
        // The full first-run view stays at full strength.
        out.cornerOpacity = out.corner == Corner::fullFirstRun ? 1.0 : kDimmed;
        out.lensBandOpacity = kDimmed;
        out.rightPanelOpacity = kDimmed;
        out.lensBandTakesMouse = false;
    }
    return out;
}

bool canvasSourcesAllOff(const std::optional<SourceSettings>& settings, std::optional<bool> anyGmailSyncing)
{
    if (!settings || anyGmailSyncing != false)
        return false;
    if (!settings->recorded)
        return true;
    for (auto it = settings->sources.cbegin(); it != settings->sources.cend(); ++it) {
        if (it.value())
            return false;
    }
    return true;
}

QString canvasAvatarName(const std::optional<QString>& email, const QString& fullName)
{
    if (email) {
        const QStringList pieces = email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && !pieces.first().isEmpty()) {
            QString local = pieces.first();
            return local.replace(QLatin1Char('.'), QLatin1Char(' '));
        }
    }
    return fullName;
}

QString canvasAvatarToolTip(const std::optional<QString>& email)
{
    if (email)
        return email->toHtmlEscaped();
    return CanvasWindowView::tr("Not signed in");
}

QString canvasSyncToolTip(const std::optional<QDateTime>& lastHealthCheck, const QDateTime& now)
{
    QString text = CanvasWindowView::tr("Sync now  %1").arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_R)));
    if (lastHealthCheck)
        text += CanvasWindowView::tr(" · checked %1").arg(relativeAge(lastHealthCheck, now));
    return text;
}

CanvasWindowView::Models CanvasWindowView::Models::shared()
{
    Models m;
    m.state = &CanvasState::shared();
    m.graph = &GraphViewModel::shared();
    m.world = &CanvasWorldModel::shared();
    m.engine = &EngineClient::shared();
    m.sourceSwitches = &SourceSettingsStore::shared();
    m.auth = &AuthManager::shared();
    m.clock = Clock::live();
    m.scheduler = Scheduler::live();
    m.fullName = [] { return accountFullName(); };
    m.openSettingsAction = [] {
        // The Settings window the application made at start.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("orvane.settings")) {
                w->show();
                w->raise();
                ActivationPolicy::shared().activateIgnoringOtherApps(w);
                return;
            }
        }
    };
    m.setSettingsPage = [](SettingsPage page) { SettingsRouter::shared().setPage(page); };
    m.checkFeatureMigrations = [] { FeatureMigrationManager::shared().checkAndApply(); };
    return m;
}

CanvasWindowView::CanvasWindowView(Models models, QWidget* parent)
    : QWidget(parent)
    , m_models(std::move(models))
{
    auto ports = m_models.ports ? *m_models.ports : CanvasRefreshController::Ports::live(*m_models.graph, *m_models.world);
    m_refresh = new CanvasRefreshController(std::move(ports), *m_models.state, m_models.clock, m_models.scheduler, this);
    build();
    connect(m_refresh, &CanvasRefreshController::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.state, &CanvasState::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.graph, &GraphViewModel::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.world, &CanvasWorldModel::changed, this, &CanvasWindowView::scheduleRender);
    qApp->installEventFilter(this);
}

CanvasWindowView::~CanvasWindowView()
{
    // The sheet goes with its parent; it must not call back into a half-destroyed view.
    if (m_sheet)
        m_sheet->disconnect(this);
}

std::optional<QSet<QString>> CanvasWindowView::paletteMatches() const
{
    if (!m_models.state->paletteOpen())
        return std::nullopt;
    return matchingPeople(m_models.state->searchQuery(), aggregated());
}

bool CanvasWindowView::sourcesAllOff() const
{
    return canvasSourcesAllOff(m_models.sourceSwitches->settings(), m_models.auth->anyGmailSyncing());
}

bool CanvasWindowView::ready() const
{
    return m_models.world->isReady() || sourcesAllOff();
}

CanvasLayout CanvasWindowView::layout() const
{
    CanvasLayout::Inputs in;
    in.peopleEmpty = aggregated().isEmpty();
    in.ready = ready();
    in.loading = m_models.graph->loading();
    in.paletteOpen = m_models.state->paletteOpen();
    in.purchasesOpen = m_models.state->purchasesOpen();
    in.content = m_models.state->content();
    return CanvasLayout::of(in);
}

void CanvasWindowView::pin(const std::optional<QString>& peerId)
{
    m_models.state->setPinnedPersonId(peerId);
    m_models.state->setContent(CanvasState::Content::canvas);
}

void CanvasWindowView::openPeer(const Relationship& person, bool beginTypingTier)
{
    const PeerSelection next{person, beginTypingTier};
    const bool same = m_selected && m_selected->id() == next.id();
    m_selected = next;
    if (same && m_sheet)
        return;
    if (m_sheet) {
        // Replaced, not closed: its finished signal must not clear the new selection.
        m_sheet->disconnect(this);
        m_sheet->deleteLater();
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("orvane.canvas.sheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(400, 540);
    auto* lay = new QVBoxLayout(sheet);
    auto* name = new QLabel(sheet);
    name->setTextFormat(Qt::PlainText);
    name->setText(person.display_name.value_or(QString()));
    lay->addWidget(name);
    // Done, Escape and the window manager's close all end here.
    connect(sheet, &QDialog::finished, this, [this] { closePeerDetail(); });
    m_sheet = sheet;
    sheet->open();
}

void CanvasWindowView::closePeerDetail()
{
    m_selected.reset();
    if (m_sheet) {
        QDialog* sheet = m_sheet;
        m_sheet.clear();
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}

void CanvasWindowView::showCanvas(bool openPalette)
{
    m_models.state->setContent(CanvasState::Content::canvas);
    m_models.state->setPaletteOpen(openPalette);
}

void CanvasWindowView::pickFromPalette(const Relationship& person)
{
    m_models.state->setPinnedPersonId(person.peer_id);
    m_models.state->setContent(CanvasState::Content::canvas);
    m_models.state->setPaletteOpen(false);
    m_models.state->setSearchQuery(QString());
}

void CanvasWindowView::closePalette()
{
    m_models.state->setPaletteOpen(false);
    m_models.state->setSearchQuery(QString());
}

void CanvasWindowView::closePurchases()
{
    m_models.state->setPurchasesOpen(false);
}

void CanvasWindowView::dismissGoingQuiet(const Relationship& person)
{
    m_models.graph->dismissGoingQuiet(person);
    m_refresh->refreshGoingQuiet();
}

void CanvasWindowView::refreshRelationships()
{
    m_models.graph->refresh(m_models.clock->now());
}

void CanvasWindowView::openSettings()
{
    ActivationPolicy::shared().set(ActivationPolicy::Policy::regular);
    ActivationPolicy::shared().activateIgnoringOtherApps(window());
    if (m_models.openSettingsAction)
        m_models.openSettingsAction();
}

void CanvasWindowView::openSettings(std::optional<SettingsPage> page)
{
    if (page && m_models.setSettingsPage)
        m_models.setSettingsPage(*page);
    openSettings();
}

void CanvasWindowView::openSources()
{
    openSettings(SettingsPage::sources);
    if (m_models.checkFeatureMigrations)
        m_models.checkFeatureMigrations();
}

void CanvasWindowView::syncNow()
{
    m_refresh->syncNow();
}

void CanvasWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_refresh->appeared();
    connectReactions();
}

void CanvasWindowView::connectReactions()
{
    // Connected after appeared(), so the starting values fire nothing.
    GraphViewModel* graph = m_models.graph;
    connect(graph, &GraphViewModel::relationshipsChanged, this,
            [this, graph] { m_refresh->rebuildPeople(graph->relationships()); });
    connect(graph, &GraphViewModel::successfulRelationshipsRequestChanged, this,
            [this, graph] { m_refresh->relationshipsRequestSucceeded(graph->successfulRelationshipsRequest()); });
    CanvasState* state = m_models.state;
    connect(state, &CanvasState::syncRequestChanged, this, [this] { m_refresh->syncNow(); });
    connect(state, &CanvasState::pinnedPersonIdChanged, this,
            [this, state] { m_refresh->pinnedPersonChanged(state->pinnedPersonId()); });
}

bool CanvasWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isActiveWindow() && m_appeared)
            m_refresh->windowBecameKey(w);
    } else if (event->type() == QEvent::Close && watched == window() && watched != this) {
        // The cycle lives while the window is open.
        m_refresh->stop();
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasWindowView::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top bar.
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("canvas.topBar"));
    top->setFixedHeight(48);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(78, 0, 14, 0);
    topRow->addStretch(1);
    topRow->addWidget(placeholder(QStringLiteral("canvas.buyBar"), top));
    topRow->addStretch(1);
    auto* avatar = new QLabel(top);
    avatar->setObjectName(QStringLiteral("canvas.avatar"));
    avatar->setTextFormat(Qt::PlainText);
    const auto email = m_models.engine->signedInEmail();
    avatar->setText(canvasAvatarName(email, m_models.fullName ? m_models.fullName() : QString()));
    avatar->setToolTip(canvasAvatarToolTip(email));
    topRow->addWidget(avatar);
    root->addWidget(top);
    root->addWidget(placeholder(QStringLiteral("canvas.topRule"), this));

    auto* main = new QWidget(this);
    auto* row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Rail.
    auto* rail = new QWidget(main);
    rail->setObjectName(QStringLiteral("canvas.rail"));
    rail->setFixedWidth(56);
    auto* railCol = new QVBoxLayout(rail);
    railCol->setContentsMargins(0, 10, 0, 10);
    railCol->setSpacing(6);
    auto addButton = [&](const QString& name, const QString& tip, std::function<void()> action) {
        auto* b = new QToolButton(rail);
        b->setObjectName(name);
        b->setFixedSize(36, 36);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, std::move(action));
        railCol->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    const auto keyed = [](const QString& label, const QKeySequence& keys) {
        return label + QStringLiteral("  ") + shortcutText(keys);
    };
    addButton(QStringLiteral("rail.canvas"), keyed(tr("Canvas"), QKeySequence(Qt::CTRL | Qt::Key_1)),
              [this] { showCanvas(false); });
    addButton(QStringLiteral("rail.purchases"), tr("Purchases"), [this] { m_models.state->togglePurchases(); });
    addButton(QStringLiteral("rail.facts"), keyed(tr("Facts"), QKeySequence(Qt::CTRL | Qt::Key_2)),
              [this] { m_models.state->showFacts(); });
    addButton(QStringLiteral("rail.you"), keyed(tr("You"), QKeySequence(Qt::CTRL | Qt::Key_3)),
              [this] { m_models.state->showYou(); });
    railCol->addStretch(1);
    m_syncButton = addButton(QStringLiteral("rail.sync"), canvasSyncToolTip(std::nullopt, QDateTime()),
                             [this] { syncNow(); });
    addButton(QStringLiteral("rail.settings"), keyed(tr("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma)),
              [this] { openSettings(); });
    row->addWidget(rail);
    row->addWidget(placeholder(QStringLiteral("canvas.railRule"), main));

    m_drawerSlot = placeholder(QStringLiteral("canvas.drawer"), main);
    m_drawerRule = placeholder(QStringLiteral("canvas.drawerRule"), main);
    row->addWidget(m_drawerSlot);
    row->addWidget(m_drawerRule);

    // Centre pages: canvas, facts, you.
    m_pages = new QStackedWidget(main);
    auto* canvasPage = placeholder(QStringLiteral("canvas.page"), m_pages);
    m_cornerSlot = placeholder(QStringLiteral("canvas.corner"), canvasPage);
    m_lensBandSlot = placeholder(QStringLiteral("canvas.lensBand"), canvasPage);
    m_spinner = placeholder(QStringLiteral("canvas.spinner"), canvasPage);
    m_pages->addWidget(canvasPage);
    m_pages->addWidget(placeholder(QStringLiteral("canvas.facts"), m_pages));
    m_pages->addWidget(placeholder(QStringLiteral("canvas.you"), m_pages));
    row->addWidget(m_pages, 1);

    m_rightRule = placeholder(QStringLiteral("canvas.rightRule"), main);
    m_rightPanel = placeholder(QStringLiteral("canvas.rightPanel"), main);
    m_rightPanel->setFixedWidth(302);
    row->addWidget(m_rightRule);
    row->addWidget(m_rightPanel);
    root->addWidget(main, 1);

    m_palette = placeholder(QStringLiteral("canvas.palette"), this);
    m_palette->hide();
    render();
}

void CanvasWindowView::scheduleRender()
{
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_renderQueued = false;
        render();
    });
}

void CanvasWindowView::render()
{
    const CanvasLayout l = layout();
    const CanvasState& state = *m_models.state;
    m_drawerSlot->setVisible(l.drawer);
    m_drawerRule->setVisible(l.drawer);
    m_rightRule->setVisible(l.rightPanel);
    m_rightPanel->setVisible(l.rightPanel);
    m_spinner->setVisible(l.spinner);
    m_lensBandSlot->setAttribute(Qt::WA_TransparentForMouseEvents, !l.lensBandTakesMouse);
    m_palette->setVisible(state.paletteOpen());
    switch (state.content()) {
    case CanvasState::Content::canvas: m_pages->setCurrentIndex(0); break;
    case CanvasState::Content::facts: m_pages->setCurrentIndex(1); break;
    case CanvasState::Content::you: m_pages->setCurrentIndex(2); break;
    }
    m_syncButton->setToolTip(canvasSyncToolTip(m_models.engine->lastHealthCheckTime(), m_models.clock->now()));
}

} // namespace orvane
