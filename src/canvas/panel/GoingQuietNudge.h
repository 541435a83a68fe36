#pragma once

#include "canvas/panel/PanelContent.h"
#include "graph/Relationship.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvane {

class OVHoverRow;
class PanelButton;

// The card that suggests a person the user is drifting from. A click on it pins the person; its dismiss button
// only dismisses.
class GoingQuietNudge : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::optional<QString>&)> onPin;
        std::function<void(const Relationship&)> onDismissQuiet;
    };

    explicit GoingQuietNudge(QWidget* parent = nullptr);

    // Rebuilds only when what the card shows changed, so the row keeps its hover across redraws.
    void setPerson(const Relationship& person, const GoingQuietContent& content, Actions actions);

    const GoingQuietContent& content() const { return m_content; }
    OVHoverRow* row() const { return m_row; }
    PanelButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    Relationship m_person;
    GoingQuietContent m_content;
    Actions m_actions;
    bool m_built = false;
    OVHoverRow* m_row = nullptr;
    PanelButton* m_dismiss = nullptr;
};

} // namespace orvane
