/*
 * Builds the canvas window once and then keeps it in step with the shared state and the models.
 * Buttons and callbacks mostly write to CanvasState or call the refresh controller; the change
 * signals that come back ask for a render, which works out a CanvasLayout from the current values
 * and applies it to the existing widgets. The command palette and the person sheet are made when
 * opened and dropped when closed. The controller is started on the first show, and the reactions
 * to new people, sync requests and pins are connected only after that.
 */
#include "canvas/CanvasWindowView.h"

#include "account/AuthManager.h"
#include "actions/AppActions.h"
#include "agent/FeatureMigrationManager.h"
#include "beliefs/FactsPage.h"
#include "beliefs/YouPage.h"
#include "canvas/BuyBar.h"
#include "canvas/field/CanvasFieldView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/peer/PeerDetailView.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "engine/SelfLabels.h"
#include "engine/SourceSettings.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/SummaryFlagStore.h"
#include "foundation/time/Clock.h"
#include "foundation/time/RelativeAge.h"
#include "foundation/time/Scheduler.h"
#include "graph/GraphViewModel.h"
#include "graph/NetworkScoreModel.h"
#include "graph/Relationship.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/WindowPlacement.h"
#include "purchases/PurchasesDrawerView.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsWindowOpener.h"
#include "sources/SourceSettingsStore.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/FadeTransition.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolImage.h"

#include <QAbstractButton>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvane {

namespace {

// The opacity of what lies behind the open palette.
constexpr double kDimmed = 0.35;
constexpr qreal kAvatarSize = 26;
// The drawer slides in from the rail and out again over 0.18 s.
constexpr std::chrono::milliseconds kDrawerFade{180};

// Gives the platform's own spelling: Ctrl+R on Windows and Linux, the Command symbol with R on
// macOS, where Qt maps Qt::CTRL to Command.
QString shortcutText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// A 1-wide rule as tall as its row.
class VerticalRule : public QWidget {
public:
    explicit VerticalRule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), OVPalette::rule().color());
    }
};

} // namespace

// A rail icon: the symbol at 15 in ink when selected, muted otherwise, on a rounded selected fill.
class RailButton : public QAbstractButton {
public:
    RailButton(const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setFixedSize(36, 36);
        // A click on the rail leaves the keyboard focus where it was, for example in a text field.
        setFocusPolicy(Qt::NoFocus);
    }

    bool selected() const { return m_selected; }
    void setSelected(bool on)
    {
        // render() sets this on each pass, so an unchanged value must not cause a repaint.
        if (m_selected == on)
            return;
        m_selected = on;
        update();
    }
    qreal angle() const { return m_angle; }
    void setAngle(qreal degrees)
    {
        m_angle = degrees;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), OVMetrics::radius10, OVMetrics::radius10);
            p.fillPath(shape, OVPalette::selectedFill().color());
        }
        const qreal dpr = devicePixelRatioF();
        const QColor color = (m_selected ? OVPalette::ink() : OVPalette::inkMuted()).color();
        const QPixmap icon = symbolPixmap(m_symbol, color, 15, dpr);
        // The origin moves to the centre so the icon turns about its own middle. In the 36 wide
        // button that is 18, and the 15 wide icon spans 10.5 to 25.5. The selected fill is painted
        // before this and does not turn.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle);
        p.drawPixmap(QPointF(-7.5, -7.5), icon);
    }

private:
    QString m_symbol;
    bool m_selected = false;
    qreal m_angle = 0;
};

// Depends on nothing but its inputs, so the same inputs give the same layout. The opacities and
// the mouse flag keep their defaults unless the palette is open.
CanvasLayout CanvasLayout::of(const Inputs& in)
{
    CanvasLayout out;
    // The field can be in its first-run form while the corner is not full size: with people
    // already loaded but not ready, the corner is the compact card and this is still true.
    out.fieldFirstRun = !in.ready || in.peopleEmpty || in.signedOut;
    // This test comes before the one for readiness, so someone signed out gets the full view even
    // when people are loaded and everything is ready.
    if (in.peopleEmpty || in.signedOut)
        out.corner = Corner::fullFirstRun;
    else
        out.corner = in.ready ? Corner::scoreCard : Corner::compactFirstRun;
    // Only for a load with nothing to show yet. A reload with people on screen runs without the
    // spinner.
    out.spinner = in.loading && in.peopleEmpty;
    // Independent of the content, so the drawer can stand open beside any of the three pages.
    out.drawer = in.purchasesOpen;
    out.rightPanel = in.content == CanvasState::Content::canvas;
    if (in.paletteOpen) {
        out.drawerOpacity = kDimmed;
        out.pageOpacity = kDimmed;
        // The full first-run view stays at full strength.
        out.cornerOpacity = out.corner == Corner::fullFirstRun ? 1.0 : kDimmed;
        out.lensBandOpacity = kDimmed;
        out.rightPanelOpacity = kDimmed;
        // While dimmed, the pill also stops taking clicks; render() passes this on to it.
        out.lensBandTakesMouse = false;
    }
    return out;
}

// True only when it is certain that nothing is on. Settings not yet known, or an unknown Gmail
// state, give false, so the first-run view does not claim too early that all is off.
bool canvasSourcesAllOff(const std::optional<SourceSettings>& settings, std::optional<bool> anyGmailSyncing)
{
    // Comparing an empty optional with false counts as different, so both "syncing" and "not
    // known" leave here; only a definite false goes on.
    if (!settings || anyGmailSyncing != false)
        return false;
    // No recorded choice counts as everything off, whatever the map holds. With a recorded choice,
    // one source that is on is enough for false, and an empty map gives true.
    if (!settings->recorded)
        return true;
    for (auto it = settings->sources.cbegin(); it != settings->sources.cend(); ++it) {
        if (it.value())
            return false;
    }
    return true;
}

QString canvasAvatarToolTip(const std::optional<QString>& email)
{
    if (email)
        return literalToolTip(*email);
    return CanvasWindowView::tr("Not signed in");
}

// The age is added only when a check has taken place, so now is not used without one. build()
// relies on this when it passes an empty date.
QString canvasSyncToolTip(const std::optional<QDateTime>& lastHealthCheck, const QDateTime& now)
{
    QString text = CanvasWindowView::tr("Sync now  %1").arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_R)));
    if (lastHealthCheck)
        text += CanvasWindowView::tr(" · checked %1").arg(relativeAge(lastHealthCheck, now));
    return text;
}

void canvasPurchaseSearch(const QString& text, const QString& source)
{
    // Without a delegate the search is dropped silently.
    if (AppActions* delegate = AppActions::shared())
        delegate->promptPurchaseSearch(text, source, 0);
}

// Wires the window to the application's shared objects. The closures look things up when called,
// not now, so they follow later changes such as a sign-in. Fields not set here keep their
// defaults; without ports the constructor derives them from these models.
CanvasWindowView::Models CanvasWindowView::Models::shared()
{
    Models m;
    m.state = &CanvasState::shared();
    m.graph = &GraphViewModel::shared();
    m.world = &CanvasWorldModel::shared();
    m.engine = &EngineClient::shared();
    m.sourceSwitches = &SourceSettingsStore::shared();
    m.auth = &AuthManager::shared();
    m.score = &NetworkScoreModel::shared();
    m.clock = Clock::live();
    m.scheduler = Scheduler::live();
    m.fullName = [] { return accountFullName(); };
    // The application's Settings window, made when first opened.
    m.openSettingsAction = [] { presentWindow(settingsWindow()); };
    // An empty result means signed in. Otherwise it carries the reason, which the first-run view
    // is given to show.
    m.signedOut = []() -> std::optional<SessionEnd> {
        const EngineClient& engine = EngineClient::shared();
        return engine.isAuthenticated() ? std::nullopt : std::optional(engine.signedOutReason());
    };
    m.signIn = [] {
        if (AppActions* delegate = AppActions::shared())
            delegate->showOnboarding();
    };
    m.setSettingsPage = [](SettingsPage page) { SettingsRouter::shared().setPage(page); };
    m.checkFeatureMigrations = [] { FeatureMigrationManager::shared().checkAndApply(); };
    m.purchaseSearch = canvasPurchaseSearch;
    // The person sheet flags through the application's stores.
    m.vocabulary = &FeedbackVocabularyStore::shared();
    m.accuracyFlags = &AccuracyFlagStore::shared();
    m.summaryFlags = &SummaryFlagStore::shared();
    m.sheetExpertiseFlags = &sharedExpertiseFlags();
    m.sheetRecommendationFlags = sharedRecommendationFlags();
    return m;
}

// The order matters: the controller must exist before build(), which connects the sync button to
// it, and the widgets must exist before the model signals are connected, since a render touches
// nearly all of them.
CanvasWindowView::CanvasWindowView(Models models, QWidget* parent)
    : QWidget(parent)
    , m_models(std::move(models))
{
    auto ports = m_models.ports
                     ? *m_models.ports
                     : CanvasRefreshController::Ports::of(*m_models.graph, *m_models.world, *m_models.sourceSwitches,
                                                          *m_models.auth, *m_models.score);
    // The window reads the account only while the client says someone is signed in.
    if (!ports.signedIn && m_models.signedOut)
        ports.signedIn = [this] { return !signedOut().has_value(); };
    m_refresh = new CanvasRefreshController(std::move(ports), *m_models.state, m_models.clock, m_models.scheduler,
                                            this);
    build();
    connect(m_refresh, &CanvasRefreshController::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.state, &CanvasState::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.graph, &GraphViewModel::changed, this, &CanvasWindowView::scheduleRender);
    connect(m_models.world, &CanvasWorldModel::changed, this, &CanvasWindowView::scheduleRender);
    // The client publishes often; the window draws again only when who is signed in (or why not) changed.
    connect(m_models.engine, &EngineClient::changed, this, [this] {
        // Both values are compared with what the last render recorded in renderCorner() and
        // renderSlots().
        if (m_drawnSignIn != signedOut() || m_drawnServersSilent != m_models.engine->serversSilent())
            scheduleRender();
    });
    // Not left to the scheduled render: the palette is made or removed as soon as the state
    // changes, and later renders only refresh its inputs and place.
    connect(m_models.state, &CanvasState::paletteOpenChanged, this, &CanvasWindowView::paletteOpenChanged);
    // On the application, so that events of the top-level window are seen whichever window this
    // view ends up in. Events of all other widgets pass through as well, hence the checks on
    // watched in eventFilter().
    qApp->installEventFilter(this);
}

CanvasWindowView::~CanvasWindowView()
{
    // The sheet goes first: it must not call back into a half-destroyed view.
    delete m_sheet.data();
}

// The field highlights these people. No value means no search is going on; an empty set means a
// search without a match.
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

// With every source off the world model may have nothing to wait for, so that counts as ready too.
// People who are already loaded then get the score card and not the compact first-run card.
bool CanvasWindowView::ready() const
{
    return m_models.world->isReady() || sourcesAllOff();
}

// Gathers the current values afresh on each call and keeps none. The name hides QWidget::layout(),
// so within this class a plain layout() is this one and not the widget's Qt layout.
CanvasLayout CanvasWindowView::layout() const
{
    CanvasLayout::Inputs in;
    in.peopleEmpty = aggregated().isEmpty();
    in.ready = ready();
    in.loading = m_models.graph->loading();
    in.paletteOpen = m_models.state->paletteOpen();
    in.purchasesOpen = m_models.state->purchasesOpen();
    in.content = m_models.state->content();
    in.signedOut = signedOut().has_value();
    return CanvasLayout::of(in);
}

// An empty id removes the pin. Either way the canvas page comes to the front, so a pin made from
// another page is seen.
void CanvasWindowView::pin(const std::optional<QString>& peerId)
{
    m_models.state->setPinnedPersonId(peerId);
    m_models.state->setContent(CanvasState::Content::canvas);
}

// Three cases: the same person with the sheet still open updates that sheet, another person
// replaces it, and with no sheet a new one is made.
void CanvasWindowView::openPeer(const Relationship& person, bool beginTypingTier)
{
    const PeerSelection next{person, beginTypingTier};
    // Worked out before m_selected is overwritten; afterwards the two ids would always be equal.
    const bool same = m_selected && m_selected->id() == next.id();
    m_selected = next;
    if (same && m_sheet) {
        m_sheet->setSelection(person, beginTypingTier);
        return;
    }
    if (m_sheet) {
        // Replaced, not closed: the old sheet must not clear the new selection.
        m_sheet->disconnect(this);
        // Deleted later and not at once, because the request to open someone else may come from
        // the old sheet's own handler, which still has to return.
        m_sheet->deleteLater();
    }
    // Done, Escape and the window manager's close all end in closePeerDetail().
    PeerDetailView::Services services{m_models.engine, m_models.clock};
    services.vocabulary = m_models.vocabulary;
    services.summaryFlags = m_models.summaryFlags;
    services.expertiseFlags = m_models.sheetExpertiseFlags;
    services.recommendationFlags = m_models.sheetRecommendationFlags;
    services.accuracyFlags = m_models.accuracyFlags;
    auto* sheet = new PeerDetailView(
        person, beginTypingTier, [this] { closePeerDetail(); }, std::nullopt, true, false, false, std::move(services),
        this);
    sheet->setObjectName(QStringLiteral("orvane.canvas.sheet"));
    m_sheet = sheet;
    // open() returns at once, unlike exec(), so the window goes on rendering behind the sheet.
    sheet->open();
}

// May be reached more than once for one closing; without a sheet it only clears the selection.
void CanvasWindowView::closePeerDetail()
{
    m_selected.reset();
    if (m_sheet) {
        QDialog* sheet = m_sheet;
        // Cleared before hide(), so that a callback set off by hiding finds no sheet and does not
        // take it down a second time.
        m_sheet.clear();
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}

// Passing false also closes a palette that is open, as the rail's Canvas button does. The search
// text is left as it is.
void CanvasWindowView::showCanvas(bool openPalette)
{
    m_models.state->setContent(CanvasState::Content::canvas);
    m_models.state->setPaletteOpen(openPalette);
}

// Called from within the palette. Closing it through the state leads to paletteOpenChanged(),
// which deletes it later, so the palette's own handler can still finish.
void CanvasWindowView::pickFromPalette(const Relationship& person)
{
    m_models.state->setPinnedPersonId(person.peer_id);
    m_models.state->setContent(CanvasState::Content::canvas);
    m_models.state->setPaletteOpen(false);
    // The next opening then starts with an empty search and not with the text that found this
    // person.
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
    // Has to follow the dismissal, so the list is read again without this person.
    m_refresh->refreshGoingQuiet();
}

void CanvasWindowView::refreshRelationships()
{
    m_models.graph->refresh(m_models.clock->now());
}

// The application is brought forward before the settings window is presented, so that window is
// the last to come up. If no action was given, nothing opens.
void CanvasWindowView::openSettings()
{
    ActivationPolicy::shared().set(ActivationPolicy::Policy::regular);
    ActivationPolicy::shared().activateIgnoringOtherApps(window());
    if (m_models.openSettingsAction)
        m_models.openSettingsAction();
}

void CanvasWindowView::openSettings(std::optional<SettingsPage> page)
{
    // Set before the window opens, so it comes up on the right page. Without a page the router
    // keeps the one it had.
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

// Qt sends a show event each time the window appears again, but the start-up work runs on the
// first one only. Later returns reach the controller through the activation branch of
// eventFilter().
void CanvasWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_refresh->appeared();
    connectReactions();
}

// Must run once only: a second call would connect each lambda again, and one change of the people
// would be adopted twice.
void CanvasWindowView::connectReactions()
{
    // Connected after appeared(), so the starting values fire nothing.
    GraphViewModel* graph = m_models.graph;
    connect(graph, &GraphViewModel::relationshipsChanged, this,
            [this, graph] { m_refresh->adoptPeople(graph->people(), graph->peopleByID()); });
    connect(graph, &GraphViewModel::successfulRelationshipsRequestChanged, this,
            [this, graph] { m_refresh->relationshipsRequestSucceeded(graph->successfulRelationshipsRequest()); });
    CanvasState* state = m_models.state;
    // A sync asked for through the state takes the same path as the rail button.
    connect(state, &CanvasState::syncRequestChanged, this, [this] { m_refresh->syncNow(); });
    connect(state, &CanvasState::pinnedPersonIdChanged, this,
            [this, state] { m_refresh->pinnedPersonChanged(state->pinnedPersonId()); });
}

// Only watches: the base class returns false, so the events go on to their receivers.
bool CanvasWindowView::eventFilter(QObject* watched, QEvent* event)
{
    // The mask is in the band layer's coordinates, as is the pill's geometry, so it has to follow
    // each move and resize. With an old mask the pill would be cut off, or its former place would
    // still block the rings.
    if (watched == m_lensPill && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_lensBandLayer->setMask(m_lensPill->geometry());
    if (watched == window()) {
        // Only this view's own window: a closed canvas window stays around until the next opening.
        if (event->type() == QEvent::ActivationChange && m_appeared && window()->isActiveWindow())
            m_refresh->windowBecameKey(window());
        else if (event->type() == QEvent::Close)
            m_refresh->stop(); // the cycle lives while the window is open
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasWindowView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The scrolling pages have no background of their own, so this is the colour seen behind them.
    p.fillRect(rect(), OVPalette::paper().color());
}

void CanvasWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePalette();
}

// Called with the pill's height plus its bottom gap. A new value moves the field's inset and,
// being part of the corner key, makes a new corner card on the next render.
void CanvasWindowView::setLensBand(qreal height)
{
    if (qFuzzyCompare(m_lensBand, height))
        return;
    m_lensBand = height;
    scheduleRender();
}

// Puts a page into a vertical scroll area and appends it to m_pages, which must already exist. The
// content is reparented and so belongs to the scroll area from here on.
QWidget* CanvasWindowView::buildPage(QWidget* content)
{
    auto* scroll = new QScrollArea(m_pages);
    styleScrollBars(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the view, so text wraps to fit and no horizontal bar
    // is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(OVMetrics::space24, OVMetrics::space24, OVMetrics::space24, OVMetrics::space24);
    content->setParent(inner);
    content->setMaximumWidth(OVMetrics::pageMaxWidth);
    // As wide as the page may be, on the leading side: an aligned page would get only its size hint's width
    // while its height is measured at the full width, which squeezes wrapped text.
    auto* row = new QHBoxLayout;
    // Stretch 1 against 0 gives the content all the width up to its maximum; only what is left
    // beyond that goes to the empty space.
    row->addWidget(content, 1);
    row->addStretch(0);
    lay->addLayout(row);
    // Takes up the spare height, so a short page stays at the top.
    lay->addStretch(1);
    setClearContent(scroll, inner);
    m_pages->addWidget(scroll);
    return scroll;
}

// Runs once, from the constructor. Parts are made in the order they need each other: m_pages
// before buildPage(), the band layer before the pill, and everything before the render at the end.
void CanvasWindowView::build()
{
    setMinimumSize(OVMetrics::canvasWindowMinSize);
    auto* root = bareLayout(new QVBoxLayout(this), 0);

    // Top bar: 78 free at the leading edge, the buy bar centred, the avatar at the trailing edge.
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("canvas.topBar"));
    top->setFixedHeight(OVMetrics::toolbarHeight);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(78, 0, OVMetrics::space14, 0);
    topRow->setSpacing(0);
    // The two equal stretches centre the bar between the left margin and the avatar, not in the
    // window. With 78 on the left and 26 + 14 = 40 on the right, its middle lies (78 - 40) / 2 =
    // 19 right of the window's.
    topRow->addStretch(1);
    // Made with the request counter's current value, which asks for nothing.
    m_buyBar = new BuyBar(buyBarInputs(), top);
    topRow->addWidget(m_buyBar);
    topRow->addStretch(1);
    m_avatar = new AvatarView(std::nullopt, OVPalette::tile(), kAvatarSize, std::nullopt, top);
    m_avatar->setObjectName(QStringLiteral("canvas.avatar"));
    topRow->addWidget(m_avatar);
    showAccountAvatar();
    root->addWidget(top);
    root->addWidget(new HairlineDivider(OVPalette::rule(), this));

    auto* main = new QWidget(this);
    auto* row = bareLayout(new QHBoxLayout(main), 0);

    // Rail.
    auto* rail = new QWidget(main);
    rail->setObjectName(QStringLiteral("canvas.rail"));
    rail->setFixedWidth(56);
    auto* railCol = new QVBoxLayout(rail);
    railCol->setContentsMargins(0, 10, 0, 10);
    railCol->setSpacing(6);
    // Captures by reference, which holds because it is called only within build(); the action
    // itself is moved into the connection and lives as long as the button.
    auto addButton = [&](const QString& name, const QString& symbol, const QString& tip, std::function<void()> action) {
        auto* b = new RailButton(symbol, rail);
        b->setObjectName(name);
        b->setToolTip(tip);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        railCol->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    const auto keyed = [](const QString& label, const QKeySequence& keys) {
        return label + QStringLiteral("  ") + shortcutText(keys);
    };
    // render() picks these buttons by index, 0 to 3, so the order of the four must match there.
    // Sync and Settings stay out of the list as they are never shown as selected.
    m_rail << addButton(QStringLiteral("rail.canvas"), QStringLiteral("circle.circle"),
                        keyed(tr("Canvas"), QKeySequence(Qt::CTRL | Qt::Key_1)), [this] { showCanvas(false); });
    m_rail << addButton(QStringLiteral("rail.purchases"), QStringLiteral("cart"), tr("Purchases"),
                        [this] { m_models.state->togglePurchases(); });
    m_rail << addButton(QStringLiteral("rail.facts"), QStringLiteral("list.bullet.rectangle"),
                        keyed(tr("Facts"), QKeySequence(Qt::CTRL | Qt::Key_2)),
                        [this] { m_models.state->showFacts(); });
    m_rail << addButton(QStringLiteral("rail.you"), QStringLiteral("person.crop.circle"),
                        keyed(tr("You"), QKeySequence(Qt::CTRL | Qt::Key_3)), [this] { m_models.state->showYou(); });
    railCol->addStretch(1);
    m_syncButton = addButton(QStringLiteral("rail.sync"), QStringLiteral("arrow.triangle.2.circlepath"),
                             canvasSyncToolTip(std::nullopt, QDateTime()), [this] { syncNow(); });
    addButton(QStringLiteral("rail.settings"), QStringLiteral("gearshape"),
              keyed(tr("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma)), [this] { openSettings(); });
    // The key the Settings button shows; a menu bar's Settings item carries it elsewhere.
    auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    // Works while this window is active, whichever of its widgets has the focus.
    settingsKey->setContext(Qt::WindowShortcut);
    connect(settingsKey, &QShortcut::activated, this, [this] { openSettings(); });
    // A full turn a second while syncing; back to rest when it ends.
    auto* turn = new QVariantAnimation(m_syncButton);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(1000);
    // -1 repeats without end; only the stop below ends it.
    turn->setLoopCount(-1);
    connect(turn, &QVariantAnimation::valueChanged, m_syncButton,
            [button = m_syncButton](const QVariant& v) { button->setAngle(v.toReal()); });
    connect(m_refresh, &CanvasRefreshController::syncingChanged, turn, [this, turn] {
        if (m_refresh->syncing()) {
            turn->start();
        } else {
            turn->stop();
            // stop() leaves the icon at the last angle, say 140 degrees, so it is set upright by
            // hand.
            m_syncButton->setAngle(0);
        }
    });
    row->addWidget(rail);
    row->addWidget(new VerticalRule(main));

    // Made once and kept; render() fades it in and out as the state changes.
    m_drawer = new PurchasesDrawerView(
        *m_models.engine, [this] { closePurchases(); }, {m_models.clock, {}, nullptr, {}}, main);
    m_drawerRule = new VerticalRule(main);
    row->addWidget(m_drawer);
    row->addWidget(m_drawerRule);

    // Centre pages: canvas, facts, you.
    m_pages = new QStackedWidget(main);
    // Added to m_pages first, so it has index 0, which render() uses to select it.
    auto* canvasPage = new QWidget(m_pages);
    canvasPage->setObjectName(QStringLiteral("canvas.page"));
    // All layers go into the single cell 0, 0 and so overlap. What is in front depends on the
    // order of creation and on raise().
    m_stack = new QGridLayout(canvasPage);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    // Layers back to front: field, corner card (placed on render), lens band, spinner.
    CanvasFieldView::Services fieldServices = CanvasFieldView::Services::live();
    // Replaces the live clock and scheduler with the window's own, so the field runs on the same
    // time as the other parts.
    fieldServices.clock = m_models.clock;
    fieldServices.scheduler = m_models.scheduler;
    // The person menu's "Wrong ring?" uses the same stores as the ring checks of the panel and the sheet.
    if (FeedbackVocabularyStore* vocabulary = m_models.vocabulary)
        fieldServices.vocabulary = [vocabulary] { return vocabulary; };
    if (AccuracyFlagStore* flags = m_models.accuracyFlags)
        fieldServices.flagTier = [flags](const Relationship& person, TierFlagReason reason,
                                         const std::optional<QString>& note) { flags->flagTier(person, reason, note); };
    m_field = new CanvasFieldView(std::move(fieldServices), canvasPage);
    m_stack->addWidget(m_field, 0, 0);
    m_lensBandLayer = new QWidget(canvasPage);
    m_lensBandLayer->setObjectName(QStringLiteral("canvas.lensBand"));
    // The band's empty space lets the mouse through to the rings: the layer is masked to the pill (a layer
    // transparent for the mouse would hide it from its children too). The pill itself decides on render.
    auto* band = new QVBoxLayout(m_lensBandLayer);
    band->setContentsMargins(0, 0, 0, kLensPillBottom);
    band->addStretch(1);
    m_lensPill = new LensPill(lensPillInputs(), QLocale::system(), m_lensBandLayer);
    band->addWidget(m_lensPill, 0, Qt::AlignHCenter);
    // The filter on the application is installed only after build(), so this one catches the
    // pill's moves and resizes until then.
    m_lensPill->installEventFilter(this);
    m_lensBandLayer->setMask(m_lensPill->geometry());
    m_stack->addWidget(m_lensBandLayer, 0, 0);
    m_spinner = new QWidget(canvasPage);
    m_spinner->setObjectName(QStringLiteral("canvas.spinner"));
    auto* spinnerPad = new QVBoxLayout(m_spinner);
    spinnerPad->setContentsMargins(OVMetrics::space14, OVMetrics::space14, OVMetrics::space14, OVMetrics::space14);
    spinnerPad->addWidget(new OVSpinner(OVSpinner::kSmallSize, m_spinner));
    m_stack->addWidget(m_spinner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_pages->addWidget(canvasPage);
    // This page and the next are made without a parent; buildPage() gives them one.
    m_facts = new FactsPage(
        *m_models.engine,
        {m_models.factFlags, m_models.vocabulary, nullptr, {.scheduler = m_models.scheduler, .clock = m_models.clock}});
    m_facts->setObjectName(QStringLiteral("canvas.facts"));
    m_you = new YouPage(*m_models.engine,
                        {m_models.expertiseFlags, m_models.notifications, m_models.vocabulary, m_models.clock});
    // The cast holds because buildPage() returns the scroll area it made. It is this outer widget,
    // not the page inside, that render() selects and fades.
    m_factsPage = static_cast<QScrollArea*>(buildPage(m_facts));
    m_youPage = static_cast<QScrollArea*>(buildPage(m_you));
    row->addWidget(m_pages, 1);

    m_rightRule = new VerticalRule(main);
    m_rightPanel = new CanvasRightPanel(
        {m_models.clock, QLocale::system(), m_models.accuracyFlags, m_models.vocabulary}, main);
    row->addWidget(m_rightRule);
    row->addWidget(m_rightPanel);
    root->addWidget(main, 1);

    // A first render by hand, since the model signals are not connected yet. The palette comes
    // after it, so it lies on top of finished parts.
    render();
    paletteOpenChanged();
}

// The change signals lead here and not straight to render(), so a handler that sets several values
// in a row does not draw from within each of them.
void CanvasWindowView::scheduleRender()
{
    m_renderTurn.request();
}

// Brings all widgets in line with the current values. It can run at any time and any number of
// times, as it compares nothing with the previous layout except whether the drawer is hidden.
void CanvasWindowView::render()
{
    const CanvasLayout l = layout();
    // Stored first, because renderSlots() reads the field's first-run flag from it.
    m_rendered = l;
    const CanvasState& state = *m_models.state;
    const FadeTransition drawerTransition{kDrawerFade, m_drawer->width()};
    // A fade in or out starts only when the drawer's state differs from the wanted one; while it
    // stays open, only its dimming is adjusted. isHidden() tells the drawer's own state, whereas
    // isVisible() would also be false whenever the window is not on screen.
    if (l.drawer && m_drawer->isHidden())
        fadeIn(m_drawer, l.drawerOpacity, drawerTransition);
    else if (!l.drawer && !m_drawer->isHidden())
        fadeOut(m_drawer, drawerTransition);
    else if (l.drawer)
        fadeDrawnOpacity(m_drawer, l.drawerOpacity, kPaletteFade);
    m_drawerRule->setVisible(l.drawer);
    m_rightRule->setVisible(l.rightPanel);
    m_rightPanel->setVisible(l.rightPanel);
    m_spinner->setVisible(l.spinner);
    // Set on the pill alone; the layer around it is already cut down to the pill by its mask.
    m_lensPill->setAttribute(Qt::WA_TransparentForMouseEvents, !l.lensBandTakesMouse);
    fadeDrawnOpacity(m_factsPage, l.pageOpacity, kPaletteFade);
    fadeDrawnOpacity(m_youPage, l.pageOpacity, kPaletteFade);
    fadeDrawnOpacity(m_lensPill, l.lensBandOpacity, kPaletteFade);
    fadeDrawnOpacity(m_rightPanel, l.rightPanelOpacity, kPaletteFade);
    switch (state.content()) {
    case CanvasState::Content::canvas:
        m_pages->setCurrentIndex(0);
        break;
    case CanvasState::Content::facts:
        m_pages->setCurrentWidget(m_factsPage);
        break;
    case CanvasState::Content::you:
        m_pages->setCurrentWidget(m_youPage);
        break;
    }
    m_rail[0]->setSelected(state.content() == CanvasState::Content::canvas);
    // Follows the drawer and not the page, so Purchases can be lit together with one of the other
    // three.
    m_rail[1]->setSelected(state.purchasesOpen());
    m_rail[2]->setSelected(state.content() == CanvasState::Content::facts);
    m_rail[3]->setSelected(state.content() == CanvasState::Content::you);
    // The age in the text is that of this render.
    m_syncButton->setToolTip(canvasSyncToolTip(m_models.engine->lastHealthCheckTime(), m_models.clock->now()));

    showAccountAvatar();

    // The layout is passed on, so the corner is drawn from the same values as the rest of this
    // pass.
    renderCorner(l);
    renderSlots();
    if (m_palette) {
        // The inputs just handed over can change the palette's width, so its distance from the
        // trailing edge is worked out again.
        placePalette();
        m_palette->raise();
    }
}

// Empty means signed in. That is also the answer when no such function was given, so a window
// without one never shows the signed-out view.
std::optional<SessionEnd> CanvasWindowView::signedOut() const
{
    return m_models.signedOut ? m_models.signedOut() : std::nullopt;
}

} // namespace orvane
