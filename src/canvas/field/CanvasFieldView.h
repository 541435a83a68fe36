#pragma once

#include "canvas/CanvasSlots.h"
#include "canvas/field/FieldFrame.h"
#include "canvas/field/FieldFrameTimer.h"
#include "canvas/field/FieldMotion.h"
#include "canvas/field/FieldPainter.h"
#include "canvas/field/PersonMenu.h"
#include "canvas/field/TextMeasurer.h"
#include "foundation/time/Scheduler.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace orvane {

class Accessibility;
class Clock;
class Defaults;

// The rings field of the canvas window: draws every person on the rings frame by frame, follows the
// pointer, pins and opens people on clicks and offers the person menu. The window hands it its inputs;
// it keeps the motion, opacities and lens classes between frames. GUI thread only.
class CanvasFieldView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        // "ambient_motion_enabled" is followed here.
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Accessibility> accessibility;
        // Makes the frame clock that calls the tick.
        std::function<std::unique_ptr<FieldFrameTimer>(std::function<void()> tick)> frameTimer;
        // Turns the pointer over the field into the shape.
        std::function<void(QWidget& field, Qt::CursorShape shape)> setCursor;
        PersonMenuContent menuContent;
        std::function<FeedbackVocabularyStore*()> vocabulary;
        // Sends a ring flag (the shared tier flag store).
        std::function<void(const Relationship&, TierFlagReason, const std::optional<QString>& note)> flagTier;

        // The application's.
        static Services live();
    };

    explicit CanvasFieldView(Services services = Services::live(), QWidget* parent = nullptr);
    ~CanvasFieldView() override;

    // --- Inputs, as the window hands them ---
    // Everyone kept, closest first; the rings draw peopleDrawn() of them.
    void setRelationships(const QList<Relationship>& relationships);
    void setLens(CanvasLens lens);
    void setPinnedId(const std::optional<QString>& pinnedId);
    void setHighlightedIds(const std::optional<QSet<QString>>& highlightedIds);
    void setHighlightQuery(const QString& query);
    void setPaletteOpen(bool open);
    void setFirstRun(bool firstRun);
    void setBottomInset(double inset);
    void setCoChannelNeighbors(const CoChannelNeighborMap& neighbors);
    void setOnPin(std::function<void(const std::optional<QString>&)> onPin);
    void setOnOpenProfile(std::function<void(const Relationship&)> onOpenProfile);
    void setOnTypeTierNote(std::function<void(const Relationship&)> onTypeTierNote);
    void setOnRefreshAfterOverride(std::function<void()> onRefreshAfterOverride);

    const CanvasFieldInputs& inputs() const { return m_inputs; }
    // The first person with that peer_id.
    const Relationship* byID(const QString& peerId) const { return m_inputs.field.byID(peerId); }

    // --- State ---
    FieldMotion& motion() { return *m_motion; }
    const FieldState& state() const { return m_motion->state(); }
    bool idle() const { return m_motion->idle(); }
    int hoverTick() const { return m_hoverTick; }
    // The frame clock runs.
    bool isAnimating() const;
    // The last frame drawn.
    const FieldFrame& lastFrame() const { return m_frame; }

    // --- Hover ---
    // The person under `at` in the last frame, or none.
    const Relationship* person(QPointF at) const;
    // Hovers `peerId` (none: nobody) and sets the pointer to match; the same id changes nothing.
    void setHover(const std::optional<QString>& peerId);
    // The pointer moved to `location` in the field, or left it (none).
    void handleHover(const std::optional<QPointF>& location);
    // Drops the hover once its dot is no longer under the resting pointer.
    void recheckHover();

    // --- Clicks and menu ---
    // A single click: pins the person hovered at the click, or unpins when nobody was.
    void pinHovered(const std::optional<QString>& hovered);
    // A double click: pins the hovered person, then opens them.
    void openHovered();
    // The menu of the hovered person, else the pinned one; empty when neither is known.
    std::unique_ptr<QMenu> personMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A real change of an input or of the surroundings: draw again, and settle later when still.
    void changed();
    // Hands the rings the people they draw of `m_people`; a new set lays them out again.
    void drawPeople();
    void bumpHoverTick();
    // The window became active or stopped being active.
    void activationChanged();
    // Runs the frame clock exactly while the field is awake and its window active.
    void updateFrameTimer();

    Services m_services;
    CanvasFieldInputs m_inputs;
    QList<Relationship> m_people;
    FieldMotion* m_motion = nullptr;
    std::unique_ptr<FieldFrameTimer> m_frameTimer;
    FontTextMeasurer m_measurer;
    FieldPainter m_painter;
    FieldFrame m_frame;
    int m_hoverTick = 0;
    // Until the field first appears its inputs are starting values, not changes.
    bool m_appeared = false;
    bool m_active = false;
    TimerHandle m_hoverRecheck;
    TimerHandle m_singleClick;
};

} // namespace orvane
