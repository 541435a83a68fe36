#pragma once

#include "canvas/CanvasSlots.h"
#include "foundation/queue/OncePerTurn.h"
#include "foundation/time/Clock.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AccuracyFlagStore;
class FeedbackVocabularyStore;
class GoingQuietNudge;
class OVCard;
class PanelButton;
class PinnedPersonCard;
class SourcesSummary;

// The column at the right edge of the canvas: the search capsule that opens the palette, then the scrolling
// "Noticed" (pinned person or placeholder, going-quiet nudge) and "Your world" (sources summary) sections. It
// keeps no state of its own; every action leaves through the inputs' callbacks.
class CanvasRightPanel : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<Clock> clock;
        QLocale locale;
        // Null stores are the shared ones.
        AccuracyFlagStore* accuracyFlags = nullptr;
        FeedbackVocabularyStore* vocabulary = nullptr;

        static Services live();
    };

    explicit CanvasRightPanel(Services services = Services::live(), QWidget* parent = nullptr);

    const RightPanelInputs& inputs() const { return m_inputs; }
    // Redraws once in a later turn, as do changes of the world model and the engine client.
    void setInputs(RightPanelInputs inputs);

    // The entry of `byID` under the pin; none when nobody is pinned or the pin names nobody there.
    std::optional<Relationship> pinnedPerson() const;

    PanelButton* searchButton() const { return m_search; }
    QLabel* placeholder() const { return m_placeholder; }
    OVCard* pinnedSlot() const { return m_pinnedSlot; }
    // Made on the first pin.
    PinnedPersonCard* pinnedCard() const { return m_card; }
    GoingQuietNudge* nudge() const { return m_nudge; }
    SourcesSummary* sourcesSummary() const { return m_summary; }
    QScrollArea* sections() const { return m_scroll; }
    // The sections' shown widgets, top to bottom, by object name.
    QStringList shownSections() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void observe();
    void render();

    Services m_services;
    RightPanelInputs m_inputs;
    OncePerTurn m_render{this, [this] { render(); }};
    QPointer<QObject> m_observedWorld;
    QPointer<QObject> m_observedEngine;
    QMetaObject::Connection m_worldConnection;
    QMetaObject::Connection m_engineConnection;

    PanelButton* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    OVCard* m_pinnedSlot = nullptr;
    QLabel* m_placeholder = nullptr;
    PinnedPersonCard* m_card = nullptr;
    GoingQuietNudge* m_nudge = nullptr;
    SourcesSummary* m_summary = nullptr;
};

} // namespace orvane
