/*
 * Draws people as dots on rings and turns mouse input on them into hover, pin, profile and menu
 * actions. Setters store their input and wake FieldMotion, whose signals start or stop the frame
 * timer; a tick only requests a repaint, and paintEvent works out the frame for the clock's
 * current time. The hovered person and last cursor position live in the motion state, shared by
 * the mouse handlers, the periodic recheck and the drawing. Pins and overrides are reported
 * through callbacks, and the owner passes the outcome back through the setters.
 */
#include "canvas/field/CanvasFieldView.h"

#include "canvas/field/RingsField.h"
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Clock.h"
#include "platform/Accessibility.h"
#include "uikit/AppAppearance.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>

namespace orvane {

namespace {

// How often the hover is tested again without mouse movement; a dot can drift from under a resting
// cursor, and no mouse event tells of it.
constexpr auto kHoverRecheckInterval = std::chrono::milliseconds(500);

// An empty name is treated like a missing one. "R&D" becomes "R&&D", which the menu shows as "R&D"
// again.
QString menuHeader(const Relationship& person)
{
    const QString name = person.display_name && !person.display_name->isEmpty() ? *person.display_name
                                                                                : QStringLiteral("Unknown");
    // As written: an ampersand is no mnemonic here, and no direction control reorders the name.
    return withoutDirectionControls(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CanvasFieldView::Services CanvasFieldView::Services::live()
{
    Services s;
    s.clock = Clock::live();
    s.scheduler = Scheduler::live();
    s.defaults = Defaults::standard();
    s.accessibility = Accessibility::current();
    s.frameTimer = [](std::function<void()> tick) { return FieldFrameTimer::live(std::move(tick)); };
    s.setCursor = [](QWidget& field, Qt::CursorShape shape) { field.setCursor(shape); };
    s.menuContent = livePersonMenuContent();
    // A function and not a pointer, so the store is looked up when a menu is built and not when
    // the services are put together.
    s.vocabulary = [] { return &FeedbackVocabularyStore::shared(); };
    s.flagTier = [](const Relationship& person, TierFlagReason reason, const std::optional<QString>& note) {
        AccuracyFlagStore::shared().flagTier(person, reason, note);
    };
    return s;
}

// The later initialisers read m_services and not the parameter, which has been moved from by then.
CanvasFieldView::CanvasFieldView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_motion(new FieldMotion(m_services.scheduler, m_services.clock, this))
    , m_frameTimer(m_services.frameTimer([this] { update(); }))
{
    setObjectName(QStringLiteral("canvas.field"));
    setMouseTracking(true);
    // The field paints its ground itself, every pixel of it.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_motion->follow(m_services.defaults, m_services.accessibility);
    // Waking may find the frame timer stopped, so a repaint is requested at once and the timer is
    // then checked against the new state.
    connect(m_motion, &FieldMotion::woke, this, [this] {
        update();
        updateFrameTimer();
    });
    connect(m_motion, &FieldMotion::idleChanged, this, &CanvasFieldView::updateFrameTimer);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &CanvasFieldView::changed);
    m_hoverRecheck = m_services.scheduler->every(kHoverRecheckInterval, this, [this] { recheckHover(); });
}

CanvasFieldView::~CanvasFieldView() = default;

void CanvasFieldView::setRelationships(const QList<Relationship>& relationships)
{
    if (relationships == m_people)
        return;
    // The full list is kept apart from the drawn one, because a change of pin can alter who is
    // drawn without new people arriving.
    m_people = relationships;
    drawPeople();
}

// Works out the drawn people from the full list and the pin. If the result equals what is drawn
// already, nothing is touched, so a change among people left out does not disturb the motion.
void CanvasFieldView::drawPeople()
{
    QList<Relationship> drawn = peopleDrawn(m_people, m_inputs.field.pinnedId);
    if (drawn == m_inputs.field.relationships())
        return;
    m_inputs.field.setRelationships(std::move(drawn));
    // Before the first show there is no motion to refresh; showEvent does it then with the people
    // set so far.
    if (m_appeared)
        m_motion->refreshMotionAndLenses(m_inputs.field.relationships());
}

void CanvasFieldView::setLens(CanvasLens lens)
{
    // std::exchange stores the new value and returns the old one, so the field wakes only on a
    // real change. Most setters below follow this pattern, and setting the same value twice costs
    // no frame.
    if (std::exchange(m_inputs.field.lens, lens) != lens)
        changed();
}

void CanvasFieldView::setPinnedId(const std::optional<QString>& pinnedId)
{
    if (std::exchange(m_inputs.field.pinnedId, pinnedId) == pinnedId)
        return;
    // A person past those the rings draw joins them while pinned.
    if (m_people.size() > kMaxPeopleDrawn)
        drawPeople();
    changed();
}

void CanvasFieldView::setHighlightedIds(const std::optional<QSet<QString>>& highlightedIds)
{
    if (std::exchange(m_inputs.field.highlightedIds, highlightedIds) != highlightedIds)
        changed();
}

void CanvasFieldView::setHighlightQuery(const QString& query)
{
    if (std::exchange(m_inputs.field.highlightQuery, query) != query)
        changed();
}

void CanvasFieldView::setPaletteOpen(bool open)
{
    if (std::exchange(m_inputs.field.paletteOpen, open) != open)
        changed();
}

void CanvasFieldView::setFirstRun(bool firstRun)
{
    if (std::exchange(m_inputs.field.firstRun, firstRun) != firstRun)
        changed();
}

void CanvasFieldView::setBottomInset(double inset)
{
    if (std::exchange(m_inputs.field.bottomInset, inset) != inset)
        changed();
}

void CanvasFieldView::setCoChannelNeighbors(const CoChannelNeighborMap& neighbors)
{
    if (std::exchange(m_inputs.field.coChannelNeighbors, neighbors) != neighbors)
        changed();
}

void CanvasFieldView::setOnPin(std::function<void(const std::optional<QString>&)> onPin)
{
    // The callbacks do not affect the picture, so setting them wakes nothing.
    m_inputs.onPin = std::move(onPin);
}

void CanvasFieldView::setOnOpenProfile(std::function<void(const Relationship&)> onOpenProfile)
{
    m_inputs.onOpenProfile = std::move(onOpenProfile);
}

void CanvasFieldView::setOnTypeTierNote(std::function<void(const Relationship&)> onTypeTierNote)
{
    m_inputs.onTypeTierNote = std::move(onTypeTierNote);
}

void CanvasFieldView::setOnRefreshAfterOverride(std::function<void()> onRefreshAfterOverride)
{
    m_inputs.onRefreshAfterOverride = std::move(onRefreshAfterOverride);
}

bool CanvasFieldView::isAnimating() const
{
    return m_frameTimer->isRunning();
}

// Tests against the dots' current motion state, so the answer for one point can change from frame
// to frame. Null when nobody is there.
const Relationship* CanvasFieldView::person(QPointF at) const
{
    return personAt(m_inputs.field, m_motion->state(), at);
}

void CanvasFieldView::setHover(const std::optional<QString>& peerId)
{
    // A reference into the motion state: the assignment below is what the drawing and the click
    // handlers see. Repainting is left to the callers, which call bumpHoverTick().
    std::optional<QString>& hovered = m_motion->state().motion.hoverID;
    if (peerId == hovered)
        return;
    hovered = peerId;
    if (m_services.setCursor)
        m_services.setCursor(*this, peerId ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Takes the cursor position, or none when the mouse has left, which clears both the remembered
// position and the hover. The position is stored even if the hover stays the same, because
// recheckHover() tests that point later.
void CanvasFieldView::handleHover(const std::optional<QPointF>& location)
{
    RingsMotionState& motion = m_motion->state().motion;
    // A copy, since setHover() overwrites hoverID and the comparison below needs the earlier
    // value.
    const std::optional<QString> before = motion.hoverID;
    motion.lastCursor = location;
    std::optional<QString> now;
    if (location) {
        if (const Relationship* hit = person(*location))
            now = hit->peer_id;
    }
    setHover(now);
    // The user is at the field: a drift at rest picks up again.
    if (location && m_motion->ambientMotionOn())
        m_motion->noteInput();
    // Movement within one dot, or over empty ground, ends here without a repaint of its own.
    if (motion.hoverID == before)
        return;
    bumpHoverTick();
    // With ambient motion on the frame clock already runs; off, a hover change starts it again.
    if (!m_motion->ambientMotionOn())
        m_motion->wake();
}

// Can only clear the hover, not move it to another person. It needs a hovered person and a known
// cursor position; with either missing there is nothing to test.
void CanvasFieldView::recheckHover()
{
    const RingsMotionState& motion = m_motion->state().motion;
    if (!motion.hoverID || !motion.lastCursor)
        return;
    const Relationship* under = person(*motion.lastCursor);
    if (under && under->peer_id == *motion.hoverID)
        return;
    // The dot drifted away, faded or another one is nearer; the next movement hovers what is there.
    setHover(std::nullopt);
    bumpHoverTick();
}

// A click on empty ground arrives here as none and is passed on as such, so the owner can tell it
// from a click on a person.
void CanvasFieldView::pinHovered(const std::optional<QString>& hovered)
{
    if (m_inputs.onPin)
        m_inputs.onPin(hovered);
}

void CanvasFieldView::openHovered()
{
    const std::optional<QString>& hovered = m_motion->state().motion.hoverID;
    // The hovered person may have left the list since the last mouse movement; the lookup then
    // gives null and nothing opens.
    const Relationship* found = hovered ? byID(*hovered) : nullptr;
    if (!found)
        return;
    // Copies: pinning may hand the field new people before the profile opens.
    const Relationship person = *found;
    if (m_inputs.onPin)
        m_inputs.onPin(person.peer_id);
    if (m_inputs.onOpenProfile)
        m_inputs.onOpenProfile(person);
}

// Builds the menu for one person without showing it. The menu comes back empty when there is
// nobody to act on, which contextMenuEvent() checks before opening it.
std::unique_ptr<QMenu> CanvasFieldView::personMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("canvas.field.personMenu"));
    const RingsMotionState& motion = m_motion->state().motion;
    // The hovered person comes before the pinned one. If the hovered id is no longer in the list,
    // the result is an empty menu and not a menu for the pinned person.
    const std::optional<QString> target = motion.hoverID ? motion.hoverID : m_inputs.field.pinnedId;
    const Relationship* found = target ? byID(*target) : nullptr;
    if (!found)
        return menu;
    // As it is now: the items act on this person even if the people change while the menu is open.
    const Relationship person = *found;
    menu->addAction(menuHeader(person))->setEnabled(false);

    const QPointer<CanvasFieldView> self(this);
    PersonMenuFields fields;
    fields.vocabulary = m_services.vocabulary ? m_services.vocabulary() : nullptr;
    fields.peerId = person.peer_id;
    fields.currentPinned = person.user_pinned;
    fields.currentMuted = person.user_muted;
    fields.currentHidden = person.user_hidden;
    fields.currentOverrideTier = person.user_override_tier;
    // The override's answer may come after the field is gone.
    fields.onApplied = [self] {
        if (self && self->m_inputs.onRefreshAfterOverride)
            self->m_inputs.onRefreshAfterOverride();
    };
    // Holds its own copies of the function and the person and does not touch the field, so it
    // needs no check that the field still exists.
    fields.onFlagTier = [flagTier = m_services.flagTier, person](TierFlagReason reason) {
        if (flagTier)
            flagTier(person, reason, std::nullopt);
    };
    fields.onTypeTierNote = [self, person] {
        if (self && self->m_inputs.onTypeTierNote)
            self->m_inputs.onTypeTierNote(person);
    };
    if (m_services.menuContent)
        m_services.menuContent(*menu, fields);
    return menu;
}

void CanvasFieldView::paintEvent(QPaintEvent*)
{
    // The motion settings and colour scheme are read afresh for each paint, so they need no
    // setters and cannot lag behind a switch made between frames.
    FieldInputs& inputs = m_inputs.field;
    inputs.ambientMotion = m_motion->ambientMotion();
    inputs.reduceMotion = m_motion->reduceMotion();
    inputs.resting = m_motion->resting();
    const Appearance appearance = currentAppearance();
    inputs.colorScheme = colorSchemeOf(appearance);
    // Time comes from the clock, so an extra paint (expose, resize) only draws the same moment again.
    m_frame = drawField(inputs, m_motion->state(), m_services.clock->now(), QSizeF(size()), m_measurer);
    QPainter painter(this);
    m_painter.paint(painter, m_frame, appearance);
}

void CanvasFieldView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as when a minimised window is
    // restored. The field has appeared before in that case, so only the timer is checked again.
    if (!event->spontaneous()) {
        // The window's state as the field appears is where it starts, not a change.
        m_active = isActiveWindow();
        m_appeared = true;
        m_motion->refreshMotionAndLenses(m_inputs.field.relationships());
    }
    updateFrameTimer();
}

void CanvasFieldView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateFrameTimer();
}

bool CanvasFieldView::event(QEvent* event)
{
    // A field inside a window hears of activation through these; a field that is its own window
    // through ActivationChange.
    const QEvent::Type type = event->type();
    // The base class handles the event first; the activation is read afterwards.
    const bool result = QWidget::event(event);
    if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate || type == QEvent::ActivationChange)
        activationChanged();
    return result;
}

void CanvasFieldView::activationChanged()
{
    const bool active = isActiveWindow();
    // Before the first show a change of activation is not recorded, as showEvent() takes the
    // starting value itself.
    if (m_appeared && active != m_active) {
        m_active = active;
        changed();
    }
    // Outside the condition, because the timer depends on the window being active even when no
    // change was recorded.
    updateFrameTimer();
}

void CanvasFieldView::mouseMoveEvent(QMouseEvent* event)
{
    handleHover(event->position());
    QWidget::mouseMoveEvent(event);
}

void CanvasFieldView::leaveEvent(QEvent* event)
{
    // Without this the last hovered dot would stay highlighted after the mouse has left the field.
    handleHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void CanvasFieldView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Waits out the double-click interval, so the first click of a double click never unpins.
    const std::optional<QString> hovered = m_motion->state().motion.hoverID;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    m_singleClick = m_services.scheduler->after(std::chrono::milliseconds(interval), this,
                                                [this, hovered] { pinHovered(hovered); });
}

void CanvasFieldView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first press of the double click has already scheduled a pin. It is cancelled before
    // opening, or it would report a second pin after the profile has opened.
    m_singleClick.cancel();
    openHovered();
}

void CanvasFieldView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns only once the menu is closed, so the local owner keeps the menu alive for as
    // long as it is open.
    const std::unique_ptr<QMenu> menu = personMenu();
    if (!menu->isEmpty())
        menu->exec(event->globalPos());
}

void CanvasFieldView::changed()
{
    // Inputs set before the first show are only stored; showEvent() starts the motion with them.
    if (m_appeared)
        m_motion->wake();
}

void CanvasFieldView::bumpHoverTick()
{
    ++m_hoverTick;
    // Draws the hover change even while the frame clock rests.
    update();
}

// The one place that starts or stops the frame clock. It runs only while there is motion, the
// field is visible and its window is active, so whatever changes one of these three has to call
// this.
void CanvasFieldView::updateFrameTimer()
{
    if (!m_motion->idle() && isVisible() && isActiveWindow())
        m_frameTimer->start();
    else
        m_frameTimer->stop();
}

} // namespace orvane
